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
    // Advanced mode: the FAT at `offset`, two bytes per cluster of the chosen
    // size; the fixed root (16 KiB) is placed where two such FATs after eight
    // reserved sectors would end it.
    void LoadCandidateFat(std::int64_t offset) override;
    // The fixed root's size in advanced mode (512 entries).
    static constexpr std::uint64_t kAdvancedRootBytes = 16384;

  protected:
    void WalkRoot() override;
    bool StopsAtEndMark() const override { return false; }
    bool TrimsShortNames() const override { return false; }
    bool Fat32Layout() const override { return false; }

  private:
    std::vector<std::uint8_t> root_;
};

}  // namespace tarnwick
