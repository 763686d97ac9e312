// Recognising an exFAT boot sector, for the registry of volume kinds.
#pragma once

#include <cstdint>

#include "disk/VolumeKind.h"

namespace tarnwick {

// The FAT family's jump and "EXFAT" as the file system's name.
bool IsExFatBootSector(const std::uint8_t* sector);

// The kind an exFAT volume is ("FAT64" in the volume list).
VolumeKind ExFatVolumeKind();

}  // namespace tarnwick
