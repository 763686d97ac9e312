// Recognising the boot records of the volumes a disk may hold, from one
// 512-byte sector.
#pragma once

#include <cstdint>

#include "disk/VolumeView.h"

namespace tarnwick {

enum class BootKind { None, Ntfs, Fat32, Fat16, FatUnknown, ExFat, HfsPlus, Ext };

struct BootInfo {
    BootKind kind = BootKind::None;
    std::int64_t sizeBytes = 0;  // volume size; 0 when unknown
};

// The FAT/exFAT/NTFS family all start with a short jump 0xEB; the second byte
// tells NTFS (0x52) from the FAT family (0x3C, 0x58, 0x76).
bool IsFatFamilyJump(const std::uint8_t* sector);

// A FAT12/16/32 boot sector is recognised by a sound BPB, whatever its OEM
// name: mkfs.fat writes "mkfs.fat", macOS "BSD  4.4", cameras their own.
bool HasSoundFatBpb(const std::uint8_t* sector);

// FAT-family test for a sector starting with 0xEB: FAT32 / FAT16 (FAT12 and
// FAT16 alike) / exFAT, or FatUnknown when the jump looks right but nothing
// else does.
BootInfo TestFatFamily(const std::uint8_t* sector);

// NTFS: jump 0xEB 0x52, bytes per sector a power of two from 256 to 4096
// (the size counts in them; 4 KiB-sector disks format NTFS with 4096);
// `requireName` also asks for the letters "NTFS" at bytes 3..6 (the
// signature scan does, a GPT entry does not).
BootInfo TestNtfs(const std::uint8_t* sector, bool requireName);

// HFS+ ('H', '+', 0) or HFSX ('H', 'X', 0, version 5, the case-sensitive
// variant) volume header: size = block size x total blocks.
BootInfo TestHfsPlusHeader(const std::uint8_t* sector);

// The first 512 bytes of an ext2/3/4 superblock (it lies 1024 bytes into the
// volume): magic 0xEF53 and sound geometry. Only the primary copy (block
// group 0) counts: the backups in later groups do not start a volume.
// `highHalf` is the superblock's second 512 bytes when at hand (the high
// 32 bits of a 64-bit block count live there), else null.
BootInfo TestExtSuperblock(const std::uint8_t* sector, const std::uint8_t* highHalf);

// An ext volume whose first superblock is lost (zeroed, unreadable) still
// has the copy at the start of block group 1, where mke2fs puts it for 1, 2
// and 4 KiB blocks: true when `volume` holds such a copy and its first
// sector is not a partition table.
bool HasExtSuperblockCopy(const VolumeView& volume);

// exFAT probe for MBR type 0x07 entries.
bool IsExFatBootSector(const std::uint8_t* sector);

}  // namespace tarnwick
