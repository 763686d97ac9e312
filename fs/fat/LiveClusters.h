// Which clusters of a FAT volume its live files own, for the fragment search:
// a deleted file's missing pieces lie in free clusters, never inside another
// file's chain, so those clusters need not be tried (and cannot be chosen by
// a continuation that only happens to decode). The find's own chain stays
// open: a file that is still live is reassembled from its own clusters.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "disk/VolumeView.h"
#include "fs/fat/FatBootSector.h"

namespace tarnwick {

class FatTable;

class LiveClusters {
  public:
    // A chain longer than this is followed no further (bounds the memory of
    // the find's own chain; the search window is far shorter).
    static constexpr std::size_t kMaxOwnChain = 1 << 16;

    LiveClusters();
    ~LiveClusters();
    LiveClusters(const LiveClusters&) = delete;
    LiveClusters& operator=(const LiveClusters&) = delete;

    // False when the volume's first sector is no FAT boot sector.
    bool Open(const VolumeView& volume);
    // Whether volume offset `at` lies in a cluster some chain owns other than
    // the chain that starts at the cluster of `fileStart`.
    bool OwnedByAnother(std::int64_t fileStart, std::int64_t at);

  private:
    // The cluster holding volume offset `at`, or 0 outside the data area.
    std::uint32_t ClusterAt(std::int64_t at) const;

    FatGeometry geometry_;
    std::unique_ptr<FatTable> table_;
    std::int64_t ownStart_ = -1;
    std::vector<std::uint32_t> own_;  // sorted
};

}  // namespace tarnwick
