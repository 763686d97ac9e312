// What the carving engine is told of the volume it carves, by the command
// line and the desktop alike: the allocation unit fragments sit on and where
// units start (from a FAT boot sector, or as the user gives it), and on a FAT
// volume the clusters live files own: a find is laid over the clusters free
// for it (or its own chain), and the fragment search leaves the others out.
#pragma once

#include <cstdint>

#include "disk/VolumeView.h"
#include "fs/fat/LiveClusters.h"
#include "raw/myJpg.h"

namespace tarnwick {

class CarveVolumeHints {
  public:
    // Fills `engine.fragments` for `volume`; `clusterSize` > 0 names the
    // unit. The hints must outlive the engine's scan.
    void Apply(myJpg& engine, const VolumeView& volume, std::int64_t clusterSize = 0);

  private:
    LiveClusters live_;
};

// The unit fragments sit on: the volume's cluster when its first sector is a
// FAT boot sector (with where clusters start), else (size 0) the unit the
// engine finds most files start on; `clusterSize` > 0 overrides the size.
FragmentGeometry VolumeGeometry(const VolumeView& volume, std::int64_t clusterSize);

}  // namespace tarnwick
