// Directory records of ext2/3/4: the chain of live records a directory block
// (or an inline folder) holds, and the removed records that stay in the space
// a record's length hides after its name. Removing an entry adds its length
// to the record before it, so its bytes remain until a new name is written
// over them; candidates found there are checked field by field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tarnwick {

struct Ext2DirRecord {
    std::uint32_t inode = 0;
    std::uint8_t fileType = 0;  // 0 without the file-type feature
    const char* name = nullptr;
    std::size_t nameLength = 0;
    // Found in a record's hidden space: a removed entry.
    bool removed = false;

    bool IsDot() const { return nameLength == 1 && name[0] == '.'; }
    bool IsDotDot() const { return nameLength == 2 && name[0] == '.' && name[1] == '.'; }
};

struct Ext2DirRules {
    bool fileTypeFeature = true;
    // Highest inode number a record may name.
    std::uint64_t inodeLimit = 0;
    // Also look for removed records in hidden space.
    bool removed = true;
    // The space after ".." holds the index root (the first block of an
    // indexed folder), not removed records.
    bool indexRoot = false;
};

// Calls `visit` for every live record of the chain, in order, and, when the
// rules ask for it, for every removed record found in hidden space. A chain
// that breaks (a length that lies) ends the live records; what follows is
// searched as hidden space.
void WalkDirectoryRecords(const std::uint8_t* bytes, std::size_t size, const Ext2DirRules& rules,
                          const std::function<void(const Ext2DirRecord&)>& visit);

// Whether `bytes` is a well-formed directory block: a chain of records that
// ends exactly at the block's end (an index node counts as none).
bool LooksLikeDirectoryBlock(const std::uint8_t* bytes, std::size_t size,
                             const Ext2DirRules& rules);

}  // namespace tarnwick
