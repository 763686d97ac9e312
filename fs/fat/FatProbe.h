// Recognising FAT12/16 and FAT32 boot sectors, for the registry of volume
// kinds (the partition walk, the boot-record scan, volume selection) and for
// the readers that need the BPB's geometry.
#pragma once

#include <cstdint>

#include "disk/VolumeKind.h"

namespace tarnwick {

// The FAT family (and exFAT and NTFS) start with a short jump 0xEB; the
// second byte tells the FAT family (0x3C, 0x58, 0x76) from NTFS (0x52).
bool IsFatFamilyJump(const std::uint8_t* sector);

// A FAT12/16/32 boot sector is recognised by a sound BPB, whatever its OEM
// name: mkfs.fat writes "mkfs.fat", macOS "BSD  4.4", cameras their own.
bool HasSoundFatBpb(const std::uint8_t* sector);

enum class FatBootKind { None, Fat32, Fat16, Unsound };
struct FatBoot {
    FatBootKind kind = FatBootKind::None;
    std::int64_t sizeBytes = 0;
};
// A FAT12/16 or FAT32 boot sector (not exFAT's), told apart by the BPB:
// FAT32 keeps a zero 16-bit FAT size and its own at offset 36. Unsound: the
// jump looks right but the BPB does not.
FatBoot TestFatBootSector(const std::uint8_t* sector);

// The kinds a FAT32 and a FAT12/16 volume are, with their probes and how
// the volume list names them.
VolumeKind FatVolumeKind(bool fat32);

}  // namespace tarnwick
