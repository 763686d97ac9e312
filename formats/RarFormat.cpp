// RAR 1.5-4 (blocks with their head CRCs to the end block) and RAR 5 (headers
// with their CRC-32s to the end-of-archive header).
#include <algorithm>
#include <optional>

#include "core/Bytes.h"
#include "formats/CandidateBytes.h"
#include "formats/FormatDescriptor.h"

namespace tarnwick {
namespace {

// Tells a RAR archive's end by its signature: the 7-byte mark ending in 0 goes to Rar4, the 8-byte
// mark ending in 1, 0 goes to Rar5. Each walks headers from just after the mark, proving each by
// its CRC, and gives Complete after the end-of-archive header or Partial at the first header that
// fails. ReadVint reads RAR 5's numbers seven bits per byte, lowest first, while the top bit is
// set: 0x81, 0x01 gives 1 + 128 = 129.
std::optional<std::uint64_t> ReadVint(CandidateBytes& b, std::int64_t& pos) {
    std::uint64_t value = 0;
    // At most ten bytes are read (shifts 0 to 63); running out of bytes, or of shifts with the top
    // bit still set, gives nullopt.
    for (int shift = 0; shift < 64 && b.Has(pos, 1); shift += 7) {
        const std::uint8_t byte = b.At(pos++);
        value |= std::uint64_t{byte & 0x7Fu} << shift;
        if (!(byte & 0x80)) return value;
    }
    return std::nullopt;
}

CheckResult Rar4(CandidateBytes& b) {
    std::int64_t pos = 7;
    std::uint8_t h[7];
    while (b.Get(pos, h, 7)) {
        const std::uint8_t type = h[2];
        const std::uint16_t flags = Le16(h + 3);
        const std::int64_t headSize = Le16(h + 5);
        if (headSize < 7 || type < 0x72 || type > 0x7B) return Partial(pos);
        std::int64_t size = headSize;
        // This flag adds a 32-bit data size after the head: a 32-byte head with 1000 added makes a
        // 1032-byte block.
        if (flags & 0x8000) {
            auto add = b.Le32At(pos + 7);
            if (!add) return Partial(pos);
            size += *add;
        }
        // The head's CRC (low 16 bits of its CRC-32) proves the block.
        if (type != 0x7B && (Crc32Of(b, pos + 2, headSize - 2) & 0xFFFF) != Le16(h))
            return Partial(pos);
        if (!b.Has(pos, size)) return Partial(pos);
        pos += size;
        if (type == 0x7B) return Complete(pos);
    }
    return Partial(std::min(pos, b.size()));
}

CheckResult Rar5(CandidateBytes& b) {
    std::int64_t pos = 8;
    while (b.Has(pos, 4)) {
        std::int64_t at = pos + 4;
        auto headerSize = ReadVint(b, at);
        if (!headerSize || *headerSize == 0 || *headerSize > (1u << 21)) return Partial(pos);
        const std::int64_t bodyStart = at;
        // The stored CRC-32 covers the size number and the header: a one-byte size of 10 hashes 11
        // bytes from pos + 4.
        if (Crc32Of(b, pos + 4, bodyStart - (pos + 4) + static_cast<std::int64_t>(*headerSize)) !=
            b.Le32At(pos).value_or(0))
            return Partial(pos);
        auto type = ReadVint(b, at);
        auto flags = ReadVint(b, at);
        if (!type || !flags || *type == 0 || *type > 5) return Partial(pos);
        // An extra-area size is read only to step past it.
        if ((*flags & 1) && !ReadVint(b, at)) return Partial(pos);
        std::uint64_t dataSize = 0;
        if (*flags & 2) {
            auto size = ReadVint(b, at);
            if (!size || *size > (1ull << 50)) return Partial(pos);
            dataSize = *size;
        }
        const std::int64_t next = bodyStart + static_cast<std::int64_t>(*headerSize + dataSize);
        if (next > b.size()) return Partial(pos);
        pos = next;
        if (*type == 5) return Complete(pos);
    }
    return Partial(std::min(pos, b.size()));
}

CheckResult CheckRar(CandidateBytes& b) {
    // The marks hold zero bytes, so their lengths are given explicitly rather than ending at the
    // first zero.
    if (b.Matches(0, std::string_view("Rar!\x1A\x07\x00", 7))) return Rar4(b);
    if (b.Matches(0, std::string_view("Rar!\x1A\x07\x01\x00", 8))) return Rar5(b);
    return NotThisFormat();
}

constexpr std::string_view kExtensions[] = {"rar"};
constexpr DefaultSignature kSignatures[] = {
    {.extension = "rar", .header = "52,61,72,21,1A,07", .maxSize = 524288000},
};
constexpr Magic kMagics[] = {{0, "Rar!\x1A\x07"}};

}  // namespace

extern constinit const FormatDescriptor kRarFormat{
    .name = "RAR",
    .category = "Archives (RAR)",
    .extensions = kExtensions,
    .signatures = kSignatures,
    .magics = kMagics,
    .check = CheckRar,
    .choosesDeletedLayouts = true,
};

}  // namespace tarnwick
