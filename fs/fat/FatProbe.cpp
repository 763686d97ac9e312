/*
 * Sorts a 512-byte sector into a FAT12/16 boot sector, a FAT32 one, an unsound FAT-looking one or
 * none, and wraps that verdict as the two volume kinds the probe registry uses. TestFatBootSector
 * applies IsFatFamilyJump first and HasSoundFatBpb second, and only then reads the size fields.
 * FatVolumeKind captures the wanted family in its sector test. The FAT32 kind matches only Fat32
 * results. The FAT12/16 kind matches Fat16 strongly and Unsound weakly.
 */
#include "fs/fat/FatProbe.h"

#include <cstring>

#include "core/Bytes.h"

namespace tarnwick {
namespace {

// v & (v - 1) clears the lowest set bit, so it is zero only when a single bit is set: 512 & 511 =
// 0, but 768 & 767 = 512. Zero is excluded on its own because 0 & (0 - 1) is also 0.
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
    // A sectors-per-cluster byte of 0 fails the power-of-two test. Bytes 510 and 511 must hold the
    // 0x55 0xAA boot signature.
    return bytesPerSector >= 512 && bytesPerSector <= 4096 && IsPowerOfTwo(bytesPerSector) &&
           IsPowerOfTwo(sectorsPerCluster) && reserved >= 1 && (fats == 1 || fats == 2) &&
           s[510] == 0x55 && s[511] == 0xAA;
}

FatBoot TestFatBootSector(const std::uint8_t* s) {
    FatBoot boot;
    // A sector whose bytes 3-6 read "EXFA" stays None even with a FAT jump, so exFAT never reaches
    // the BPB test.
    if (!IsFatFamilyJump(s) || std::memcmp(s + 3, "EXFA", 4) == 0) return boot;
    if (!HasSoundFatBpb(s)) {
        boot.kind = FatBootKind::Unsound;
        return boot;
    }
    const std::int64_t bytesPerSector = Le16(s + 11);
    const std::uint32_t sectorsPerFat16 = Le16(s + 22);
    const std::uint32_t total16 = Le16(s + 19);
    const std::uint32_t total32 = Le32(s + 32);
    // FAT32 takes its size from the 32-bit total at 32 alone. FAT12/16 prefers the 16-bit total at
    // 19 and falls back to the 32-bit one when that is zero: 0 at 19 and 131072 at 32 with
    // 512-byte sectors gives 67108864 bytes.
    if (sectorsPerFat16 == 0) {
        // FAT32 keeps its FAT size at offset 36; a zero there is no FAT at all.
        if (Le32(s + 36) == 0) {
            boot.kind = FatBootKind::Unsound;
            return boot;
        }
        boot.kind = FatBootKind::Fat32;
        boot.sizeBytes = static_cast<std::int64_t>(total32) * bytesPerSector;
    } else {
        boot.kind = FatBootKind::Fat16;
        boot.sizeBytes =
            static_cast<std::int64_t>(total16 != 0 ? total16 : total32) * bytesPerSector;
    }
    return boot;
}

VolumeKind FatVolumeKind(bool fat32) {
    VolumeKind kind;
    kind.name = fat32 ? "fat32" : "fat16";
    kind.role = LayerRole::FileSystem;
    kind.label = fat32 ? "FAT32" : "FAT16";
    kind.displayName = fat32 ? "FAT32" : "FAT";
    kind.probeOrder = fat32 ? 30 : 40;
    kind.testSector = [fat32](const std::uint8_t* s, const std::uint8_t*) {
        const FatBoot boot = TestFatBootSector(s);
        ProbeMatch match;
        if (boot.kind == (fat32 ? FatBootKind::Fat32 : FatBootKind::Fat16)) {
            match.confidence = ProbeConfidence::Strong;
            match.sizeBytes = boot.sizeBytes;
        } else if (!fat32 && boot.kind == FatBootKind::Unsound) {
            // A FAT jump over a BPB that is not sound: said, never listed.
            match.confidence = ProbeConfidence::Weak;
        }
        return match;
    };
    kind.foundStatus = fat32 ? "found FAT 32..." : "found FAT 16...";
    if (!fat32) kind.weakStatus = "found unknown...";
    if (fat32) {
        kind.mbrTypes = {{0x0B, "FAT32", "found FAT 32...", "found FAT 32..."},
                         {0x0C, "FAT32", "found FAT 32...", "found FAT 32..."}};
        kind.systemTypes = {{"vfat", "FAT32"}, {"msdos", "FAT32"}};
    } else {
        // Type 0x01 volumes are listed as "FAT12" and read with the FAT12/16 reader.
        kind.mbrTypes = {{0x01, "FAT12", "", ""},
                         {0x04, "FAT16", "found FAT 16...", "found FAT 16..."},
                         {0x06, "FAT16", "found FAT 16...", "found FAT 16..."},
                         {0x0E, "FAT16", "found FAT 16...", "found FAT 16..."}};
        kind.systemTypes = {{"vfat", ""}, {"msdos", ""}};
    }
    return kind;
}

}  // namespace tarnwick
