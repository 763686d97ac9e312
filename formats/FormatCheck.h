// What a format's structure check says about a file: whether its structure
// reached an end, where, or where it broke; and the helpers the checks share.
// Every check reads the candidate's logical bytes 0..size() and never past them.
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick {

class CandidateBytes;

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

CheckResult Complete(std::int64_t length, std::string extension = {});
CheckResult Partial(std::int64_t length, std::string extension = {});
CheckResult NotThisFormat();

// CRC-32 (as in PNG, ZIP, gzip) of `count` bytes at `pos`, continuing `crc`.
std::uint32_t Crc32Of(CandidateBytes& b, std::int64_t pos, std::int64_t count,
                      std::uint32_t crc = 0);

}  // namespace tarnwick
