/*
 * Finds and reads the likely clusters of a deleted FAT file, using only the volume description
 * held in space_. FreeLayout walks forward from the first cluster and gathers into runs the
 * clusters that taken() rejects neither itself nor through an alsoTaken run. Choose takes that
 * layout, or a planned one, and checks it against the file format's end rule through LayoutSource
 * and FormatHoldsTo. When the check fails, it tries other layouts within the limits on tries and
 * bytes read. Heads batches the reads of many files' first bytes, and Copy streams a chosen layout
 * to a sink.
 */
#include "fs/fat/DeletedLayout.h"

#include <algorithm>

#include "fs/fat/FormatEndCheck.h"
#include "fs/fat/LayoutSource.h"

namespace tarnwick {
namespace {

// Contents are copied through one buffer of at most this size.
constexpr std::uint64_t kCopyChunk = 1 << 20;
// All layouts of one file together read at most this much in their checks.
constexpr std::uint64_t kCheckBudget = 256ull << 20;
// Heads closer than this share a read, which spans at most kHeadWindow.
constexpr std::uint64_t kHeadGap = 8 << 10;
constexpr std::uint64_t kHeadWindow = 64 << 10;

std::uint64_t ClustersFor(std::uint64_t size, std::uint64_t clusterSize) {
    // Rounds up to whole clusters: 5000 bytes in 4096-byte clusters gives 2. A cluster size of 0
    // gives 0, which callers treat as nothing to lay out.
    return clusterSize == 0 ? 0 : (size + clusterSize - 1) / clusterSize;
}

}  // namespace

ClusterRuns RunsOf(const std::vector<std::uint32_t>& clusters) {
    ClusterRuns runs;
    for (std::uint32_t c : clusters) {
        // A cluster that continues the last run extends it, so 5,6,7,10 becomes {5,3},{10,1}; a
        // repeated or lower number starts a new run.
        if (!runs.empty() && runs.back().first + runs.back().count == c)
            ++runs.back().count;
        else
            runs.push_back({c, 1});
    }
    return runs;
}

std::vector<std::uint32_t> DeletedLayoutFinder::FreeSequence(std::uint32_t first,
                                                             std::uint64_t count) const {
    std::vector<std::uint32_t> clusters;
    // Cluster numbers below 2 are not data clusters. The first cluster is kept even if taken()
    // would reject it, because it is the file's own start.
    if (first < 2 || first >= space_.endCluster || count == 0) return clusters;
    // The reservation is capped so that a huge count does not allocate up front.
    clusters.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, 1 << 16)));
    clusters.push_back(first);
    // The result may be shorter than count when endCluster is reached first.
    for (std::uint64_t c = static_cast<std::uint64_t>(first) + 1;
         clusters.size() < count && c < space_.endCluster; ++c)
        if (!space_.taken(static_cast<std::uint32_t>(c)))
            clusters.push_back(static_cast<std::uint32_t>(c));
    return clusters;
}

DeletedLayout DeletedLayoutFinder::FreeLayout(std::uint32_t first, std::uint64_t size,
                                              const ClusterRuns* alsoTaken,
                                              std::uint64_t* budget) const {
    DeletedLayout layout;
    const std::uint64_t needed = ClustersFor(size, space_.clusterSize);
    if (first < 2 || first >= space_.endCluster || needed == 0) return layout;
    // Runs are built as the free clusters are met: no list the size of the file.
    std::uint64_t taken = 1;
    layout.runs.push_back({first, 1});
    // Because alsoTaken is sorted and c only grows, this index only moves forward, and the whole
    // walk stays linear.
    std::size_t other = 0;  // the first run of `alsoTaken` not wholly before c
    for (std::uint64_t c = static_cast<std::uint64_t>(first) + 1;
         taken < needed && c < space_.endCluster; ++c) {
        if (budget) {
            // One unit of budget is spent per loop step, so a whole alsoTaken run skipped in one
            // step costs a single unit.
            if (*budget == 0) break;
            --*budget;
        }
        if (alsoTaken) {
            const ClusterRuns& runs = *alsoTaken;
            while (other < runs.size() && runs[other].first + runs[other].count <= c) ++other;
            if (other < runs.size() && runs[other].first <= c) {
                // This jumps to the run's last cluster, and the loop's ++c then lands just past
                // it.
                c = runs[other].first + runs[other].count - 1;
                continue;
            }
        }
        if (space_.taken(static_cast<std::uint32_t>(c))) continue;
        ClusterRun& last = layout.runs.back();
        if (last.first + last.count == c)
            ++last.count;
        else
            layout.runs.push_back({static_cast<std::uint32_t>(c), 1});
        ++taken;
    }
    // With first 10, 3 clusters needed and 11 taken, the runs are {10,1},{12,2}: complete, and
    // rebuilt. Reaching endCluster or running out of budget leaves the layout incomplete.
    layout.complete = taken == needed;
    layout.rebuilt = layout.runs.size() > 1;
    return layout;
}

std::vector<FileHead> DeletedLayoutFinder::Heads(const std::vector<std::uint32_t>& firsts,
                                                 const std::vector<std::uint64_t>& sizes) const {
    std::vector<FileHead> heads(firsts.size());
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < firsts.size(); ++i) {
        // sizes is indexed alongside firsts and must be at least as long. Heads with a zero count
        // or an invalid first cluster stay zeroed and are never read.
        heads[i].count = static_cast<std::uint8_t>(std::min<std::uint64_t>(sizes[i], 16));
        if (heads[i].count > 0 && firsts[i] >= 2 && firsts[i] < space_.endCluster)
            order.push_back(i);
    }
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return space_.offsetOf(firsts[a]) < space_.offsetOf(firsts[b]);
    });
    std::vector<std::uint8_t> window;
    for (std::size_t k = 0; k < order.size();) {
        // The heads from order[k] to order[end - 1] share one read.
        const std::int64_t from = space_.offsetOf(firsts[order[k]]);
        std::int64_t to = from + heads[order[k]].count;
        std::size_t end = k + 1;
        for (; end < order.size(); ++end) {
            const std::int64_t at = space_.offsetOf(firsts[order[end]]);
            const std::int64_t reach = at + heads[order[end]].count;
            // A 16-byte head at 0 and one at 4096 are 4080 apart and reach 4112, so they share a
            // single read of 4112 bytes. Two heads at the same offset give a negative gap, which
            // as an unsigned value ends the group.
            if (static_cast<std::uint64_t>(at - to) > kHeadGap ||
                static_cast<std::uint64_t>(reach - from) > kHeadWindow)
                break;
            to = std::max(to, reach);
        }
        window.assign(static_cast<std::size_t>(to - from), 0);
        space_.volume.Read(from, window.data(), to - from);
        for (std::size_t j = k; j < end; ++j) {
            FileHead& head = heads[order[j]];
            const std::size_t at =
                static_cast<std::size_t>(space_.offsetOf(firsts[order[j]]) - from);
            // at is this head's offset within the shared window.
            std::copy_n(window.data() + at, head.count, head.bytes);
        }
        k = end;
    }
    return heads;
}

DeletedLayout DeletedLayoutFinder::Choose(std::uint32_t first, std::uint64_t size,
                                          const DeletedLayout* planned,
                                          const FileHead* known) const {
    DeletedLayout free = planned ? *planned : FreeLayout(first, size);
    // The layout is returned unchecked when it does not cover the file, the file is over 64 MiB,
    // or the cluster size is 0.
    if (!free.complete || size > kMaxCheckedBytes || space_.clusterSize == 0) return free;
    FileHead head;
    if (known) {
        head = *known;
    } else {
        head.count = static_cast<std::uint8_t>(std::min<std::uint64_t>(size, 16));
        space_.volume.Read(space_.offsetOf(first), head.bytes, head.count);
    }
    // A format without an end rule cannot be checked, so the free layout stands.
    if (!HasEndRule(head.bytes, head.count)) return free;

    const std::uint64_t needed = ClustersFor(size, space_.clusterSize);
    std::uint64_t budget = kCheckBudget;
    int tries = 0;
    auto attempt = [&](const ClusterRuns& runs) {
        // All attempts share the try count and the 256 MiB byte budget, so each failure leaves
        // less room for the layouts after it.
        if (tries >= kMaxLayouts || budget == 0) return false;
        ++tries;
        LayoutSource source(space_, runs, size);
        // Inflating a member reads little and may produce much: it counts too.
        std::uint64_t inflated = 0;
        bool holds =
            FormatHoldsTo(VolumeView(&source, 0, static_cast<std::int64_t>(size)), size, &inflated);
        // The subtraction is clamped, so the budget stops at zero instead of wrapping.
        budget -= std::min(budget, source.BytesRead() + inflated);
        return holds;
    };
    auto accept = [&](ClusterRuns runs) {
        DeletedLayout layout;
        layout.complete = true;
        layout.checked = true;
        // A single run of exactly needed clusters starting at first gives a span equal to needed
        // and is not marked rebuilt.
        std::uint64_t span = runs.back().first + runs.back().count - first;
        layout.rebuilt = runs.size() > 1 || span != needed;
        layout.runs = std::move(runs);
        return layout;
    };
    if (attempt(free.runs)) return accept(free.runs);
    // The file's own free clusters, where a plan gave some of them to others.
    if (planned) {
        DeletedLayout alone = FreeLayout(first, size);
        // A different run count is taken as the sign that the file's own layout differs from the
        // planned one; only then is it tried.
        if (alone.complete && alone.runs.size() != free.runs.size() && attempt(alone.runs))
            return accept(alone.runs);
    }
    // The clusters right after the first one, taken or not.
    if (free.rebuilt && static_cast<std::uint64_t>(first) + needed <= space_.endCluster) {
        ClusterRuns straight{{first, needed}};
        if (attempt(straight)) return accept(straight);
    }
    // The file split once: its first k free clusters, then the rest after g
    // free clusters that held someone else's data.
    std::vector<std::uint32_t> sequence = FreeSequence(first, needed + kMaxGap);
    for (std::uint64_t gap = 1; gap <= kMaxGap && needed + gap <= sequence.size(); ++gap) {
        // With needed 4 and gap 1 over free clusters s0..s4, k=3 picks s0,s1,s2,s4, and k=1 picks
        // s0,s2,s3,s4.
        for (std::uint64_t k = needed - 1; k >= 1; --k) {
            std::vector<std::uint32_t> pick(sequence.begin(), sequence.begin() + k);
            pick.insert(pick.end(), sequence.begin() + k + gap, sequence.begin() + needed + gap);
            ClusterRuns runs = RunsOf(pick);
            if (attempt(runs)) return accept(std::move(runs));
            // Once the limits run out, no later split can be tried, so the unchecked layout is
            // returned.
            if (tries >= kMaxLayouts || budget == 0) return free;
        }
    }
    return free;
}

bool DeletedLayoutFinder::Copy(const ClusterRuns& runs, std::uint64_t size,
                               const std::function<bool(const std::uint8_t*, std::size_t)>& sink,
                               bool* whole) const {
    std::uint64_t remaining = size;
    std::vector<std::uint8_t> buffer;
    for (const ClusterRun& run : runs) {
        if (remaining == 0) break;
        // The slack bytes after the file's size in its last cluster are never read.
        std::uint64_t bytes = std::min(run.count * space_.clusterSize, remaining);
        std::int64_t at = space_.offsetOf(run.first);
        while (bytes > 0) {
            const std::uint64_t n = std::min(bytes, kCopyChunk);
            buffer.resize(static_cast<std::size_t>(n));
            space_.volume.Read(at, buffer.data(), static_cast<std::int64_t>(n));
            // A refusal returns at once and leaves whole unset.
            if (!sink(buffer.data(), static_cast<std::size_t>(n))) return false;
            at += static_cast<std::int64_t>(n);
            bytes -= n;
            remaining -= n;
        }
    }
    // whole is false when the runs held fewer bytes than size.
    if (whole) *whole = remaining == 0;
    return true;
}

}  // namespace tarnwick
