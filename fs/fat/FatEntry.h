// One FAT12/16 or FAT32 directory entry as a parser found it, and the entry
// list's conventions: index 0 "DUMMY ENTRY" stands for the root, children are
// linked first-child/next-sibling by index.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnwick {

inline constexpr std::int32_t kNoLink = -1;

// Why an entry counts as deleted.
enum class DeletedBy : std::uint8_t {
    None,
    Flag,        // its slot is marked deleted (0xE5)
    Folder,      // it lies inside a deleted folder
    FreeChain,   // marked live, but the FAT calls its first cluster free
    ShortChain,  // marked live, but its chain ends before its size
};
inline constexpr const char16_t* kDummyEntryName = u"DUMMY ENTRY";

struct FatEntry {
    // Copied from the 32-byte short entry.
    std::uint8_t attributes = 0;
    std::uint8_t createTimeTenth = 0;
    std::uint16_t createTime = 0;
    std::uint16_t createDate = 0;
    std::uint16_t accessDate = 0;
    std::uint16_t firstClusterHigh = 0;
    std::uint16_t writeTime = 0;
    std::uint16_t writeDate = 0;
    std::uint16_t firstClusterLow = 0;
    std::uint32_t fileSize = 0;
    // The parser's own.
    std::uint8_t deleted = 0;
    DeletedBy deletedBy = DeletedBy::None;
    std::u16string name;
    std::uint32_t parentIndex = 0;
    std::uint32_t selfIndex = 0;
    std::int32_t firstChild = kNoLink;
    std::int32_t nextSibling = kNoLink;

    std::uint32_t FirstCluster() const {
        return (static_cast<std::uint32_t>(firstClusterHigh) << 16) | firstClusterLow;
    }
};

// Copies the fields of a 32-byte short directory entry.
void CopyShortEntryFields(const std::uint8_t* slot, FatEntry& entry);

// A directory: the directory bit without the volume-label bit. Folders are
// recognised by that bit whatever the other bits (read-only, hidden, system,
// archive) say, so no folder is extracted as a file and its contents lost.
inline bool IsFatFolder(std::uint8_t attributes) {
    return attributes != 0x0F && (attributes & 0x10) && !(attributes & 0x08);
}
// A volume label (never a file or folder of the tree).
inline bool IsFatVolumeLabel(std::uint8_t attributes) {
    return attributes != 0x0F && (attributes & 0x08) && !(attributes & 0x10);
}

// Links children to parents in list order. Only parents earlier in the list
// are linked (the walk appends a folder before its contents), so the links can
// never form a cycle.
void LinkTree(std::vector<FatEntry>& entries);

}  // namespace tarnwick
