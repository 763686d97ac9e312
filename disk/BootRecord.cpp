#include "disk/BootRecord.h"

#include <cstring>

#include "core/Bytes.h"

namespace tarnwick {
namespace {

bool IsPowerOfTwo(std::uint32_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

}  // namespace

bool IsFatFamilyJump(const std::uint8_t* s) {
    return s[0] == 0xEB && (s[1] == 0x3C || s[1] == 0x58 || s[1] == 0x76);
}

bool HasSoundFatBpb(const std::uint8_t* s) {
    std::uint32_t bytesPerSector = Le16(s + 11);
    std::uint32_t sectorsPerCluster = s[13];
    std::uint32_t reserved = Le16(s + 14);
    std::uint32_t fats = s[16];
    return bytesPerSector >= 512 && bytesPerSector <= 4096 && IsPowerOfTwo(bytesPerSector) &&
           IsPowerOfTwo(sectorsPerCluster) && reserved >= 1 && (fats == 1 || fats == 2) &&
           s[510] == 0x55 && s[511] == 0xAA;
}

bool IsExFatBootSector(const std::uint8_t* s) {
    return IsFatFamilyJump(s) && std::memcmp(s + 3, "EXFA", 4) == 0;
}

BootInfo TestFatFamily(const std::uint8_t* s) {
    BootInfo info;
    if (!IsFatFamilyJump(s)) return info;
    if (std::memcmp(s + 3, "EXFA", 4) == 0) {
        info.kind = BootKind::ExFat;
        std::uint64_t sectors = Le64(s + 72);
        // A lying length must not overflow the byte size.
        info.sizeBytes = sectors > (static_cast<std::uint64_t>(1) << 54)
                             ? 0
                             : static_cast<std::int64_t>(sectors * 512);
        return info;
    }
    if (!HasSoundFatBpb(s)) {
        info.kind = BootKind::FatUnknown;
        return info;
    }
    std::int64_t bytesPerSector = Le16(s + 11);
    std::uint32_t sectorsPerFat16 = Le16(s + 22);
    std::uint32_t total16 = Le16(s + 19);
    std::uint32_t total32 = Le32(s + 32);
    if (sectorsPerFat16 == 0) {
        // FAT32 keeps its FAT size at offset 36; a zero there is no FAT at all.
        if (Le32(s + 36) == 0) {
            info.kind = BootKind::FatUnknown;
            return info;
        }
        info.kind = BootKind::Fat32;
        info.sizeBytes = static_cast<std::int64_t>(total32) * bytesPerSector;
    } else {
        info.kind = BootKind::Fat16;
        info.sizeBytes =
            static_cast<std::int64_t>(total16 != 0 ? total16 : total32) * bytesPerSector;
    }
    return info;
}

BootInfo TestNtfs(const std::uint8_t* s, bool requireName) {
    BootInfo info;
    // 512-byte sectors mostly; 4096 on 4K-native disks, 256 to 4096 allowed.
    const std::uint32_t bytesPerSector = Le16(s + 11);
    if (s[0] != 0xEB || s[1] != 0x52 || bytesPerSector < 256 || bytesPerSector > 4096 ||
        !IsPowerOfTwo(bytesPerSector))
        return info;
    if (requireName && std::memcmp(s + 3, "NTFS", 4) != 0) return info;
    info.kind = BootKind::Ntfs;
    std::uint64_t sectors = Le64(s + 40);
    info.sizeBytes = sectors > (static_cast<std::uint64_t>(1) << 54) / bytesPerSector
                         ? 0
                         : static_cast<std::int64_t>(sectors * bytesPerSector);
    return info;
}

BootInfo TestHfsPlusHeader(const std::uint8_t* s) {
    BootInfo info;
    // HFSX, the case-sensitive variant ('H', 'X', version 5), reads the same way.
    const bool hfsx = s[1] == 'X' && Be16(s + 2) == 5;
    if (s[0] != 'H' || s[2] != 0 || !(s[1] == '+' || hfsx)) return info;
    info.kind = BootKind::HfsPlus;
    // Two 32-bit fields: their product may not fit a signed 64-bit size.
    const std::uint64_t bytes = static_cast<std::uint64_t>(Be32(s + 40)) * Be32(s + 44);
    info.sizeBytes =
        bytes > (static_cast<std::uint64_t>(1) << 62) ? 0 : static_cast<std::int64_t>(bytes);
    return info;
}

namespace {

// The superblock test for the copy kept in block group `group`.
BootInfo TestExtSuperblockIn(const std::uint8_t* s, const std::uint8_t* highHalf,
                             std::uint16_t group) {
    BootInfo info;
    if (Le16(s + 56) != 0xEF53) return info;
    const std::uint32_t logBlock = Le32(s + 24);
    if (logBlock > 6) return info;  // 1 KiB to 64 KiB blocks
    const std::uint64_t blockSize = 1024ull << logBlock;
    const std::uint32_t blocksPerGroup = Le32(s + 32);
    const std::uint32_t inodesPerGroup = Le32(s + 40);
    if (Le32(s + 0) == 0 || blocksPerGroup == 0 || blocksPerGroup > blockSize * 8 ||
        inodesPerGroup == 0 || Le32(s + 76) > 1)
        return info;
    // A 1 KiB-block volume keeps block 0 for the boot record.
    if (Le32(s + 20) != (blockSize == 1024 ? 1u : 0u)) return info;
    if (Le16(s + 90) != group) return info;  // a copy kept in another group
    std::uint64_t blocks = Le32(s + 4);
    const bool bits64 = (Le32(s + 96) & 0x80) != 0;
    if (bits64 && highHalf)
        blocks |= static_cast<std::uint64_t>(Le32(highHalf + 0x150 - 512)) << 32;
    if (blocks == 0 || blocks > (static_cast<std::uint64_t>(1) << 62) / blockSize) return info;
    info.kind = BootKind::Ext;
    info.sizeBytes = static_cast<std::int64_t>(blocks * blockSize);
    return info;
}

}  // namespace

BootInfo TestExtSuperblock(const std::uint8_t* s, const std::uint8_t* highHalf) {
    return TestExtSuperblockIn(s, highHalf, 0);
}

bool HasExtSuperblockCopy(const VolumeView& volume) {
    // A disk's partition table is no lost superblock.
    std::uint8_t first[512] = {};
    volume.Read(0, first, sizeof first);
    if (first[510] == 0x55 && first[511] == 0xAA) return false;
    for (std::uint32_t logBlock = 0; logBlock <= 2; ++logBlock) {
        // Group 1 starts 8 x block size blocks in, after the boot block on
        // a 1 KiB-block volume.
        const std::int64_t blockSize = std::int64_t{1024} << logBlock;
        const std::int64_t at = 8 * blockSize * blockSize + (logBlock == 0 ? 1024 : 0);
        std::uint8_t copy[1024] = {};
        const bool past = volume.Length() > 0 && at + 1024 > volume.Length();
        if (past || !volume.Read(at, copy, sizeof copy)) continue;
        if (TestExtSuperblockIn(copy, copy + 512, 1).kind == BootKind::Ext &&
            Le32(copy + 24) == logBlock && Le32(copy + 32) == 8 * blockSize)
            return true;
    }
    return false;
}

}  // namespace tarnwick
