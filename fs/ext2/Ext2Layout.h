// The ext2/3/4 on-disk layout the parser needs: superblock geometry and
// features, group descriptors and their placement, inode fields. Everything is
// read field by field from bytes.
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
    std::uint32_t firstDataBlock = 0;
    // The first inode files may use; those below are reserved (the root is 2).
    std::uint32_t firstInode = 11;
    // Blocks per allocation cluster (bigalloc; 1 otherwise): block bitmaps
    // have one bit per cluster.
    std::uint32_t clusterRatio = 1;
    // Directory entries carry a file type (incompatible feature 0x0002).
    bool fileTypeFeature = false;
    // Group descriptors carry checksums, so their "inode table not
    // initialised" flag and unused-inode count can be trusted.
    bool groupChecksums = false;
    // Directory blocks end in a 12-byte checksum record.
    bool metadataChecksums = false;
    // Descriptor blocks of meta groups from this one on lie in their meta
    // group's first groups instead of after the superblock.
    bool metaBg = false;
    std::uint32_t firstMetaBg = 0;
    // Superblock backups: in every group, in groups 0, 1 and powers of 3, 5
    // and 7 (sparse_super), or only in the two groups named (sparse_super2).
    bool sparseSuper = false;
    bool sparseSuper2 = false;
    std::uint32_t backupGroups[2] = {0, 0};
    bool inlineData = false;
    bool extentsFeature = false;
    // The journal inode (has_journal), 0 without an internal journal.
    std::uint32_t journalInode = 0;

    std::uint64_t BytesPerGroup() const {
        return static_cast<std::uint64_t>(blocksPerGroup) * blockSize;
    }
    std::uint32_t DescriptorsPerBlock() const { return blockSize / descriptorSize; }
    std::uint32_t InodeTableBlocks() const {
        return static_cast<std::uint32_t>(
            (static_cast<std::uint64_t>(inodesPerGroup) * inodeSize + blockSize - 1) / blockSize);
    }
};

// Reads the geometry from a 1024-byte superblock found at `offset`. Returns
// nullopt unless the magic is 0xEF53, the block size is below 9216 bytes and
// the group geometry is usable (a damaged copy is passed over so that a backup
// can be found).
std::optional<Ext2Geometry> ParseSuperblock(const std::uint8_t* superblock, std::int64_t offset);

// Whether group `group` holds a superblock backup (and descriptor copies).
bool GroupHasSuperblock(const Ext2Geometry& geo, std::uint64_t group);

// The block holding descriptor block `index` (descriptors of groups
// index * DescriptorsPerBlock() onwards), for the superblock found in `geo`.
std::uint64_t DescriptorBlockLocation(const Ext2Geometry& geo, std::uint64_t index);

// One group descriptor's values.
struct Ext2GroupDescriptor {
    std::uint64_t blockBitmap = 0;
    std::uint64_t inodeBitmap = 0;
    std::uint64_t inodeTableBlock = 0;
    // Inodes at the start of the table that hold data; the rest were never
    // initialised (all of them unless checksummed descriptors say otherwise).
    std::uint32_t usedInodes = 0;
    // The block bitmap was never initialised: nothing was ever allocated in
    // the group but its own metadata.
    bool blockBitmapUninit = false;
};
Ext2GroupDescriptor ParseGroupDescriptor(const std::uint8_t* descriptor, const Ext2Geometry& geo);

// Inode fields.
namespace ext2inode {
inline constexpr std::uint32_t kEncryptFlag = 0x800;
inline constexpr std::uint32_t kIndexFlag = 0x1000;
inline constexpr std::uint32_t kExtentsFlag = 0x80000;
inline constexpr std::uint32_t kEaInodeFlag = 0x200000;
inline constexpr std::uint32_t kInlineDataFlag = 0x10000000;
inline constexpr std::uint32_t kCasefoldFlag = 0x40000000;
inline constexpr int kBlockMapOffset = 40;
inline constexpr int kBlockMapBytes = 60;

inline constexpr std::uint16_t kTypeMask = 0xF000;
inline constexpr std::uint16_t kFifo = 0x1000;
inline constexpr std::uint16_t kCharDevice = 0x2000;
inline constexpr std::uint16_t kDirectory = 0x4000;
inline constexpr std::uint16_t kBlockDevice = 0x6000;
inline constexpr std::uint16_t kRegular = 0x8000;
inline constexpr std::uint16_t kSymlink = 0xA000;
inline constexpr std::uint16_t kSocket = 0xC000;

std::uint16_t Mode(const std::uint8_t* inode);
std::uint64_t Size(const std::uint8_t* inode);
std::uint32_t Flags(const std::uint8_t* inode);
std::uint16_t LinksCount(const std::uint8_t* inode);
std::uint32_t DeletionTime(const std::uint8_t* inode);
std::uint32_t FirstBlockPointer(const std::uint8_t* inode);
// The extended-attribute block (i_file_acl), 48 bits.
std::uint64_t AttributeBlock(const std::uint8_t* inode);
// Whether the block map area names any data: a block pointer, an extent
// entry, inline data.
bool HasDataMap(const std::uint8_t* inode);
// The mode type (0x1000..0xC000) a directory entry's file type stands for;
// 0 for unknown.
std::uint16_t TypeOfEntry(std::uint8_t fileType);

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
