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
    if (s[0] != 'H' || (s[1] != '+' && s[1] != 'X') || s[2] != 0) return info;
    info.kind = BootKind::HfsPlus;
    info.sizeBytes =
        static_cast<std::int64_t>(Be32(s + 40)) * static_cast<std::int64_t>(Be32(s + 44));
    return info;
}

}  // namespace tarnwick
