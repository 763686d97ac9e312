// FAT32 volumes: the root directory is a cluster chain starting at the boot
// sector's root cluster; 28-bit FAT entries.
#pragma once

#include "fs/fat/FatParser.h"

namespace tarnwick {

class Fat32Class : public FatParser {
  public:
    bool CheckBootSector() override;
    // Clusters of the root chain (each counted once; a loop ends the count).
    std::uint32_t CountRootClusters();
    void ReadRootDirectory() {}
    // Advanced mode: the FAT starts at `offset`; the data start is the boot
    // sector's when it was accepted, else found by the entry scan.
    void LoadCandidateFat(std::int64_t offset) override;

  protected:
    void WalkRoot() override;
    bool StopsAtEndMark() const override { return true; }
    bool TrimsShortNames() const override { return true; }
    bool Fat32Layout() const override { return true; }
};

}  // namespace tarnwick
