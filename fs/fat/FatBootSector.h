// Recognising a FAT boot sector by a sound BPB (not by its OEM name: mkfs.fat,
// macOS and cameras write their own) and deriving the volume's geometry.
// Shared by the parsers and the partition probes.
#pragma once

#include <cstdint>
#include <optional>

namespace tarnwick {

enum class FatType { Fat12, Fat16, Fat32 };

struct FatGeometry {
    FatType type = FatType::Fat16;
    std::uint32_t bytesPerSector = 512;
    std::uint32_t sectorsPerCluster = 1;
    std::uint32_t reservedSectors = 1;
    std::uint32_t numberOfFats = 2;
    // The copies are kept in step (FAT32 may say one copy alone is in use).
    bool fatsMirrored = true;
    std::uint32_t rootEntries = 0;    // FAT12/16 fixed root
    std::uint32_t sectorsPerFat = 0;  // the 16-bit or the 32-bit field
    std::uint64_t totalSectors = 0;
    std::uint32_t rootCluster = 0;   // FAT32
    std::uint32_t clusterCount = 0;  // data clusters (numbered from 2)
    std::uint32_t clusterSize = 0;   // bytes
    std::uint64_t fatStart = 0;      // byte offsets within the volume
    std::uint64_t fatBytes = 0;
    std::uint64_t rootStart = 0;  // FAT12/16 fixed root
    std::uint64_t rootBytes = 0;
    std::uint64_t dataStart = 0;  // cluster 2
};

// The geometry of a 512-byte boot sector with a sound BPB (bytes per sector a
// power of two 512-4096, sectors per cluster a power of two, reserved sectors
// at least 1, one or two FATs, 0x55AA at 510), or nullopt. The type comes from
// the BPB: a zero 16-bit sectors-per-FAT field means FAT32, else the cluster
// count tells FAT12 from FAT16.
std::optional<FatGeometry> ParseFatBootSector(const std::uint8_t* sector);

}  // namespace tarnwick
