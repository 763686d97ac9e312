// Structure checks that decide where a carved file ends: each walks its
// format from the file's first byte (markers, chunks, boxes, records, size
// fields) and says whether an end was reached, or where the structure broke.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick {

class CandidateBytes;

enum class FormatFamily : std::uint8_t {
    None,  // no check: the definition's size rules stand
    Jpeg,
    Png,
    Gif,
    Bmp,
    Tiff,
    Pdf,
    Zip,
    SevenZip,
    Rar,
    Gzip,
    Riff,
    Mp3,
    IsoMedia,
    Sqlite,
    Ebml,
    Flac,
    Ogg,
    Mail,
};

enum class CheckStatus : std::uint8_t {
    Unknown,   // not this format after all (or no check): keep the rule's size
    Complete,  // the structure reached its end at `length`
    Partial,   // the structure broke (or the limit came) at `length`
};

struct CheckResult {
    CheckStatus status = CheckStatus::Unknown;
    std::int64_t length = 0;
    // A narrower extension the contents prove ("docx", "nef", "heic"); empty
    // when the definition's own extension stands.
    std::string extension;
    // Complete only through size fields (BMP, RIFF, SQLite, 7z): the end is
    // believed, not walked, so the scan does not jump over it.
    bool weak = false;
};

// The family a definition's extension names ("jpg", "docx", "mkv", ...).
FormatFamily FamilyForExtension(std::u16string_view extension);

// Runs the family's check on the file in `bytes` (its logical bytes from 0 to
// bytes.size()).
CheckResult CheckFormat(FormatFamily family, CandidateBytes& bytes);

// Results for the checks' own use.
CheckResult Complete(std::int64_t length, std::string extension = {});
CheckResult Partial(std::int64_t length, std::string extension = {});
CheckResult NotThisFormat();

}  // namespace tarnwick
