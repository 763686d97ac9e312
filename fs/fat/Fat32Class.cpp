#include "fs/fat/Fat32Class.h"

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

void Fat32Class::WalkRoot() {
    WalkChain(0, geometry_.rootCluster, true);
}

}  // namespace tarnwick
