// GUID partition table headers. The header lies at LBA 1, so where it is
// found tells an image's logical sector size (512 bytes or 4 KiB); it is
// trusted only when its signature and CRC32 hold, and a damaged primary
// header gives way to the backup at the disk's last sector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "disk/VolumeView.h"

namespace tarnwick {

struct GptHeader {
    std::int64_t sectorSize = 512;
    std::int64_t myLba = 0;
    std::int64_t entriesLba = 0;
    std::uint32_t entryCount = 0;
    std::uint32_t entrySize = 0;
    std::uint32_t entriesCrc = 0;
    bool backup = false;  // the copy at the disk's end
};

// The header at `lba` of a disk with `sectorSize`-byte sectors, when its
// signature, size fields and CRC32 hold.
std::optional<GptHeader> ReadGptHeader(const VolumeView& disk, std::int64_t sectorSize,
                                       std::int64_t lba);

// The disk's GPT header: the primary at LBA 1, else the backup at the last
// LBA. `sectorSize` 0 tries the device's own size, then 512 and 4096 bytes.
std::optional<GptHeader> FindGptHeader(const VolumeView& disk, std::int64_t sectorSize = 0);

// The disk's logical sector size: `requested` when given (a power of two
// from 512 to 64 KiB), else what the device reports, else the size at which
// a GPT header is found, else 512.
std::int64_t DiskSectorSize(const VolumeView& disk, std::int64_t requested = 0);

// Whether `size` can be a logical sector size.
bool IsSectorSize(std::int64_t size);

// CRC-32 (IEEE 802.3) as GPT headers and entry arrays carry it.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size);

}  // namespace tarnwick
