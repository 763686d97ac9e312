// The FAT of a volume, read in blocks as the walk needs them and kept in a
// bounded cache, so a chain costs no disk read per cluster and a large volume
// no memory the size of its FAT. Where the first copy cannot be read, or holds
// at a cluster what no sound FAT holds, the second copy answers.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "disk/VolumeView.h"
#include "fs/fat/FatBootSector.h"

namespace tarnwick {

class FatTable {
  public:
    // The copies the geometry names (the second only with two FATs).
    void Setup(const VolumeView& volume, const FatGeometry& geometry);
    // Takes a second copy at `offset` (volume bytes); 0 for none.
    void SetSecondCopy(std::uint64_t offset);

    // The entry of `cluster` (12, 16 or 28 bits); 0 for a cluster outside the FAT.
    std::uint32_t Entry(std::uint32_t cluster);
    // A cluster number a chain may continue with.
    bool IsDataCluster(std::uint32_t value) const {
        return value >= 2 && value < static_cast<std::uint64_t>(clusterCount_) + 2;
    }
    // The next cluster of a chain, or 0 when the chain ends (end mark, free,
    // bad or out-of-range entry).
    std::uint32_t Next(std::uint32_t cluster);
    // The cluster belongs to a chain, or is marked bad or reserved: it is not
    // free for a deleted file's contents.
    bool InUse(std::uint32_t cluster) { return Entry(cluster) != 0; }
    // One past the last data cluster.
    std::uint32_t EndCluster() const { return clusterCount_ + 2; }
    // Entries the second copy answered for (damage seen in the first).
    std::uint64_t SecondCopyAnswers() const { return secondAnswers_; }

  private:
    static constexpr std::uint32_t kBlockBytes = 64 * 1024;
    static constexpr std::size_t kMaxBlocks = 256;  // 16 MiB at most

    struct Block {
        std::vector<std::uint8_t> bytes;
        bool readable = true;
    };
    // The raw entry of `cluster` in the copy at `start`; false when its bytes
    // could not be read.
    bool RawEntry(std::uint64_t start, std::uint32_t cluster, std::uint32_t& value);
    const Block& BlockAt(std::uint64_t start, std::uint64_t block);
    void ForgetBlocks();
    // A value a sound FAT can hold for a data cluster: free, a cluster of the
    // volume, bad, or an end mark.
    bool Plausible(std::uint32_t value) const;

    VolumeView volume_;
    FatType type_ = FatType::Fat16;
    std::uint64_t fatStart_ = 0;
    std::uint64_t secondStart_ = 0;
    std::uint64_t fatBytes_ = 0;
    std::uint32_t clusterCount_ = 0;
    // Keyed by the copy's start and the block number.
    std::unordered_map<std::uint64_t, Block> blocks_;
    // The last block met in each copy: a free cluster is looked up in both.
    std::uint64_t lastKey_[2] = {~0ull, ~0ull};
    const Block* last_[2] = {nullptr, nullptr};
    std::uint64_t secondAnswers_ = 0;
};

}  // namespace tarnwick
