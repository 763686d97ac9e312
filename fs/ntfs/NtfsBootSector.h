// The NTFS boot sector: the volume's geometry (sector and cluster size, where
// the MFT and its mirror start, the size of file records and index blocks),
// read from the first sector or, when that one is damaged, from the backup
// copy at the volume's end.
#pragma once

#include <cstdint>
#include <optional>

#include "disk/VolumeView.h"

namespace tarnwick {

struct NtfsGeometry {
    std::uint32_t bytesPerSector = 512;
    std::uint64_t clusterSize = 4096;  // bytes
    std::uint64_t totalSectors = 0;
    std::uint64_t mftCluster = 0;
    std::uint64_t mftMirrorCluster = 0;
    std::uint32_t recordSize = 1024;      // bytes of one file record
    std::uint32_t indexBlockSize = 4096;  // bytes of one index block
    std::uint64_t serial = 0;

    std::uint64_t VolumeBytes() const { return totalSectors * bytesPerSector; }
    std::uint64_t ClusterCount() const { return VolumeBytes() / clusterSize; }
};

// Largest cluster NTFS formats (2 MiB), and the record and index block sizes
// a reader accepts.
inline constexpr std::uint64_t kNtfsMaxClusterSize = 2u << 20;
inline constexpr std::uint32_t kNtfsMinRecordSize = 512;
inline constexpr std::uint32_t kNtfsMaxRecordSize = 65536;

// The geometry of a 512-byte (or larger) boot sector, or nullopt when it is
// not a sound NTFS boot sector: the "NTFS    " name, 0x55AA, bytes per
// sector a power of two in 256..4096, a power-of-two cluster of at most
// 2 MiB (sectors per cluster above 0x80 meaning 2^(256 - value)), record and
// index sizes (a negative count meaning 2^-count bytes) of 512..65536 bytes,
// and MFT and mirror inside the volume.
std::optional<NtfsGeometry> ParseNtfsBootSector(const std::uint8_t* sector);

// A size in bytes from the signed cluster count of a record or index block
// size field; 0 when it makes no sound size.
std::uint32_t NtfsRecordSizeFromField(std::int8_t field, std::uint64_t clusterSize);

// Where a volume's boot sector was found.
struct NtfsBootSectorFound {
    NtfsGeometry geometry;
    std::int64_t offset = 0;  // 0, or the backup's byte offset in the volume
    bool backup = false;
};

// Reads the boot sector at the volume's start; when it is not sound, looks
// for the backup copy in the last sector of the volume (the volume's length
// as the table gives it, and the medium's end), then in its last MiB.
std::optional<NtfsBootSectorFound> ReadNtfsBootSector(const VolumeView& volume);

}  // namespace tarnwick
