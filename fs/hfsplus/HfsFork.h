// A fork's extents as a map from the fork's own byte positions to volume byte
// positions. The catalog and extents-overflow files are read through it, since
// nothing on disk promises that they lie in one piece.
#pragma once

#include <cstdint>
#include <vector>

#include "disk/VolumeView.h"
#include "fs/hfsplus/HfsRecord.h"

namespace tarnwick {

class HfsFork {
  public:
    HfsFork() = default;
    HfsFork(std::uint64_t blockSize, std::uint64_t volumeBlocks)
        : blockSize_(blockSize), volumeBlocks_(volumeBlocks) {}

    // Appends an extent; the part beyond the volume's last block is dropped so
    // that a lying count cannot send the reader far past the medium.
    void AddExtent(std::uint32_t startBlock, std::uint32_t blockCount);
    // Reads the eight descriptors of a fork data record (start, count pairs).
    void AddDescriptors(const std::uint8_t* descriptors);

    std::uint64_t Blocks() const { return blocks_; }
    std::uint64_t Bytes() const { return blocks_ * blockSize_; }
    bool Empty() const { return runs_.empty(); }

    // The volume byte position of fork byte `forkOffset`, or -1 outside the fork.
    std::int64_t VolumeOffset(std::uint64_t forkOffset) const;

    // Reads `count` bytes from fork byte `forkOffset`, piece by piece across
    // extents. Bytes outside the fork arrive as zeros. True when all were read.
    bool Read(const VolumeView& volume, std::uint64_t forkOffset, std::uint8_t* out,
              std::uint64_t count) const;

  private:
    struct Run {
        std::uint64_t forkBlock;  // first fork block of the run
        std::uint64_t startBlock;
        std::uint64_t blockCount;
    };
    std::uint64_t blockSize_ = 0;
    std::uint64_t volumeBlocks_ = 0;
    std::uint64_t blocks_ = 0;
    std::vector<Run> runs_;
};

}  // namespace tarnwick
