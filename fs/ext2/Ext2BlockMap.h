// Where an inode's data lies: the block pointers of ext2/3 (direct, single-,
// double- and triple-indirect) and the extent trees of ext4 (index levels of
// any depth, 48-bit block numbers, uninitialised extents), delivered as runs
// in logical order. Damaged maps yield fewer runs, never unbounded work.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "disk/VolumeView.h"
#include "fs/ext2/Ext2Layout.h"

namespace tarnwick {

struct Ext2DataRun {
    std::uint64_t logicalBlock = 0;
    std::uint64_t physicalBlock = 0;
    std::uint64_t blockCount = 0;
    // An uninitialised extent (or one outside the volume): reads as zeros.
    bool zeros = false;
};

// Reads map block `block` into `into` (one block); false when it cannot be had.
using Ext2MapBlockSource =
    std::function<bool(std::uint64_t block, std::vector<std::uint8_t>& into)>;

class Ext2BlockMap {
  public:
    Ext2BlockMap(const VolumeView& volume, const Ext2Geometry& geometry);

    // Where map blocks (indirect blocks, extent tree nodes) come from: the
    // volume unless a source is given (a deleted file's earlier copies).
    void SetMapBlockSource(Ext2MapBlockSource source) { source_ = std::move(source); }
    // Told of every map block read, with its block number.
    void SetMapBlockVisitor(std::function<void(std::uint64_t)> visitor) {
        mapVisitor_ = std::move(visitor);
    }
    // Some map block of the last walk could not be read.
    bool MapReadFailed() const { return mapReadFailed_; }

    // Calls `visit` for each run of `inode` that starts below `logicalLimit`
    // blocks (runs are cut at the limit), in logical order; holes are the gaps
    // between runs. `visit` returns false to stop early.
    void ForEachRun(const std::uint8_t* inode, std::uint64_t logicalLimit,
                    const std::function<bool(const Ext2DataRun&)>& visit);

  private:
    bool WalkPointers(const std::uint8_t* inode);
    bool WalkIndirect(std::uint32_t rootBlock, int depth, std::uint64_t logicalStart);
    bool WalkExtents(const std::uint8_t* inode);
    bool Add(std::uint64_t logical, std::uint64_t physical, std::uint64_t count, bool zeros);
    bool Flush();
    bool ReadMapBlock(std::uint64_t block, std::vector<std::uint8_t>& into);

    VolumeView volume_;
    Ext2Geometry geo_;
    std::uint64_t limit_ = 0;
    // Map blocks (indirect blocks, extent nodes) still allowed to be read for
    // the current inode: a real file needs fewer than it has data blocks.
    std::uint64_t budget_ = 0;
    std::uint64_t nextLogical_ = 0;
    const std::function<bool(const Ext2DataRun&)>* visit_ = nullptr;
    Ext2DataRun pending_;
    bool havePending_ = false;
    std::vector<std::vector<std::uint8_t>> levels_;
    Ext2MapBlockSource source_;
    std::function<void(std::uint64_t)> mapVisitor_;
    bool mapReadFailed_ = false;
};

}  // namespace tarnwick
