// Recognising an NTFS boot sector, for the registry of volume kinds.
#pragma once

#include <cstdint>

#include "disk/VolumeKind.h"

namespace tarnwick {

// Jump 0xEB 0x52 and bytes per sector a power of two from 256 to 4096 (the
// size counts in them; 4 KiB-sector disks format NTFS with 4096): a weak
// match; with the letters "NTFS" at bytes 3..6 a strong one.
ProbeMatch TestNtfsBootSector(const std::uint8_t* sector);

// The kind an NTFS volume is.
VolumeKind NtfsVolumeKind();

}  // namespace tarnwick
