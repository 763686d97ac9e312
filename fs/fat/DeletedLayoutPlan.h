// The layouts of all deleted files of a volume at once. Each file first takes
// the clusters free for it from its first one on (DeletedLayoutFinder). Two
// files may then claim the same clusters: when one of them had to step over
// the other's first cluster to get there, it was written around the other
// file (a lowest-free allocator leaves a used cluster out only while it is in
// use), so it leaves those clusters to the other and takes the next free ones.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "fs/fat/DeletedLayout.h"

namespace tarnwick {

struct DeletedFile {
    std::int64_t key = 0;  // the caller's entry index
    std::uint32_t first = 0;
    std::uint64_t size = 0;
};

class DeletedLayoutPlan {
  public:
    // Plans `files` over `finder`'s volume. The finder's taken test must not
    // change while the plan is used.
    void Build(const DeletedLayoutFinder& finder, const std::vector<DeletedFile>& files,
               std::uint64_t maxVisited = kMaxVisitedClusters);
    // The planned layout of a file, or null when it was not planned.
    const DeletedLayout* Find(std::int64_t key) const;
    // A planned file's first bytes, read with the plan; null when not read.
    const FileHead* HeadOf(std::int64_t key) const;
    bool Built() const { return built_; }
    void Clear();

    // Beyond this many clusters in all the files' layouts together, files
    // keep their own layouts (the plan is bounded in memory and time).
    static constexpr std::uint64_t kMaxPlannedClusters = 1u << 24;
    // Beyond this many clusters looked at in all, likewise: a nearly full
    // volume with many deleted files is not walked once per file on the
    // first listing.
    static constexpr std::uint64_t kMaxVisitedClusters = 1u << 26;

  private:
    std::unordered_map<std::int64_t, DeletedLayout> layouts_;
    std::unordered_map<std::int64_t, FileHead> heads_;
    bool built_ = false;
};

}  // namespace tarnwick
