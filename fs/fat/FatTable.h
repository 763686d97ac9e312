// The first FAT of a volume, read in blocks as the walk needs them and kept
// in a bounded cache, so a chain costs no disk read per cluster and a large
// volume no memory the size of its FAT.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "disk/VolumeView.h"
#include "fs/fat/FatBootSector.h"

namespace tarnwick {

class FatTable {
  public:
    void Setup(const VolumeView& volume, const FatGeometry& geometry);

    // The entry of `cluster` (12, 16 or 28 bits); 0 for a cluster outside the FAT.
    std::uint32_t Entry(std::uint32_t cluster);
    // A cluster number a chain may continue with.
    bool IsDataCluster(std::uint32_t value) const {
        return value >= 2 && value < static_cast<std::uint64_t>(clusterCount_) + 2;
    }
    // The next cluster of a chain, or 0 when the chain ends (end mark, free,
    // bad or out-of-range entry).
    std::uint32_t Next(std::uint32_t cluster);

  private:
    static constexpr std::uint32_t kBlockBytes = 64 * 1024;
    static constexpr std::size_t kMaxBlocks = 256;  // 16 MiB at most

    std::uint8_t ByteAt(std::uint64_t offset);

    VolumeView volume_;
    FatType type_ = FatType::Fat16;
    std::uint64_t fatStart_ = 0;
    std::uint64_t fatBytes_ = 0;
    std::uint32_t clusterCount_ = 0;
    std::unordered_map<std::uint64_t, std::vector<std::uint8_t>> blocks_;
    std::uint64_t lastBlock_ = ~0ull;
    const std::uint8_t* last_ = nullptr;
};

}  // namespace tarnwick
