// 7z: the start header's CRC, then the next header where it points, proved by
// its own CRC.
#include <zlib.h>

#include "core/Bytes.h"
#include "formats/CandidateBytes.h"
#include "formats/FormatDescriptor.h"

namespace tarnwick {
namespace {

// Proves a 7z archive by its 32-byte start header: the CRC-32 at offset 8 must match bytes 12 to
// 31, and the next header, offset bytes past the start header and size bytes long, must match the
// CRC-32 at offset 28. The archive ends right after that next header.
CheckResult CheckSevenZip(CandidateBytes& b) {
    std::uint8_t h[32];
    if (!b.Matches(0, "7z\xBC\xAF\x27\x1C")) return NotThisFormat();
    if (!b.Get(0, h, 32)) return Partial(b.size());
    if (crc32(0, h + 12, 20) != Le32(h + 8)) return Partial(0);
    const std::uint64_t offset = Le64(h + 12), size = Le64(h + 20);
    // The 2^50 caps keep 32 + offset + size inside a signed 64-bit end; offset 1000 and size 200
    // give 1232.
    if (offset > (1ull << 50) || size > (1ull << 50)) return Partial(32);
    const std::int64_t end = 32 + static_cast<std::int64_t>(offset + size);
    if (end > b.size()) return Partial(b.size());
    // An empty next header is not checked.
    if (size > 0 && Crc32Of(b, 32 + static_cast<std::int64_t>(offset),
                            static_cast<std::int64_t>(size)) != Le32(h + 28))
        return Partial(32 + static_cast<std::int64_t>(offset));
    return Complete(end);
}

constexpr std::string_view kExtensions[] = {"7z"};
constexpr DefaultSignature kSignatures[] = {
    {.extension = "7z", .header = "37,7A,BC,AF,27,1C", .maxSize = 524288000},
};
constexpr Magic kMagics[] = {{0, "7z\xBC\xAF\x27\x1C"}};

}  // namespace

extern constinit const FormatDescriptor kSevenZipFormat{
    .name = "7z",
    .category = "Archives (7z)",
    .extensions = kExtensions,
    .signatures = kSignatures,
    .magics = kMagics,
    .check = CheckSevenZip,
    .choosesDeletedLayouts = true,
};

}  // namespace tarnwick
