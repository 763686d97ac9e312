/*
 * Walks the extended-attribute entries stored in the inode after its extra fields, looking for the
 * "system.data" entry. It reports where that entry's value lies inside the inode, or that the
 * value is kept elsewhere.
 */
#include "fs/ext2/Ext2InlineData.h"

#include <cstring>

#include "core/Bytes.h"

namespace tarnwick {

namespace {
constexpr std::uint32_t kGoodOldInodeSize = 128;
constexpr std::uint32_t kAttributeMagic = 0xEA020000;
constexpr std::uint8_t kSystemIndex = 7;
constexpr std::size_t kEntryHeader = 16;
}  // namespace

Ext2InlineTail FindInlineTail(const std::uint8_t* inode, std::uint32_t inodeSize) {
    Ext2InlineTail out;
    // An inode of 130 bytes or fewer has no attribute area after its extra-size field.
    if (inodeSize <= kGoodOldInodeSize + 2) return out;
    // The attribute area starts after the 128 base bytes plus the extra size they record, and
    // opens with a 4-byte magic.
    std::size_t start = kGoodOldInodeSize + Le16(inode + kGoodOldInodeSize);
    if (start + 4 > inodeSize || Le32(inode + start) != kAttributeMagic) return out;
    const std::size_t first = start + 4;  // value offsets count from here
    std::size_t at = first;
    while (at + kEntryHeader <= inodeSize && Le32(inode + at) != 0) {
        const std::uint8_t* e = inode + at;
        std::size_t nameLength = e[0];
        // Each entry is the 16-byte header plus the name, rounded up to 4 bytes; a 5-byte name
        // takes 24 bytes.
        std::size_t entryBytes = (kEntryHeader + nameLength + 3) & ~std::size_t{3};
        if (at + kEntryHeader + nameLength > inodeSize) break;
        if (e[1] == kSystemIndex && nameLength == 4 &&
            std::memcmp(e + kEntryHeader, "data", 4) == 0) {
            std::size_t size = Le32(e + 8);
            // A nonzero value-inode field means the value is stored outside this inode.
            if (Le32(e + 4) != 0) {
                out.elsewhere = true;
                return out;
            }
            std::size_t offset = first + Le16(e + 2);
            // Checks that the value fits inside the inode without computing offset + size, which
            // could overflow.
            if (size > inodeSize || offset > inodeSize - size) return out;
            out.found = true;
            out.offset = offset;
            out.size = size;
            return out;
        }
        at += entryBytes;
    }
    return out;
}

}  // namespace tarnwick
