// BMP: the size field of the file header, checked against the pixel layout's
// offset and the info header's size.
#include "core/Bytes.h"
#include "formats/CandidateBytes.h"
#include "formats/FormatDescriptor.h"

namespace tarnwick {
namespace {

// Reads the first 30 bytes and checks that the file size at 2, the pixel data offset at 10 and the
// info header size at 14 agree. A size inside the candidate gives Complete at that size; otherwise
// the result is Partial over everything present. The result is weak because its end comes from a
// size field.
CheckResult CheckBmp(CandidateBytes& b) {
    std::uint8_t h[30];
    if (!b.Get(0, h, 30) || h[0] != 'B' || h[1] != 'M') return NotThisFormat();
    const std::int64_t size = Le32(h + 2);
    const std::uint32_t dataOffset = Le32(h + 10), infoSize = Le32(h + 14);
    // For example, size 1000 with offset 54 and info size 40 passes, while offset 1200 fails
    // because it lies past the size.
    if (size < 26 || dataOffset < 26 || dataOffset > size || infoSize < 12 || infoSize > 256)
        return NotThisFormat();
    CheckResult r = size <= b.size() ? Complete(size) : Partial(b.size());
    r.weak = true;
    return r;
}

constexpr std::string_view kExtensions[] = {"bmp"};
constexpr DefaultSignature kSignatures[] = {
    {.extension = "bmp",
     .header = "42,4D,2A,2A,2A,2A,00,00,00,00",
     .headerSize = 54,
     .sizeIncludesHeader = true,
     .maxSize = 52428800},
};
constexpr Magic kMagics[] = {{0, "BM"}};

}  // namespace

extern constinit const FormatDescriptor kBmpFormat{
    .name = "BMP",
    .category = "Images (BMP)",
    .extensions = kExtensions,
    .signatures = kSignatures,
    .magics = kMagics,
    .check = CheckBmp,
    .choosesDeletedLayouts = true,
};

}  // namespace tarnwick
