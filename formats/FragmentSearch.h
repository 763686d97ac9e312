// Reassembling fragmented files, as file systems leave them: when a file's
// structure breaks (its format's check stops short), the file is taken to
// break at an allocation-unit (cluster) boundary before that point and to go
// on at a later cluster start; the clusters ahead, up to a bounded window,
// are tried until the format proves a continuation. What proves one is the
// format's own (its descriptor's `reassemble`); the grid, the bounds and the
// walk over candidate clusters are shared here.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "formats/CandidateBytes.h"
#include "formats/Extent.h"
#include "formats/FormatCheck.h"

namespace tarnwick {

struct FormatDescriptor;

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

// Tries to carry `result` (a Partial of `format` on the layout in `bytes`)
// further by the format's reassembly. On success (the file then reaches its
// end) `bytes` holds the new layout and the new result is returned; otherwise
// `bytes` is left as it was and `result` is returned unchanged.
CheckResult Reassemble(const FormatDescriptor& format, CandidateBytes& bytes,
                       const CheckResult& result, const FragmentGeometry& geometry);

// Breaks looked at per round of a search, at most.
inline constexpr int kMaxFragmentBreaks = 4;

// The walk over the clusters where a broken file may go on, with the bounds on
// the work one file may cost.
class ClusterSearch {
  public:
    static constexpr std::int64_t kMaxTrialsPerBreak = 20000;
    static constexpr std::int64_t kMaxTrials = 60000;
    // Bytes of each candidate cluster handed to the attempt.
    static constexpr std::int64_t kHead = 16;

    ClusterSearch(CandidateBytes& b, const FragmentGeometry& g) : b_(b), g_(g) {}

    // The first cluster boundary (a logical position) at or after logical `pos`.
    std::int64_t BoundaryAtOrAfter(std::int64_t pos) const {
        if (pos <= 0) return 0;
        const std::int64_t phys = b_.Physical(pos - 1) + 1;
        const std::int64_t into =
            ((phys - g_.origin) % g_.clusterSize + g_.clusterSize) % g_.clusterSize;
        return into == 0 ? pos : pos + (g_.clusterSize - into);
    }
    // Whether volume offset `at` already belongs to the file's first `length` bytes.
    bool Used(std::int64_t at, std::int64_t length) const {
        for (const Extent& e : b_.Pieces(length))
            if (at >= e.start && at < e.start + e.length) return true;
        return false;
    }
    // The end of the occupied range that holds volume offset `at`, or -1.
    std::int64_t OccupiedUntil(std::int64_t at) const {
        if (!g_.occupied || g_.occupied->empty()) return -1;
        auto it = std::upper_bound(g_.occupied->begin(), g_.occupied->end(), at,
                                   [](std::int64_t v, const Extent& e) { return v < e.start; });
        if (it == g_.occupied->begin()) return -1;
        --it;
        return at < it->start + it->length ? it->start + it->length : -1;
    }

    // Calls `attempt(start, head)` for the cluster starts after the break at
    // logical `breakAt`, nearest first, with the first kHead bytes there;
    // stops when it returns false or the bounds are spent. Clusters other
    // files fill, the file's own and never-written ones (zeros) are passed over.
    template <typename Try>
    void Continuations(std::int64_t breakAt, Try&& attempt) {
        const std::int64_t after = b_.Physical(breakAt - 1) + 1;
        const std::int64_t first =
            g_.origin + ((after - g_.origin) / g_.clusterSize + 1) * g_.clusterSize;
        std::int64_t tried = 0;
        const std::int64_t fileStart = b_.Physical(0);
        // The candidates' first bytes come from one read per block of the window.
        std::vector<std::uint8_t> block(static_cast<std::size_t>(kHeadBlock));
        std::int64_t blockAt = -1;
        for (std::int64_t s = first; s < after + g_.window && s < b_.volumeSize();
             s += g_.clusterSize) {
            if (const std::int64_t end = OccupiedUntil(s); end > s) {
                // Jump to the first cluster start at or after the range's end.
                s = g_.origin +
                    (end - g_.origin + g_.clusterSize - 1) / g_.clusterSize * g_.clusterSize -
                    g_.clusterSize;
                continue;
            }
            if (g_.ownedByAnother && g_.ownedByAnother(fileStart, s)) continue;
            if (++trials_ > kMaxTrials || ++tried > kMaxTrialsPerBreak) return;
            if (Used(s, breakAt)) continue;
            if (blockAt < 0 || s < blockAt || s + kHead > blockAt + kHeadBlock) {
                blockAt = s;
                b_.Reader()(s, block.data(), kHeadBlock);
            }
            const std::uint8_t* head = block.data() + (s - blockAt);
            if (std::all_of(head, head + kHead, [](std::uint8_t c) { return c == 0; })) continue;
            if (!attempt(s, head)) return;
        }
    }

  private:
    static constexpr std::int64_t kHeadBlock = 256 * 1024;

    CandidateBytes& b_;
    const FragmentGeometry& g_;
    std::int64_t trials_ = 0;
};

}  // namespace tarnwick
