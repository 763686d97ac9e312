#include "fs/ntfs/Lznt1.h"

#include <algorithm>
#include <cstring>

#include "core/Bytes.h"

namespace tarnwick {
namespace {

// Decompresses one chunk's data into `out` (room for `room` bytes, at most
// 4096); the number of bytes written, or nullopt when a back-reference
// points before the chunk.
std::optional<std::size_t> DecodeChunk(const std::uint8_t* in, std::size_t size, std::uint8_t* out,
                                       std::size_t room) {
    std::size_t at = 0;
    std::size_t pos = 0;
    while (at < size && pos < room) {
        const std::uint8_t flags = in[at++];
        for (int bit = 0; bit < 8 && at < size && pos < room; ++bit) {
            if (!(flags & (1 << bit))) {
                out[pos++] = in[at++];
                continue;
            }
            if (at + 2 > size) return std::nullopt;
            const std::uint16_t token = Le16(in + at);
            at += 2;
            // The further into the chunk, the more bits the offset takes.
            int offsetBits = 4;
            for (std::size_t p = pos - (pos > 0 ? 1 : 0); p >= 0x10; p >>= 1) ++offsetBits;
            if (pos == 0) return std::nullopt;
            const int lengthBits = 16 - offsetBits;
            const std::size_t offset = (token >> lengthBits) + 1;
            std::size_t length = (token & ((1u << lengthBits) - 1)) + 3;
            if (offset > pos) return std::nullopt;
            length = std::min(length, room - pos);
            // Byte by byte: a reference may overlap what it writes.
            for (std::size_t i = 0; i < length; ++i, ++pos) out[pos] = out[pos - offset];
        }
    }
    return pos;
}

}  // namespace

std::optional<std::size_t> Lznt1Decompress(const std::uint8_t* in, std::size_t inSize,
                                           std::uint8_t* out, std::size_t outSize) {
    std::memset(out, 0, outSize);
    std::size_t at = 0;
    std::size_t produced = 0;
    std::size_t chunkStart = 0;
    while (at + 2 <= inSize && chunkStart < outSize) {
        const std::uint16_t header = Le16(in + at);
        if (header == 0) break;
        const std::size_t dataSize = (header & 0x0FFF) + 1;
        at += 2;
        if (at + dataSize > inSize) return std::nullopt;
        const std::size_t room = std::min(kLznt1ChunkSize, outSize - chunkStart);
        std::size_t written = 0;
        if (header & 0x8000) {
            auto n = DecodeChunk(in + at, dataSize, out + chunkStart, room);
            if (!n) return std::nullopt;
            written = *n;
        } else {
            written = std::min(dataSize, room);
            std::memcpy(out + chunkStart, in + at, written);
        }
        produced = chunkStart + written;
        at += dataSize;
        chunkStart += kLznt1ChunkSize;
    }
    return produced;
}

}  // namespace tarnwick
