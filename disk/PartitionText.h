// What the table walks and the signature scan of Partition share: reads that
// say why they failed, and the labels of FAT-family boot records.
#pragma once

#include <cstdint>
#include <string>

#include "disk/BootRecord.h"
#include "disk/VolumeView.h"

namespace tarnwick::partition {

inline constexpr std::int64_t kMiB = 1048576;

// The errno of the read that just failed (EIO when the reader set none).
int ReadError();
// A read that leaves errno saying why it failed (EIO for unreadable sectors).
bool ReadSector(const VolumeView& disk, std::int64_t offset, std::uint8_t* buffer,
                std::int64_t count);
// Label and status text of a FAT-family boot record. One whose jump looks
// right but whose BPB is not sound is "UNKNOWN" with size 0: never listed.
bool DescribeFatFamily(BootInfo& info, std::string& label, std::string& status);

}  // namespace tarnwick::partition
