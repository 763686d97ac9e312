// One inode as the ext2/3/4 parser sees it: its name from the directory entry
// that points to it, and first-child/next-sibling links into the folder tree.
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick {

struct Ext2Entry {
    // Name bytes as stored in the directory entry (ext volumes store bytes,
    // normally UTF-8); empty until a directory entry names the inode.
    std::string name;
    // Inode number - 1: the inode's position over all inode tables.
    std::uint32_t entryKey = 0;
    // entryKey of the containing folder; -1 for none.
    std::int32_t parentKey = -1;
    std::uint16_t mode = 0;
    std::uint64_t size = 0;
    // Block of the inode table of the inode's group, and the inode's slot in it.
    std::uint64_t tableBlock = 0;
    std::uint32_t indexInGroup = 0;
    // entryKey of the first child (-1 for none) and of the next sibling (a
    // value below 1 ends the chain).
    std::int32_t firstChild = -1;
    std::int32_t nextSibling = -1;
};

// The key of the synthetic "ROOT" record. Entries of the root directory carry
// the root's raw inode number (2) as their parent, so they hang under it.
inline constexpr std::uint32_t kExt2RootKey = 2;

}  // namespace tarnwick
