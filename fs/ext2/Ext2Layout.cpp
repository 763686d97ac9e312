#include "fs/ext2/Ext2Layout.h"

#include "core/Bytes.h"

namespace tarnwick {

namespace {
constexpr std::uint16_t kMagic = 0xEF53;
constexpr std::uint32_t kIncompatFileType = 0x0002;
constexpr std::uint32_t kIncompat64Bit = 0x0080;
constexpr std::uint32_t kRoCompatGdtChecksum = 0x0010;
constexpr std::uint32_t kRoCompatMetadataChecksum = 0x0400;
constexpr std::uint16_t kGroupInodeUninit = 0x0001;

bool IsPowerOfTwo(std::uint32_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}
}  // namespace

std::optional<Ext2Geometry> ParseSuperblock(const std::uint8_t* sb, std::int64_t offset) {
    if (Le16(sb + 56) != kMagic) return std::nullopt;
    std::uint32_t logBlockSize = Le32(sb + 24);
    // Block sizes of 9216 bytes or more are refused (and the shift stays defined).
    if (logBlockSize > 3) return std::nullopt;
    Ext2Geometry geo;
    geo.superblockOffset = offset;
    geo.blockSize = 1024u << logBlockSize;
    geo.inodeCount = Le32(sb + 0);
    geo.freeInodes = Le32(sb + 16);
    geo.blocksPerGroup = Le32(sb + 32);
    geo.inodesPerGroup = Le32(sb + 40);
    std::uint32_t incompat = Le32(sb + 96);
    std::uint32_t roCompat = Le32(sb + 100);
    geo.fileTypeFeature = (incompat & kIncompatFileType) != 0;
    geo.groupChecksums = (roCompat & (kRoCompatGdtChecksum | kRoCompatMetadataChecksum)) != 0;
    geo.blockCount = Le32(sb + 4);
    if (incompat & kIncompat64Bit) {
        geo.blockCount |= static_cast<std::uint64_t>(Le32(sb + 0x150)) << 32;
        std::uint16_t descSize = Le16(sb + 0xFE);
        if (descSize >= 64 && IsPowerOfTwo(descSize) && descSize <= geo.blockSize)
            geo.descriptorSize = descSize;
    }
    // Revision 0 volumes have fixed 128-byte inodes and leave the field 0.
    geo.inodeSize = Le32(sb + 76) == 0 ? 128 : Le16(sb + 88);

    // A bitmap block covers 8 * block size blocks or inodes per group.
    const std::uint32_t bitmapBits = geo.blockSize * 8;
    if (geo.blocksPerGroup == 0 || geo.blocksPerGroup > bitmapBits) return std::nullopt;
    if (geo.inodesPerGroup == 0 || geo.inodesPerGroup > bitmapBits) return std::nullopt;
    if (geo.inodeSize < 128 || geo.inodeSize > geo.blockSize || !IsPowerOfTwo(geo.inodeSize))
        return std::nullopt;
    if (geo.blockCount == 0 || geo.inodeCount == 0) return std::nullopt;

    std::uint64_t firstDataBlock = Le32(sb + 20);
    if (firstDataBlock >= geo.blockCount) return std::nullopt;
    std::uint64_t byBlocks =
        (geo.blockCount - firstDataBlock + geo.blocksPerGroup - 1) / geo.blocksPerGroup;
    std::uint64_t byInodes =
        (static_cast<std::uint64_t>(geo.inodeCount) + geo.inodesPerGroup - 1) / geo.inodesPerGroup;
    std::uint64_t groups = byBlocks < byInodes ? byBlocks : byInodes;
    if (groups == 0 || groups > 0xFFFFFFFFull) return std::nullopt;
    geo.groupCount = static_cast<std::uint32_t>(groups);
    return geo;
}

Ext2GroupDescriptor ParseGroupDescriptor(const std::uint8_t* d, const Ext2Geometry& geo) {
    Ext2GroupDescriptor out;
    out.inodeTableBlock = Le32(d + 8);
    std::uint32_t unused = Le16(d + 0x1C);
    if (geo.descriptorSize >= 64) {
        out.inodeTableBlock |= static_cast<std::uint64_t>(Le32(d + 0x28)) << 32;
        unused |= static_cast<std::uint32_t>(Le16(d + 0x32)) << 16;
    }
    out.usedInodes = geo.inodesPerGroup;
    if (geo.groupChecksums) {
        // mke2fs leaves these tables uninitialised: whatever the disk held before.
        if (Le16(d + 0x12) & kGroupInodeUninit)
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
std::uint32_t FirstBlockPointer(const std::uint8_t* inode) {
    return Le32(inode + 40);
}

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
        if (128u + extraSize >= static_cast<std::uint32_t>(extraOffset) + 4 &&
            static_cast<std::uint32_t>(extraOffset) + 4 <= inodeSize) {
            std::uint32_t extra = Le32(inode + extraOffset);
            // Low two bits extend the seconds beyond 2038; the rest are nanoseconds.
            t.seconds += static_cast<std::int64_t>(extra & 3) << 32;
            std::uint32_t nanos = extra >> 2;
            t.nanoseconds = nanos < 1000000000u ? nanos : 0;
        }
    }
    return t;
}

}  // namespace ext2inode

}  // namespace tarnwick
