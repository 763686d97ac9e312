#include "fs/fat/DeletedLayoutPlan.h"

#include <algorithm>

namespace tarnwick {
namespace {

struct Claim {
    std::uint32_t first;
    std::uint64_t count;
    std::size_t file;  // index into the planned files
};

}  // namespace

void DeletedLayoutPlan::Clear() {
    layouts_.clear();
    heads_.clear();
    built_ = false;
}

const DeletedLayout* DeletedLayoutPlan::Find(std::int64_t key) const {
    auto it = layouts_.find(key);
    return it == layouts_.end() ? nullptr : &it->second;
}

const FileHead* DeletedLayoutPlan::HeadOf(std::int64_t key) const {
    auto it = heads_.find(key);
    return it == heads_.end() ? nullptr : &it->second;
}

void DeletedLayoutPlan::Build(const DeletedLayoutFinder& finder,
                              const std::vector<DeletedFile>& files, std::uint64_t maxVisited) {
    Clear();
    built_ = true;
    std::vector<DeletedLayout> own(files.size());
    std::vector<Claim> claims;
    std::uint64_t planned = 0;
    std::uint64_t budget = maxVisited;
    for (std::size_t i = 0; i < files.size(); ++i) {
        own[i] = finder.FreeLayout(files[i].first, files[i].size, nullptr, &budget);
        if (budget == 0) return;
        for (const ClusterRun& run : own[i].runs) {
            claims.push_back({run.first, run.count, i});
            planned += run.count;
        }
        // Too much to plan: each file keeps the layout it finds alone.
        if (planned > kMaxPlannedClusters) return;
    }
    {
        // Runs of different files that overlap, found by a sweep in volume order.
        std::sort(claims.begin(), claims.end(),
                  [](const Claim& a, const Claim& b) { return a.first < b.first; });
        // File i yields to the files in yieldTo[i].
        std::vector<std::vector<std::size_t>> yieldTo(files.size());
        auto spans = [&](std::size_t f, std::uint32_t cluster) {
            const ClusterRuns& runs = own[f].runs;
            if (runs.empty()) return false;
            return files[f].first < cluster && cluster < runs.back().first + runs.back().count;
        };
        auto consider = [&](std::size_t a, std::size_t b) {
            // a stepped over b's first cluster on its way: a was written
            // around b and leaves b its clusters.
            if (spans(a, files[b].first) && files[a].first != files[b].first)
                yieldTo[a].push_back(b);
        };
        std::uint64_t reach = 0;
        std::size_t holder = 0;
        for (std::size_t k = 0; k < claims.size(); ++k) {
            const Claim& c = claims[k];
            if (k > 0 && c.first < reach && holder != c.file) {
                consider(c.file, holder);
                consider(holder, c.file);
            }
            if (c.first + c.count > reach) {
                reach = c.first + c.count;
                holder = c.file;
            }
        }
        for (std::size_t i = 0; i < files.size(); ++i) {
            std::vector<std::size_t>& winners = yieldTo[i];
            if (winners.empty()) continue;
            std::sort(winners.begin(), winners.end());
            winners.erase(std::unique(winners.begin(), winners.end()), winners.end());
            // The winners' runs in volume order, overlaps merged.
            ClusterRuns theirs;
            for (std::size_t w : winners)
                theirs.insert(theirs.end(), own[w].runs.begin(), own[w].runs.end());
            std::sort(theirs.begin(), theirs.end(),
                      [](const ClusterRun& a, const ClusterRun& b) { return a.first < b.first; });
            ClusterRuns merged;
            for (const ClusterRun& run : theirs) {
                if (!merged.empty() && run.first <= merged.back().first + merged.back().count) {
                    ClusterRun& last = merged.back();
                    last.count = std::max(last.count, run.first + run.count - last.first);
                } else {
                    merged.push_back(run);
                }
            }
            DeletedLayout moved =
                finder.FreeLayout(files[i].first, files[i].size, &merged, &budget);
            if (budget == 0) return;
            if (moved.complete) own[i] = std::move(moved);
        }
    }
    // The first bytes of every file a check may follow, read together now
    // rather than one small read per file as each is noted.
    std::vector<std::uint32_t> firsts;
    std::vector<std::uint64_t> sizes;
    std::vector<std::int64_t> keys;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!own[i].complete || files[i].size > DeletedLayoutFinder::kMaxCheckedBytes) continue;
        firsts.push_back(files[i].first);
        sizes.push_back(files[i].size);
        keys.push_back(files[i].key);
    }
    std::vector<FileHead> heads = finder.Heads(firsts, sizes);
    for (std::size_t i = 0; i < keys.size(); ++i) heads_.emplace(keys[i], heads[i]);
    for (std::size_t i = 0; i < files.size(); ++i)
        layouts_.emplace(files[i].key, std::move(own[i]));
}

}  // namespace tarnwick
