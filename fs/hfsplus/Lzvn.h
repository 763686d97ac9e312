// LZVN, as macOS compresses files (decmpfs types 7/8, and the "bvxn" blocks
// of LZFSE streams), decoded from the format's public description. LZVN is a
// stream of opcodes that each copy a few literal bytes and then a match from
// earlier output; it ends with an 8-byte end-of-stream opcode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick {

// Appends the decoded bytes of the LZVN stream `src` to `out`, never letting
// `out` grow past `limit` bytes. True when the stream ended with its
// end-of-stream opcode; false on a malformed or cut stream (what was decoded
// up to there stays in `out`).
// Matches may reach back to `out[windowStart]` (by default, only into what
// this stream decoded).
bool LzvnDecode(const std::uint8_t* src, std::size_t count, std::vector<std::uint8_t>& out,
                std::size_t limit, std::size_t windowStart);
inline bool LzvnDecode(const std::uint8_t* src, std::size_t count, std::vector<std::uint8_t>& out,
                       std::size_t limit) {
    return LzvnDecode(src, count, out, limit, out.size());
}

}  // namespace tarnwick
