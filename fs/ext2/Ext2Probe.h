// Recognising an ext2/3/4 superblock, for the registry of volume kinds.
#pragma once

#include <cstdint>

#include "disk/VolumeKind.h"

namespace tarnwick {

class VolumeView;

// The first 512 bytes of an ext2/3/4 superblock (it lies 1024 bytes into the
// volume): magic 0xEF53 and sound geometry make a strong match, the magic
// alone a weak one. Only the primary copy (block group 0) is strong: the
// backups in later groups do not start a volume. `highHalf` is the
// superblock's second 512 bytes when at hand (the high 32 bits of a 64-bit
// block count live there), else null.
ProbeMatch TestExtSuperblock(const std::uint8_t* sector, const std::uint8_t* highHalf);

// An ext volume whose first superblock is lost (zeroed, unreadable) still
// has the copy at the start of block group 1, where mke2fs puts it for 1, 2
// and 4 KiB blocks: true when `volume` holds such a copy and its first
// sector is not a partition table.
bool HasExtSuperblockCopy(const VolumeView& volume);

// The kind an ext2/3/4 volume is ("extX" in the volume list).
VolumeKind ExtVolumeKind();

}  // namespace tarnwick
