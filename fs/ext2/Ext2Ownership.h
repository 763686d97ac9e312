// Which blocks belong to live files now: the block bitmaps say which are in
// use, and a walk of the live inodes' maps says whose they are. A deleted
// file's blocks that are in use and owned by a live file (or by the file
// system's own tables) are overwritten; blocks the bitmaps mark in use that no
// live file owns (a crash before the deletion was finished) are not.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "disk/VolumeView.h"
#include "fs/ext2/Ext2Layout.h"

namespace tarnwick {

class Ext2Ownership {
  public:
    Ext2Ownership(const VolumeView& volume, const Ext2Geometry& geometry,
                  const std::vector<Ext2GroupDescriptor>& descriptors);

    // How many blocks of [start, start + count) the block bitmaps mark in use.
    std::uint64_t UsedBlocks(std::uint64_t start, std::uint64_t count);

    // A run of a deleted file with blocks in use: whose they are is asked of
    // the live files. Then Seal(), then Own() for every live run, then Finish().
    void Contest(std::uint64_t start, std::uint64_t count);
    void Seal();
    bool HasContested() const { return !contested_.empty(); }
    void Own(std::uint64_t start, std::uint64_t count);
    void Finish();

    // How many blocks of [start, start + count) live files or the file
    // system's tables own now.
    std::uint64_t OwnedBlocks(std::uint64_t start, std::uint64_t count) const;
    // The owned pieces of [start, start + count), in order, as [first, end).
    std::vector<std::pair<std::uint64_t, std::uint64_t>> OwnedWithin(std::uint64_t start,
                                                                     std::uint64_t count) const;

  private:
    using Range = std::pair<std::uint64_t, std::uint64_t>;  // [first, end)
    static void Merge(std::vector<Range>& ranges);
    const std::vector<std::uint8_t>* Bitmap(std::uint64_t group);

    VolumeView volume_;
    Ext2Geometry geo_;
    const std::vector<Ext2GroupDescriptor>& descriptors_;
    std::unordered_map<std::uint64_t, std::vector<std::uint8_t>> bitmaps_;
    std::vector<Range> contested_;
    std::vector<Range> owned_;
};

}  // namespace tarnwick
