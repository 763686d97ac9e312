// GIF: the blocks (extensions with their data sub-blocks, images with their
// colour tables and LZW data) up to the trailer.
#include <algorithm>
#include <optional>

#include "formats/CandidateBytes.h"
#include "formats/FormatDescriptor.h"

namespace tarnwick {
namespace {

// Data sub-blocks from `pos`; the position after the terminator.
std::optional<std::int64_t> SkipSubBlocks(CandidateBytes& b, std::int64_t pos) {
    while (b.Has(pos, 1)) {
        const std::uint8_t size = b.At(pos);
        pos += 1 + size;
        if (size == 0) return pos;
    }
    return std::nullopt;
}

CheckResult CheckGif(CandidateBytes& b) {
    if (!b.Matches(0, "GIF87a") && !b.Matches(0, "GIF89a")) return NotThisFormat();
    if (!b.Has(0, 13)) return Partial(b.size());
    std::int64_t pos = 13;
    const std::uint8_t flags = b.At(10);
    if (flags & 0x80) pos += 3 * (std::int64_t{1} << ((flags & 7) + 1));
    while (b.Has(pos, 1)) {
        const std::int64_t blockStart = pos;
        const std::uint8_t kind = b.At(pos);
        if (kind == 0x3B) return Complete(pos + 1);
        std::optional<std::int64_t> next;
        if (kind == 0x21 && b.Has(pos, 2)) {
            next = SkipSubBlocks(b, pos + 2);
        } else if (kind == 0x2C && b.Has(pos, 11)) {
            const std::uint8_t local = b.At(pos + 9);
            pos += 10;
            if (local & 0x80) pos += 3 * (std::int64_t{1} << ((local & 7) + 1));
            // The LZW minimum code size is 2 to 8 (1 for old encoders' bilevel images).
            if (!b.Has(pos, 1) || b.At(pos) > 11) return Partial(blockStart);
            next = SkipSubBlocks(b, pos + 1);
        }
        if (!next) return Partial(blockStart);
        pos = *next;
    }
    return Partial(std::min(pos, b.size()));
}

constexpr std::string_view kExtensions[] = {"gif"};
constexpr DefaultSignature kSignatures[] = {
    {.extension = "gif", .header = "47,49,46,38,2A,61", .maxSize = 10485760},
};
constexpr Magic kMagics[] = {{0, "GIF87a"}, {0, "GIF89a"}};

}  // namespace

extern constinit const FormatDescriptor kGifFormat{
    .name = "GIF",
    .category = "Images (GIF)",
    .extensions = kExtensions,
    .signatures = kSignatures,
    .magics = kMagics,
    .check = CheckGif,
    .choosesDeletedLayouts = true,
};

}  // namespace tarnwick
