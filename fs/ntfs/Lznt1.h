// LZNT1, the compression of NTFS compressed attributes. A compression unit
// (16 clusters of the attribute) is stored as a sequence of chunks, each
// giving up to 4096 bytes: a 16-bit header (data size - 3 in bits 0-11,
// compressed flag in bit 15), then either the raw bytes or groups of one flag
// byte and eight items, each a literal byte (flag bit 0) or a 16-bit
// back-reference (flag bit 1) whose split between offset and length bits
// depends on how far into the 4096-byte chunk it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tarnwick {

inline constexpr std::size_t kLznt1ChunkSize = 4096;

// Decompresses `in` into `out`, which receives `outSize` bytes: each chunk
// fills its 4096 bytes (a short chunk ends in zeros), and what follows the
// last chunk is zeros. Returns the number of bytes the chunks produced, or
// nullopt for data that is not LZNT1 (a back-reference before the chunk's
// start, a chunk running past the input).
std::optional<std::size_t> Lznt1Decompress(const std::uint8_t* in, std::size_t inSize,
                                           std::uint8_t* out, std::size_t outSize);

}  // namespace tarnwick
