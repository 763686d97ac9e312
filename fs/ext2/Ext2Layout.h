// The ext2/3/4 on-disk layout the parser needs: superblock geometry, group
// descriptor and inode fields. Everything is read field by field from bytes.
#pragma once

#include <cstdint>
#include <optional>

namespace tarnwick {

struct Ext2Geometry {
    std::int64_t superblockOffset = 0;
    std::uint32_t blockSize = 0;
    std::uint64_t blockCount = 0;
    std::uint32_t inodeCount = 0;
    std::uint32_t freeInodes = 0;
    std::uint32_t blocksPerGroup = 0;
    std::uint32_t inodesPerGroup = 0;
    std::uint32_t inodeSize = 0;
    std::uint32_t groupCount = 0;
    std::uint32_t descriptorSize = 32;
    // Directory entries carry a file type (incompatible feature 0x0002).
    bool fileTypeFeature = false;
    // Group descriptors carry checksums, so their "inode table not
    // initialised" flag and unused-inode count can be trusted.
    bool groupChecksums = false;

    std::uint64_t BytesPerGroup() const {
        return static_cast<std::uint64_t>(blocksPerGroup) * blockSize;
    }
};

// Reads the geometry from a 1024-byte superblock found at `offset`. Returns
// nullopt unless the magic is 0xEF53, the block size is below 9216 bytes and
// the group geometry is usable (a damaged copy is passed over so that a backup
// can be found).
std::optional<Ext2Geometry> ParseSuperblock(const std::uint8_t* superblock, std::int64_t offset);

// One group descriptor's values.
struct Ext2GroupDescriptor {
    std::uint64_t inodeTableBlock = 0;
    // Inodes at the start of the table that hold data; the rest were never
    // initialised (all of them unless checksummed descriptors say otherwise).
    std::uint32_t usedInodes = 0;
};
Ext2GroupDescriptor ParseGroupDescriptor(const std::uint8_t* descriptor, const Ext2Geometry& geo);

// Inode fields.
namespace ext2inode {
inline constexpr std::uint32_t kExtentsFlag = 0x80000;
inline constexpr std::uint32_t kInlineDataFlag = 0x10000000;
inline constexpr int kBlockMapOffset = 40;
inline constexpr int kBlockMapBytes = 60;

std::uint16_t Mode(const std::uint8_t* inode);
std::uint64_t Size(const std::uint8_t* inode);
std::uint32_t Flags(const std::uint8_t* inode);
std::uint16_t LinksCount(const std::uint8_t* inode);
std::uint32_t FirstBlockPointer(const std::uint8_t* inode);

// A time stamp as recorded: seconds since 1970 UTC and nanoseconds, with the
// extra epoch bits and nanoseconds of large inodes where the inode has them.
struct InodeTime {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
};
enum class TimeField { Access, Change, Modification };
InodeTime Time(const std::uint8_t* inode, std::uint32_t inodeSize, TimeField field);
}  // namespace ext2inode

}  // namespace tarnwick
