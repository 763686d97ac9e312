// Which clusters of a FAT volume its live files own, for carving: a deleted
// file's pieces lie in free clusters, never inside another file's chain, so
// a find is laid over the clusters free for it and the fragment search does
// not try the others (a continuation that only happens to decode cannot be
// chosen there). The find's own chain stays open: a file that is still live
// lies in its own clusters.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "disk/VolumeView.h"
#include "formats/Extent.h"
#include "fs/fat/FatBootSector.h"

namespace tarnwick {

class FatTable;

class LiveClusters {
  public:
    // A chain longer than this is followed no further (bounds the memory of
    // the find's own chain; the search window is far shorter).
    static constexpr std::size_t kMaxOwnChain = 1 << 16;
    // Clusters a layout looks at at most; past them its last piece runs on.
    static constexpr std::uint32_t kMaxLayoutClusters = 1 << 14;

    LiveClusters();
    ~LiveClusters();
    LiveClusters(const LiveClusters&) = delete;
    LiveClusters& operator=(const LiveClusters&) = delete;

    // False when the volume's first sector is no FAT boot sector.
    bool Open(const VolumeView& volume);
    // Whether volume offset `at` lies in a cluster some chain owns other than
    // the chain that starts at the cluster of `fileStart`.
    bool OwnedByAnother(std::int64_t fileStart, std::int64_t at);
    // The pieces the file found at volume offset `start` lies in, for its
    // first `limit` bytes and at most `maxPieces` pieces (the last one runs
    // on): the chain its cluster is in where that cluster is live, else the
    // free clusters from there on, clusters other files own passed over.
    // Empty when that is one contiguous run or `start` is outside the data area.
    std::vector<Extent> Layout(std::int64_t start, std::int64_t limit, std::size_t maxPieces);

  private:
    // The cluster holding volume offset `at`, or 0 outside the data area.
    std::uint32_t ClusterAt(std::int64_t at) const;
    std::int64_t ClusterOffset(std::uint32_t cluster) const;

    FatGeometry geometry_;
    std::unique_ptr<FatTable> table_;
    std::int64_t ownStart_ = -1;
    std::vector<std::uint32_t> own_;  // sorted
};

}  // namespace tarnwick
