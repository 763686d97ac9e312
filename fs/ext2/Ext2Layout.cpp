/*
 * Turns raw ext2/3/4 metadata bytes into values: ParseSuperblock builds an Ext2Geometry from one
 * superblock and refuses a copy whose sizes or group counts do not fit together.
 * GroupHasSuperblock, DescriptorBlockLocation and ParseGroupDescriptor take that geometry to find
 * backup groups and descriptor blocks and to read each descriptor. The ext2inode helpers read
 * single little-endian fields at fixed offsets of an inode's bytes. Nothing is cached, so a caller
 * parses the superblock first and passes the resulting geometry to everything else.
 */
#include "fs/ext2/Ext2Layout.h"

#include "core/Bytes.h"

namespace tarnwick {

namespace {
constexpr std::uint16_t kMagic = 0xEF53;
constexpr std::uint32_t kCompatHasJournal = 0x0004;
constexpr std::uint32_t kCompatSparseSuper2 = 0x0200;
constexpr std::uint32_t kIncompatFileType = 0x0002;
constexpr std::uint32_t kIncompatJournalDevice = 0x0008;
constexpr std::uint32_t kIncompatMetaBg = 0x0010;
constexpr std::uint32_t kIncompatExtents = 0x0040;
constexpr std::uint32_t kIncompat64Bit = 0x0080;
constexpr std::uint32_t kIncompatInlineData = 0x8000;
constexpr std::uint32_t kRoCompatSparseSuper = 0x0001;
constexpr std::uint32_t kRoCompatGdtChecksum = 0x0010;
constexpr std::uint32_t kRoCompatBigalloc = 0x0200;
constexpr std::uint32_t kRoCompatMetadataChecksum = 0x0400;
constexpr std::uint16_t kGroupInodeUninit = 0x0001;
constexpr std::uint16_t kGroupBlockUninit = 0x0002;
// Clusters of more than 2^16 blocks do not occur (the kernel allows 2^16 at most).
constexpr std::uint32_t kMaxClusterShift = 16;

// Subtracting 1 clears the lowest set bit, so the AND is zero only when one bit is set: 64 & 63 is
// 0, while 96 & 95 is 64.
bool IsPowerOfTwo(std::uint32_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

// Multiplies up from base until the product reaches or passes value, so only base^k with k >= 1
// matches: for base 5, 25 gives 5 then 25 (true), 15 gives 5 then 25 (false), and 1 is never a
// match.
bool IsPowerOf(std::uint64_t value, std::uint64_t base) {
    std::uint64_t p = base;
    while (p < value) p *= base;
    return p == value;
}
}  // namespace

std::optional<Ext2Geometry> ParseSuperblock(const std::uint8_t* sb, std::int64_t offset) {
    if (Le16(sb + 56) != kMagic) return std::nullopt;
    std::uint32_t logBlockSize = Le32(sb + 24);
    // Block sizes of 9216 bytes or more are refused (and the shift stays defined).
    if (logBlockSize > 3) return std::nullopt;
    Ext2Geometry geo;
    geo.superblockOffset = offset;
    // Values 0 to 3 give 1024, 2048, 4096 or 8192 bytes.
    geo.blockSize = 1024u << logBlockSize;
    geo.inodeCount = Le32(sb + 0);
    geo.freeInodes = Le32(sb + 16);
    geo.firstDataBlock = Le32(sb + 20);
    geo.blocksPerGroup = Le32(sb + 32);
    geo.inodesPerGroup = Le32(sb + 40);
    std::uint32_t compat = Le32(sb + 92);
    std::uint32_t incompat = Le32(sb + 96);
    std::uint32_t roCompat = Le32(sb + 100);
    geo.fileTypeFeature = (incompat & kIncompatFileType) != 0;
    // Either the older descriptor-checksum feature or full metadata checksums makes the
    // descriptors' flags and unused counts usable.
    geo.groupChecksums = (roCompat & (kRoCompatGdtChecksum | kRoCompatMetadataChecksum)) != 0;
    geo.metadataChecksums = (roCompat & kRoCompatMetadataChecksum) != 0;
    geo.metaBg = (incompat & kIncompatMetaBg) != 0;
    geo.firstMetaBg = Le32(sb + 0x104);
    geo.sparseSuper = (roCompat & kRoCompatSparseSuper) != 0;
    geo.sparseSuper2 = (compat & kCompatSparseSuper2) != 0;
    geo.backupGroups[0] = Le32(sb + 0x24C);
    geo.backupGroups[1] = Le32(sb + 0x250);
    geo.inlineData = (incompat & kIncompatInlineData) != 0;
    geo.extentsFeature = (incompat & kIncompatExtents) != 0;
    // Only an internal journal has an inode here; a journal kept on a separate device leaves
    // journalInode at 0.
    if ((compat & kCompatHasJournal) && !(incompat & kIncompatJournalDevice))
        geo.journalInode = Le32(sb + 0xE0);
    geo.blockCount = Le32(sb + 4);
    // On 64-bit volumes the block count gains a high half. A descriptor size is taken only if it
    // is at least 64, a power of two and no larger than a block; otherwise the default of 32 bytes
    // stays.
    if (incompat & kIncompat64Bit) {
        geo.blockCount |= static_cast<std::uint64_t>(Le32(sb + 0x150)) << 32;
        std::uint16_t descSize = Le16(sb + 0xFE);
        if (descSize >= 64 && IsPowerOfTwo(descSize) && descSize <= geo.blockSize)
            geo.descriptorSize = descSize;
    }
    // Revision 0 volumes have fixed 128-byte inodes and leave the field 0.
    geo.inodeSize = Le32(sb + 76) == 0 ? 128 : Le16(sb + 88);
    // The first usable inode is read only from non-zero-revision superblocks, and only when above
    // 2; otherwise the default of 11 stays.
    if (Le32(sb + 76) != 0 && Le32(sb + 84) > 2) geo.firstInode = Le32(sb + 84);

    // A bitmap block covers 8 * block size clusters or inodes per group; a
    // cluster is one block unless the volume allocates in clusters (bigalloc).
    const std::uint32_t bitmapBits = geo.blockSize * 8;
    std::uint32_t unitsPerGroup = geo.blocksPerGroup;
    // With bigalloc, bitmap bits count clusters: 4 KiB blocks (log 2) and 64 KiB clusters (log 6)
    // give a ratio of 16, and clusters per group times 16 must equal blocks per group.
    if (roCompat & kRoCompatBigalloc) {
        std::uint32_t logCluster = Le32(sb + 28);
        if (logCluster < logBlockSize || logCluster - logBlockSize > kMaxClusterShift)
            return std::nullopt;
        geo.clusterRatio = 1u << (logCluster - logBlockSize);
        unitsPerGroup = Le32(sb + 36);
        if (static_cast<std::uint64_t>(unitsPerGroup) * geo.clusterRatio != geo.blocksPerGroup)
            return std::nullopt;
    }
    // One bitmap block has blockSize * 8 bits, for example 32768 with 4 KiB blocks, so a group
    // cannot hold more units or inodes than that.
    if (unitsPerGroup == 0 || unitsPerGroup > bitmapBits) return std::nullopt;
    if (geo.inodesPerGroup == 0 || geo.inodesPerGroup > bitmapBits) return std::nullopt;
    if (geo.inodeSize < 128 || geo.inodeSize > geo.blockSize || !IsPowerOfTwo(geo.inodeSize))
        return std::nullopt;
    if (geo.blockCount == 0 || geo.inodeCount == 0) return std::nullopt;

    // The group count is worked out from blocks and from inodes, each rounded up, and the smaller
    // is kept. For example, 100000 blocks at 32768 per group give 4, and 25000 inodes at 8192 per
    // group give 4.
    if (geo.firstDataBlock >= geo.blockCount) return std::nullopt;
    std::uint64_t byBlocks =
        (geo.blockCount - geo.firstDataBlock + geo.blocksPerGroup - 1) / geo.blocksPerGroup;
    std::uint64_t byInodes =
        (static_cast<std::uint64_t>(geo.inodeCount) + geo.inodesPerGroup - 1) / geo.inodesPerGroup;
    std::uint64_t groups = byBlocks < byInodes ? byBlocks : byInodes;
    if (groups == 0 || groups > 0xFFFFFFFFull) return std::nullopt;
    geo.groupCount = static_cast<std::uint32_t>(groups);
    return geo;
}

// Checked in order: group 0 always has one; sparse_super2 allows only the two named groups;
// without sparse_super every group has one; otherwise group 1 and odd powers of 3, 5 or 7 do, so 9
// and 25 have one but 15 does not.
bool GroupHasSuperblock(const Ext2Geometry& geo, std::uint64_t group) {
    if (group == 0) return true;
    if (geo.sparseSuper2) return group == geo.backupGroups[0] || group == geo.backupGroups[1];
    if (group == 1 || !geo.sparseSuper) return true;
    // Powers of 3, 5 and 7 are odd, so an even group other than 0 never has a backup.
    if (!(group & 1)) return false;
    return IsPowerOf(group, 3) || IsPowerOf(group, 5) || IsPowerOf(group, 7);
}

std::uint64_t DescriptorBlockLocation(const Ext2Geometry& geo, std::uint64_t index) {
    // Descriptors follow the block holding the superblock that was found. With 1 KiB blocks and
    // the primary at byte 1024, that is block 1, so descriptor block 0 is block 2. With 4 KiB
    // blocks it is block 0, so descriptor block 0 is block 1.
    const std::uint64_t superblockBlock =
        static_cast<std::uint64_t>(geo.superblockOffset) / geo.blockSize;
    if (!geo.metaBg || index < geo.firstMetaBg) return superblockBlock + 1 + index;
    // A meta group's descriptors lie in its first group, after that group's
    // superblock backup if it has one.
    std::uint64_t group = index * geo.DescriptorsPerBlock();
    std::uint64_t block = geo.firstDataBlock + group * geo.blocksPerGroup;
    if (GroupHasSuperblock(geo, group)) ++block;
    // With 1 KiB blocks in clusters, group 0 starts at block 0 but its
    // superblock sits in block 1.
    if (index == 0 && geo.blockSize == 1024 && geo.clusterRatio > 1) ++block;
    return block;
}

// 32-byte descriptors give 32-bit block numbers and a 16-bit unused-inode count. A descriptor size
// of 64 or more adds the high halves.
Ext2GroupDescriptor ParseGroupDescriptor(const std::uint8_t* d, const Ext2Geometry& geo) {
    Ext2GroupDescriptor out;
    out.blockBitmap = Le32(d + 0);
    out.inodeBitmap = Le32(d + 4);
    out.inodeTableBlock = Le32(d + 8);
    std::uint32_t unused = Le16(d + 0x1C);
    if (geo.descriptorSize >= 64) {
        out.blockBitmap |= static_cast<std::uint64_t>(Le32(d + 0x20)) << 32;
        out.inodeBitmap |= static_cast<std::uint64_t>(Le32(d + 0x24)) << 32;
        out.inodeTableBlock |= static_cast<std::uint64_t>(Le32(d + 0x28)) << 32;
        unused |= static_cast<std::uint32_t>(Le16(d + 0x32)) << 16;
    }
    // The whole group counts as used unless checksummed descriptors narrow it. An unused count
    // larger than the group is ignored, and 8192 inodes with 8000 unused leave 192.
    out.usedInodes = geo.inodesPerGroup;
    if (geo.groupChecksums) {
        std::uint16_t flags = Le16(d + 0x12);
        out.blockBitmapUninit = (flags & kGroupBlockUninit) != 0;
        // mke2fs leaves these tables uninitialised: whatever the disk held before.
        if (flags & kGroupInodeUninit)
            out.usedInodes = 0;
        else if (unused <= geo.inodesPerGroup)
            out.usedInodes = geo.inodesPerGroup - unused;
    }
    return out;
}

namespace ext2inode {

std::uint16_t Mode(const std::uint8_t* inode) {
    return Le16(inode + 0);
}

// The high half of the size comes from offset 108 and is ORed in above the low 32 bits.
std::uint64_t Size(const std::uint8_t* inode) {
    std::uint64_t size = Le32(inode + 4);
    std::uint32_t high = Le32(inode + 108);
    if (high != 0) size |= static_cast<std::uint64_t>(high) << 32;
    return size;
}

std::uint32_t Flags(const std::uint8_t* inode) {
    return Le32(inode + 32);
}
std::uint16_t LinksCount(const std::uint8_t* inode) {
    return Le16(inode + 26);
}
std::uint32_t DeletionTime(const std::uint8_t* inode) {
    return Le32(inode + 20);
}
std::uint32_t FirstBlockPointer(const std::uint8_t* inode) {
    return Le32(inode + 40);
}
std::uint64_t AttributeBlock(const std::uint8_t* inode) {
    // The 48-bit number joins 32 low bits at offset 104 with 16 high bits at offset 118.
    return Le32(inode + 104) | (static_cast<std::uint64_t>(Le16(inode + 118)) << 32);
}

// Inline data counts as data without looking at the map. With the extents flag and a valid header,
// only the header's entry count decides. Otherwise, including an extents flag without a valid
// header, any non-zero 32-bit word among the 60 bytes counts.
bool HasDataMap(const std::uint8_t* inode) {
    std::uint32_t flags = Flags(inode);
    if (flags & kInlineDataFlag) return true;
    const std::uint8_t* map = inode + kBlockMapOffset;
    // An extent header with entries, or any block pointer.
    if ((flags & kExtentsFlag) && Le16(map) == 0xF30A) return Le16(map + 2) != 0;
    for (int i = 0; i < kBlockMapBytes; i += 4)
        if (Le32(map + i) != 0) return true;
    return false;
}

// Indexed by a directory entry's file type, so 2 gives kDirectory. Type 0 and any value of 8 or
// more give 0.
std::uint16_t TypeOfEntry(std::uint8_t fileType) {
    static const std::uint16_t kTypes[] = {0,     kRegular, kDirectory, kCharDevice, kBlockDevice,
                                           kFifo, kSocket,  kSymlink};
    return fileType < 8 ? kTypes[fileType] : 0;
}

// Access is the default, with base 8 and extra 0x8C. Change and Modification choose other offsets.
InodeTime Time(const std::uint8_t* inode, std::uint32_t inodeSize, TimeField field) {
    int baseOffset = 8;
    int extraOffset = 0x8C;
    if (field == TimeField::Change) {
        baseOffset = 12;
        extraOffset = 0x84;
    } else if (field == TimeField::Modification) {
        baseOffset = 16;
        extraOffset = 0x88;
    }
    InodeTime t;
    // The base field is a signed 32-bit count of seconds.
    t.seconds = static_cast<std::int32_t>(Le32(inode + baseOffset));
    if (inodeSize > 128) {
        std::uint32_t extraSize = Le16(inode + 128);
        // The extra fields are read only when the inode's own extra size (stored at byte 128)
        // reaches past the field and the field lies within inodeSize. An extra size of 32 reaches
        // byte 160, which covers the access extra at 0x8C to 0x90.
        if (128u + extraSize >= static_cast<std::uint32_t>(extraOffset) + 4 &&
            static_cast<std::uint32_t>(extraOffset) + 4 <= inodeSize) {
            std::uint32_t extra = Le32(inode + extraOffset);
            // Low two bits extend the seconds beyond 2038; the rest are nanoseconds.
            t.seconds += static_cast<std::int64_t>(extra & 3) << 32;
            std::uint32_t nanos = extra >> 2;
            // For example, extra = 1 | (500 << 2) adds 2^32 seconds and gives 500 ns. A nanosecond
            // value of 10^9 or more reads as 0.
            t.nanoseconds = nanos < 1000000000u ? nanos : 0;
        }
    }
    return t;
}

}  // namespace ext2inode

}  // namespace tarnwick
