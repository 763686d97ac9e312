// Reassembling fragmented files, as file systems leave them: when a JPEG's
// entropy-coded data stops decoding, a PNG chunk's CRC fails, a gzip stream
// stops inflating or a ZIP record is missing where it must start, the file is
// taken to break at an allocation-unit (cluster) boundary before that point
// and to go on at a later cluster start; the clusters ahead, up to a bounded
// window, are tried until the continuation decodes (JPEG), the chunk's CRC
// matches (PNG), the stream inflates on (gzip, whose trailer CRC then proves
// the whole) or a ZIP member's data gives its CRC with the next record right
// after it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "raw/Extent.h"
#include "raw/FormatCheck.h"

namespace tarnwick {

class CandidateBytes;

struct FragmentGeometry {
    std::int64_t clusterSize = 512;  // the allocation unit (0: infer from the finds)
    std::int64_t origin = 0;         // a volume offset where a cluster starts
    std::int64_t window = 64 << 20;  // how far past a break a continuation may lie
    int maxPieces = 16;
    // Volume ranges other files are known to fill (sorted, not overlapping):
    // no continuation is looked for inside them.
    const std::vector<Extent>* occupied = nullptr;
    // Where a file system is known: whether volume offset `at` lies in a
    // cluster a live file owns, other than the file starting at `fileStart`.
    // Such clusters are not tried.
    std::function<bool(std::int64_t fileStart, std::int64_t at)> ownedByAnother;
    // Where a file system is known: the pieces a file found at `start` lies
    // in for its first `limit` bytes (its own clusters, the others' passed
    // over), the last running on; empty when it is taken as contiguous.
    std::function<std::vector<Extent>(std::int64_t start, std::int64_t limit)> layout;
};

// The allocation unit most of `starts` (offsets where files were found) lie
// on, and its grid's offset; a sector when no larger unit fits.
FragmentGeometry InferGeometry(const std::vector<std::int64_t>& starts);

// Tries to carry `result` (a Partial of `family` on the layout in `bytes`)
// further by reassembly. On success `bytes` holds the new layout and the new
// result is returned; otherwise `bytes` is left as it was and `result` is
// returned unchanged.
CheckResult Reassemble(FormatFamily family, CandidateBytes& bytes, const CheckResult& result,
                       const FragmentGeometry& geometry);

}  // namespace tarnwick
