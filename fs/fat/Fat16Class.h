// FAT12 and FAT16 volumes: a fixed root directory after the FATs, 12- or
// 16-bit FAT entries.
#pragma once

#include "fs/fat/FatParser.h"

namespace tarnwick {

class Fat16Class : public FatParser {
  public:
    bool CheckBootSector() override;
    // The FAT is read in blocks on demand (FatTable); this prepares it.
    void ReadFat();
    // Reads the fixed root directory (at most 65535 entries).
    void ReadRootDirectory();
    // Reports progress 0-1000 while linking.
    void LinkTree() override;

  protected:
    void WalkRoot() override;
    bool StopsAtEndMark() const override { return false; }
    bool TrimsShortNames() const override { return false; }

  private:
    std::vector<std::uint8_t> root_;
};

}  // namespace tarnwick
