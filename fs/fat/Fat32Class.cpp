#include "fs/fat/Fat32Class.h"

#include <algorithm>
#include <unordered_set>

namespace tarnwick {

bool Fat32Class::CheckBootSector() {
    return LoadBootSector(true);
}

std::uint32_t Fat32Class::CountRootClusters() {
    std::unordered_set<std::uint32_t> seen;
    for (std::uint32_t c = geometry_.rootCluster; table_.IsDataCluster(c) && seen.insert(c).second;
         c = table_.Next(c)) {
    }
    return static_cast<std::uint32_t>(seen.size());
}

void Fat32Class::LoadCandidateFat(std::int64_t offset) {
    if (geometry_.clusterSize == 0 || volumeSize_ <= 0 || offset < 0) return;
    if (offset % 512 != 0) offset += offset % 512;
    const std::uint64_t n = static_cast<std::uint64_t>(volumeSize_) / geometry_.clusterSize;
    geometry_.type = FatType::Fat32;
    geometry_.fatStart = static_cast<std::uint64_t>(offset);
    geometry_.fatBytes = 4 * n;
    // Chains stay inside the volume and below the end marks.
    std::uint64_t limit = std::min<std::uint64_t>(n, 0x0FFFFFF7);
    geometry_.clusterCount = limit > 2 ? static_cast<std::uint32_t>(limit - 2) : 0;
    if (!bootValid_) geometry_.dataStart = 0;
    dataStartFound_ = false;
    advancedRoot_ = geometry_.dataStart;
    table_.Setup(volume_, geometry_);
    // Where a second copy would lie is a guess here: one FAT is read.
    table_.SetSecondCopy(0);
}

void Fat32Class::WalkRoot() {
    WalkChain(0, geometry_.rootCluster, true);
}

}  // namespace tarnwick
