// What the table walks and the signature scan of Partition share: reads that
// say why they failed.
#pragma once

#include <cstdint>
#include <string>

#include "disk/VolumeView.h"

namespace tarnwick::partition {

inline constexpr std::int64_t kMiB = 1048576;

// The errno of the read that just failed (EIO when the reader set none).
int ReadError();
// A read that leaves errno saying why it failed (EIO for unreadable sectors).
bool ReadSector(const VolumeView& disk, std::int64_t offset, std::uint8_t* buffer,
                std::int64_t count);

}  // namespace tarnwick::partition
