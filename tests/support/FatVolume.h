// A mkfs.fat FAT32 volume edited in memory: directory slots, long names and
// FAT links written by hand for the damage no tool makes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fs/fat/FatBootSector.h"

namespace tarnwick::test {

class FatVolume {
  public:
    // `sizeKiB` of at least 33 MiB keeps mkfs.fat on FAT32 with 512-byte clusters.
    FatVolume(const std::filesystem::path& image, std::uint32_t sizeKiB = 40960);

    std::uint32_t RootCluster() const { return geometry_.rootCluster; }
    void SetFat(std::uint32_t cluster, std::uint32_t value);
    std::uint8_t* Slot(std::uint32_t cluster, int index);
    void Short(std::uint32_t cluster, int index, const char* name11, std::uint8_t attributes,
               std::uint32_t first, std::uint32_t size = 0);
    // "." and ".." at the start of a folder's only cluster.
    void DotEntries(std::uint32_t cluster, std::uint32_t parent);
    // One long-name slot (up to 13 units) belonging to the short entry that follows.
    void Long(std::uint32_t cluster, int index, const std::u16string& name, const char* short11);
    std::vector<std::uint8_t>& Bytes() { return bytes_; }
    const std::filesystem::path& Write();

  private:
    std::filesystem::path image_;
    std::vector<std::uint8_t> bytes_;
    FatGeometry geometry_;
};

}  // namespace tarnwick::test
