// Where a deleted file's clusters most likely lie once its chain is gone
// (FAT12/16/32, and exFAT files that kept a FAT chain). The usual undelete
// takes the clusters that follow the first one; a file written around other
// files is better laid out over the clusters that were free for it: those in
// no live chain and not the first cluster of another entry. Where the file's
// format says where it must end (the carving end rules), the layout is
// checked, and other layouts are tried when it does not hold: the other
// reading order, and the file split once around a run of clusters that were
// someone else's.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "disk/VolumeView.h"

namespace tarnwick {

struct ClusterRun {
    std::uint32_t first = 0;
    std::uint64_t count = 0;
};
using ClusterRuns = std::vector<ClusterRun>;

// What a layout needs to know of the volume.
struct ClusterSpace {
    VolumeView volume;
    std::uint64_t clusterSize = 0;
    // Data clusters are numbered from 2 up to, not including, this.
    std::uint32_t endCluster = 0;
    // Byte offset of a cluster in the volume.
    std::function<std::int64_t(std::uint32_t)> offsetOf;
    // The cluster cannot hold this file's data: it belongs to a live chain,
    // is marked bad, or is the first cluster of another entry.
    std::function<bool(std::uint32_t)> taken;
};

// A file's first bytes: enough to tell whether its format has an end rule.
struct FileHead {
    std::uint8_t bytes[16] = {};
    std::uint8_t count = 0;
};

struct DeletedLayout {
    ClusterRuns runs;
    bool complete = false;  // the runs cover the file's size
    bool rebuilt = false;   // not the clusters right after the first one
    bool checked = false;   // the file's format confirms where it ends
};

class DeletedLayoutFinder {
  public:
    explicit DeletedLayoutFinder(ClusterSpace space) : space_(std::move(space)) {}

    // The clusters free for a file of `size` bytes from its first cluster on
    // (no contents read: cheap enough for a listing's notes); `alsoTaken`
    // (runs in volume order, not overlapping) leaves out clusters other files
    // keep. `budget`, where given, counts down the clusters looked at; at 0
    // the walk stops and the layout is not complete.
    DeletedLayout FreeLayout(std::uint32_t first, std::uint64_t size,
                             const ClusterRuns* alsoTaken = nullptr,
                             std::uint64_t* budget = nullptr) const;
    // `planned` (FreeLayout when null), checked against the file's format
    // where it has an end rule, with the other layouts tried in turn when the
    // check fails. Without a rule, or when no layout holds, `planned`.
    // `head`, where given, holds the file's first bytes already read.
    DeletedLayout Choose(std::uint32_t first, std::uint64_t size,
                         const DeletedLayout* planned = nullptr,
                         const FileHead* head = nullptr) const;
    // The first bytes of files starting at each of `firsts` (clusters; sizes
    // in `sizes`), read in volume order with close ones in one read: a
    // listing notes thousands of deleted files, and a read of a few bytes
    // costs nearly what a read of a few pages does.
    std::vector<FileHead> Heads(const std::vector<std::uint32_t>& firsts,
                                const std::vector<std::uint64_t>& sizes) const;

    // Streams `size` bytes laid out in `runs` to `sink` in bounded chunks;
    // false when the sink refused bytes. `whole` says whether the runs held
    // them all.
    bool Copy(const ClusterRuns& runs, std::uint64_t size,
              const std::function<bool(const std::uint8_t*, std::size_t)>& sink,
              bool* whole = nullptr) const;

    // Bounds on the checking: files above this size are not checked, at most
    // this many layouts are tried, each split leaves out at most this many
    // clusters.
    static constexpr std::uint64_t kMaxCheckedBytes = 64ull << 20;
    static constexpr int kMaxLayouts = 1024;
    static constexpr std::uint64_t kMaxGap = 64;

  private:
    // Up to `count` clusters free for the file, from `first` on.
    std::vector<std::uint32_t> FreeSequence(std::uint32_t first, std::uint64_t count) const;

    ClusterSpace space_;
};

// Consecutive cluster numbers joined into runs.
ClusterRuns RunsOf(const std::vector<std::uint32_t>& clusters);

}  // namespace tarnwick
