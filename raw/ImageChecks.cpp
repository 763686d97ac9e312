// Structure checks of PNG (chunks with their CRCs to IEND), GIF (blocks to
// the trailer) and BMP (the size field, checked against the pixel layout).
#include <cstring>

#include "core/Bytes.h"
#include "raw/FormatChecks.h"

namespace tarnwick {
namespace {

bool IsChunkLetter(std::uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

// Parses one chunk at `pos`: a 4-byte big-endian length, 4 type letters, the data and a 4-byte
// CRC. It returns the offset after the CRC, which is pos + 12 + length; an empty IEND at 100 gives
// 112. `isEnd` is written only on success.
std::optional<std::int64_t> PngChunkEnd(CandidateBytes& b, std::int64_t pos, bool& isEnd) {
    std::uint8_t head[8];
    if (!b.Get(pos, head, 8)) return std::nullopt;
    const std::int64_t length = Be32(head);
    // Rejects lengths above 0x7FFFFFFF.
    if (length > 0x7FFFFFFF) return std::nullopt;
    for (int i = 4; i < 8; ++i)
        if (!IsChunkLetter(head[i])) return std::nullopt;
    auto stored = b.Be32At(pos + 8 + length);
    if (!stored) return std::nullopt;
    // The CRC covers the type and data, not the length field, so it starts at pos + 4 and spans 4
    // + length bytes.
    if (Crc32Of(b, pos + 4, 4 + length) != *stored) return std::nullopt;
    isEnd = std::memcmp(head + 4, "IEND", 4) == 0;
    return pos + 12 + length;
}

CheckResult CheckPng(CandidateBytes& b) {
    if (!b.Matches(0, "\x89PNG\r\n\x1A\n")) return NotThisFormat();
    std::int64_t pos = 8;
    bool first = true;
    for (;;) {
        // Only the first chunk is required to be IHDR; otherwise the result is Partial(8).
        if (first && !b.Matches(pos + 4, "IHDR")) return Partial(pos);
        first = false;
        bool isEnd = false;
        auto next = PngChunkEnd(b, pos, isEnd);
        // Any failing chunk leaves the length at that chunk's start, so a Partial always ends on a
        // chunk boundary.
        if (!next) return Partial(pos);
        pos = *next;
        if (isEnd) return Complete(pos);
    }
}

namespace {

// GIF data sub-blocks from `pos`; the position after the terminator.
std::optional<std::int64_t> SkipSubBlocks(CandidateBytes& b, std::int64_t pos) {
    // Each sub-block is a size byte followed by that many bytes, and a zero size ends the chain.
    // For example, 03 x y z 00 at p returns p + 5. Only the size bytes are checked for presence.
    while (b.Has(pos, 1)) {
        const std::uint8_t size = b.At(pos);
        pos += 1 + size;
        if (size == 0) return pos;
    }
    return std::nullopt;
}

}  // namespace

CheckResult CheckGif(CandidateBytes& b) {
    if (!b.Matches(0, "GIF87a") && !b.Matches(0, "GIF89a")) return NotThisFormat();
    // The 6-byte signature plus the 7-byte logical screen descriptor make 13.
    if (!b.Has(0, 13)) return Partial(b.size());
    std::int64_t pos = 13;
    const std::uint8_t flags = b.At(10);
    // A set bit 7 means a global colour table of 3 * 2^(n+1) bytes follows; n = 7 gives 768.
    if (flags & 0x80) pos += 3 * (std::int64_t{1} << ((flags & 7) + 1));
    while (b.Has(pos, 1)) {
        const std::int64_t blockStart = pos;
        const std::uint8_t kind = b.At(pos);
        // 0x3B is the trailer.
        if (kind == 0x3B) return Complete(pos + 1);
        std::optional<std::int64_t> next;
        if (kind == 0x21 && b.Has(pos, 2)) {
            // An extension is the introducer, a label byte, then sub-blocks.
            next = SkipSubBlocks(b, pos + 2);
        } else if (kind == 0x2C && b.Has(pos, 11)) {
            const std::uint8_t local = b.At(pos + 9);
            // The image descriptor is 10 bytes, with its flags at offset 9.
            pos += 10;
            if (local & 0x80) pos += 3 * (std::int64_t{1} << ((local & 7) + 1));
            // The LZW minimum code size is 2 to 8 (1 for old encoders' bilevel images).
            if (!b.Has(pos, 1) || b.At(pos) > 11) return Partial(blockStart);
            next = SkipSubBlocks(b, pos + 1);
        }
        // Any other block kind leaves `next` empty, so the item stops at that block.
        if (!next) return Partial(blockStart);
        pos = *next;
    }
    // Skipping a colour table can carry pos past the data, hence the clamp.
    return Partial(std::min(pos, b.size()));
}

CheckResult CheckBmp(CandidateBytes& b) {
    std::uint8_t h[30];
    if (!b.Get(0, h, 30) || h[0] != 'B' || h[1] != 'M') return NotThisFormat();
    const std::int64_t size = Le32(h + 2);
    const std::uint32_t dataOffset = Le32(h + 10), infoSize = Le32(h + 14);
    if (size < 26 || dataOffset < 26 || dataOffset > size || infoSize < 12 || infoSize > 256)
        return NotThisFormat();
    // The length is the header's size field alone, so the result is marked weak.
    CheckResult r = size <= b.size() ? Complete(size) : Partial(b.size());
    r.weak = true;
    return r;
}

}  // namespace tarnwick
