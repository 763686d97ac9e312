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
    ownStart_ = -1;
    own_.clear();
    return true;
}

std::uint32_t LiveClusters::ClusterAt(std::int64_t at) const {
    if (at < 0 || static_cast<std::uint64_t>(at) < geometry_.dataStart) return 0;
    const std::uint64_t index =
        (static_cast<std::uint64_t>(at) - geometry_.dataStart) / geometry_.clusterSize;
    if (index >= geometry_.clusterCount) return 0;
    return static_cast<std::uint32_t>(index + 2);
}

bool LiveClusters::OwnedByAnother(std::int64_t fileStart, std::int64_t at) {
    if (!table_) return false;
    const std::uint32_t cluster = ClusterAt(at);
    if (cluster == 0 || !table_->InUse(cluster)) return false;
    if (fileStart != ownStart_) {
        ownStart_ = fileStart;
        own_.clear();
        // A looping chain ends at the bound.
        for (std::uint32_t c = ClusterAt(fileStart);
             c != 0 && table_->InUse(c) && own_.size() < kMaxOwnChain; c = table_->Next(c))
            own_.push_back(c);
        std::sort(own_.begin(), own_.end());
        own_.erase(std::unique(own_.begin(), own_.end()), own_.end());
    }
    return !std::binary_search(own_.begin(), own_.end(), cluster);
}

}  // namespace tarnwick
