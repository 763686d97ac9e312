/*
 * Answers, from the volume's FAT, which clusters a carved find may lie in. Open parses the boot
 * sector and sets up a FatTable, and it must succeed before the other methods do anything. Layout
 * turns a find's start offset into extents, following its chain or the free clusters after it.
 * OwnedByAnother tests an offset against every chain but the find's own, which is cached for
 * repeated calls with the same start.
 */
#include "fs/fat/LiveClusters.h"

#include <algorithm>

#include "fs/fat/FatTable.h"

namespace tarnwick {

LiveClusters::LiveClusters() = default;
LiveClusters::~LiveClusters() = default;

bool LiveClusters::Open(const VolumeView& volume) {
    std::uint8_t boot[512] = {};
    if (!volume.Read(0, boot, sizeof boot)) return false;
    const auto geometry = ParseFatBootSector(boot);
    if (!geometry || geometry->clusterSize == 0 || geometry->clusterCount == 0) return false;
    geometry_ = *geometry;
    table_ = std::make_unique<FatTable>();
    table_->Setup(volume, geometry_);
    // The cached own chain belonged to the previous volume.
    ownStart_ = -1;
    own_.clear();
    return true;
}

std::uint32_t LiveClusters::ClusterAt(std::int64_t at) const {
    if (at < 0 || static_cast<std::uint64_t>(at) < geometry_.dataStart) return 0;
    // With the data area at 16384 and 4096-byte clusters, offset 24586 is index 2, which is
    // cluster 4, since numbering starts at 2.
    const std::uint64_t index =
        (static_cast<std::uint64_t>(at) - geometry_.dataStart) / geometry_.clusterSize;
    if (index >= geometry_.clusterCount) return 0;
    return static_cast<std::uint32_t>(index + 2);
}

std::int64_t LiveClusters::ClusterOffset(std::uint32_t cluster) const {
    return static_cast<std::int64_t>(geometry_.dataStart +
                                     std::uint64_t{cluster - 2} * geometry_.clusterSize);
}

std::vector<Extent> LiveClusters::Layout(std::int64_t start, std::int64_t limit,
                                         std::size_t maxPieces) {
    std::vector<Extent> pieces;
    const std::uint32_t first = ClusterAt(start);
    // A one-piece result is always dropped, so fewer than two allowed pieces can yield nothing.
    if (!table_ || first == 0 || limit <= 0 || maxPieces < 2) return pieces;
    const auto unit = static_cast<std::int64_t>(geometry_.clusterSize);
    const bool live = table_->InUse(first);
    std::int64_t covered = 0;
    // Appends a cluster (from `from` on, for the first); false once enough.
    auto take = [&](std::uint32_t cluster, std::int64_t from) {
        // A piece runs from `from` to the cluster's end, and a cluster adjacent to the last piece
        // extends it. Once maxPieces are used, a gap stops the walk.
        const std::int64_t length = ClusterOffset(cluster) + unit - from;
        if (!pieces.empty() && pieces.back().start + pieces.back().length == from)
            pieces.back().length += length;
        else if (pieces.size() < maxPieces)
            pieces.push_back(Extent{from, length});
        else
            return false;
        covered += length;
        return covered < limit;
    };
    std::uint32_t looked = 0;
    if (live) {
        // A looping or cross-linked chain ends at the bound.
        for (std::uint32_t c = first; c != 0 && ++looked <= kMaxLayoutClusters; c = table_->Next(c))
            if (!take(c, c == first ? start : ClusterOffset(c))) break;
    } else {
        for (std::uint32_t c = first; c < table_->EndCluster() && ++looked <= kMaxLayoutClusters;
             ++c) {
            // The find's own first cluster is taken even if some chain owns it; later owned
            // clusters are skipped.
            if (c != first && table_->InUse(c)) continue;
            if (!take(c, c == first ? start : ClusterOffset(c))) break;
        }
    }
    // A single piece means the find is contiguous, which is reported as no layout.
    if (pieces.size() < 2) pieces.clear();
    return pieces;
}

bool LiveClusters::OwnedByAnother(std::int64_t fileStart, std::int64_t at) {
    if (!table_) return false;
    const std::uint32_t cluster = ClusterAt(at);
    // A free cluster, or an offset outside the data area, belongs to no other file.
    if (cluster == 0 || !table_->InUse(cluster)) return false;
    if (fileStart != ownStart_) {
        ownStart_ = fileStart;
        own_.clear();
        // A looping chain ends at the bound.
        for (std::uint32_t c = ClusterAt(fileStart);
             c != 0 && table_->InUse(c) && own_.size() < kMaxOwnChain; c = table_->Next(c))
            own_.push_back(c);
        // Sorted and deduplicated, since a cross-linked chain may repeat clusters, so each later
        // call is one binary search.
        std::sort(own_.begin(), own_.end());
        own_.erase(std::unique(own_.begin(), own_.end()), own_.end());
    }
    return !std::binary_search(own_.begin(), own_.end(), cluster);
}

}  // namespace tarnwick
