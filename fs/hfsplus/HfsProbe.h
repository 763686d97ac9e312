// Recognising an HFS+ volume header, for the registry of volume kinds.
#pragma once

#include <cstdint>

#include "disk/VolumeKind.h"

namespace tarnwick {

// HFS+ ('H', '+', 0) or HFSX ('H', 'X', 0, version 5, the case-sensitive
// variant) volume header, 1024 bytes into the volume: size = block size x
// total blocks.
ProbeMatch TestHfsPlusHeader(const std::uint8_t* header);

// The kind an HFS+ volume is.
VolumeKind HfsPlusVolumeKind();

}  // namespace tarnwick
