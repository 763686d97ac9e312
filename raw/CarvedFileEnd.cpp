/*
 * Finds the exact end of a file that starts at an offset of a volume. The first 16 bytes choose a
 * format family from a table of magic numbers. CheckFormat then walks that family's structure over
 * bytes read from the volume on demand. Only a Complete check whose length lies inside the limit
 * is returned.
 */
#include "raw/CarvedFileEnd.h"

#include <cstring>
#include <limits>

#include "disk/VolumeView.h"
#include "raw/CandidateBytes.h"
#include "raw/FormatCheck.h"

namespace tarnwick {
namespace {

// The family the first bytes of a file name.
FormatFamily FamilyOfBytes(const std::uint8_t* h) {
    // A magic is a byte string expected at an offset within the first 16 bytes. The table is tried
    // in order and the first match wins.
    struct Magic {
        std::size_t at;
        std::string_view bytes;
        FormatFamily family;
    };
    // ISO media is the only family matched away from offset 0: its "ftyp" box type follows the
    // 4-byte box size.
    static const Magic kMagics[] = {
        {0, "\xFF\xD8\xFF", FormatFamily::Jpeg},
        {0, "\x89PNG\r\n\x1A\n", FormatFamily::Png},
        {0, "GIF8", FormatFamily::Gif},
        {0, "BM", FormatFamily::Bmp},
        {0, std::string_view("II*\0", 4), FormatFamily::Tiff},
        {0, std::string_view("MM\0*", 4), FormatFamily::Tiff},
        {0, "%PDF", FormatFamily::Pdf},
        {0, "PK\x03\x04", FormatFamily::Zip},
        {0, "RIFF", FormatFamily::Riff},
        {0, "SQLite format 3", FormatFamily::Sqlite},
        {0, "7z\xBC\xAF\x27\x1C", FormatFamily::SevenZip},
        {0, "Rar!\x1A\x07", FormatFamily::Rar},
        {0, "ID3", FormatFamily::Mp3},
        {0, "\x1F\x8B\x08", FormatFamily::Gzip},
        {0, "\x1A\x45\xDF\xA3", FormatFamily::Ebml},
        {0, "fLaC", FormatFamily::Flac},
        {0, "OggS", FormatFamily::Ogg},
        {4, "ftyp", FormatFamily::IsoMedia},
    };
    for (const Magic& m : kMagics)
        if (std::memcmp(h + m.at, m.bytes.data(), m.bytes.size()) == 0) return m.family;
    return FormatFamily::None;
}

}  // namespace

std::optional<std::int64_t> FindTrueEnd(const VolumeView& volume, std::int64_t start,
                                        std::int64_t limit) {
    if (limit <= 0 || start < 0) return std::nullopt;
    // The reader's own size is the largest int64, so only Reset's limit bounds what the check may
    // read.
    CandidateBytes bytes([&volume](std::int64_t offset, std::uint8_t* buffer,
                                   std::int64_t count) { volume.Read(offset, buffer, count); },
                         std::numeric_limits<std::int64_t>::max());
    bytes.Reset(start, limit);
    // Zero-filled so that a limit under 16 bytes leaves no stale bytes for the magic comparison.
    std::uint8_t h[16] = {};
    bytes.Get(0, h, std::min<std::int64_t>(limit, 16));
    const CheckResult r = CheckFormat(FamilyOfBytes(h), bytes);
    // A partial or failed check, or a length outside 1..limit, gives no end.
    if (r.status != CheckStatus::Complete || r.length <= 0 || r.length > limit) return std::nullopt;
    return r.length;
}

}  // namespace tarnwick
