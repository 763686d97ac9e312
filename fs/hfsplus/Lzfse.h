// LZFSE, as macOS compresses files (decmpfs types 11/12), decoded from the
// format's public description. A stream is a sequence of blocks: "bvx-"
// stored, "bvxn" LZVN, "bvx1"/"bvx2" entropy-coded with finite state entropy
// (tANS; "bvx2" packs the block header and its frequency tables), "bvx$" end.
// An entropy-coded block carries its literals as four interleaved FSE
// streams and its literal/match/distance triplets as a fifth, each read
// backwards from the end of its payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnwick {

enum class LzfseResult { Whole, Malformed };

// Appends the decoded bytes of the LZFSE stream `src` to `out`, never letting
// `out` grow past `limit` bytes. Whole when the stream ended with its end
// block; Malformed on a damaged or cut stream, or where `limit` stopped it
// (what was decoded up to there stays in `out`). Every size, count, table and
// distance comes from the data and is checked before use; nothing is
// allocated from them.
LzfseResult LzfseDecode(const std::uint8_t* src, std::size_t count, std::vector<std::uint8_t>& out,
                        std::size_t limit);

}  // namespace tarnwick
