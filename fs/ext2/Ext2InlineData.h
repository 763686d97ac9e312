// Inline data (ext4 inline_data): a small file's, folder's or link's bytes
// kept in the inode itself — the 60 bytes of the block map area, continued by
// the value of the "system.data" extended attribute in the inode's own
// attribute area.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick {

struct Ext2InlineTail {
    // The attribute was found and its value lies inside the inode.
    bool found = false;
    // The attribute exists but keeps its value elsewhere (an attribute inode),
    // which this reader does not follow.
    bool elsewhere = false;
    std::size_t offset = 0;  // of the value, from the inode's first byte
    std::size_t size = 0;
};

// Finds "system.data" among the attributes stored after the inode's extra
// fields; every offset is checked against `inodeSize`.
Ext2InlineTail FindInlineTail(const std::uint8_t* inode, std::uint32_t inodeSize);

}  // namespace tarnwick
