#include "fs/ntfs/NtfsBootSector.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/Bytes.h"

namespace tarnwick {
namespace {

bool IsPowerOfTwo(std::uint64_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}

// Where the backup copy is searched when the last sector does not hold it.
constexpr std::int64_t kBackupSearchBytes = 1 << 20;

}  // namespace

std::uint32_t NtfsRecordSizeFromField(std::int8_t field, std::uint64_t clusterSize) {
    std::uint64_t size = 0;
    if (field > 0) {
        size = static_cast<std::uint64_t>(field) * clusterSize;
    } else if (field < 0 && field >= -31) {
        size = std::uint64_t{1} << (-field);
    }
    if (size < kNtfsMinRecordSize || size > kNtfsMaxRecordSize || !IsPowerOfTwo(size)) return 0;
    return static_cast<std::uint32_t>(size);
}

std::optional<NtfsGeometry> ParseNtfsBootSector(const std::uint8_t* s) {
    if (std::memcmp(s + 3, "NTFS    ", 8) != 0 || s[510] != 0x55 || s[511] != 0xAA)
        return std::nullopt;
    NtfsGeometry g;
    g.bytesPerSector = Le16(s + 11);
    if (g.bytesPerSector < 256 || g.bytesPerSector > 4096 || !IsPowerOfTwo(g.bytesPerSector))
        return std::nullopt;
    const std::uint8_t perCluster = s[13];
    std::uint64_t sectorsPerCluster = 0;
    if (perCluster <= 0x80) {
        sectorsPerCluster = perCluster;
    } else {
        // Clusters above 64 KiB: the byte is a negative shift.
        const int shift = 256 - perCluster;
        if (shift > 24) return std::nullopt;
        sectorsPerCluster = std::uint64_t{1} << shift;
    }
    if (!IsPowerOfTwo(sectorsPerCluster)) return std::nullopt;
    g.clusterSize = sectorsPerCluster * g.bytesPerSector;
    if (g.clusterSize > kNtfsMaxClusterSize) return std::nullopt;
    g.totalSectors = Le64(s + 40);
    // No volume holds 2^54 bytes or more; the bound keeps products in range.
    if (g.totalSectors == 0 || g.totalSectors > (std::uint64_t{1} << 54) / g.bytesPerSector)
        return std::nullopt;
    g.mftCluster = Le64(s + 48);
    g.mftMirrorCluster = Le64(s + 56);
    const std::uint64_t clusters = g.ClusterCount();
    if (g.mftCluster >= clusters || g.mftMirrorCluster >= clusters) return std::nullopt;
    g.recordSize = NtfsRecordSizeFromField(static_cast<std::int8_t>(s[64]), g.clusterSize);
    g.indexBlockSize = NtfsRecordSizeFromField(static_cast<std::int8_t>(s[68]), g.clusterSize);
    if (g.recordSize == 0 || g.indexBlockSize == 0) return std::nullopt;
    g.serial = Le64(s + 72);
    return g;
}

std::optional<NtfsBootSectorFound> ReadNtfsBootSector(const VolumeView& volume) {
    if (!volume.HasSource()) return std::nullopt;
    std::uint8_t sector[512];
    volume.Read(0, sector, sizeof sector);
    if (auto g = ParseNtfsBootSector(sector)) return NtfsBootSectorFound{*g, 0, false};

    // The backup sits in the volume's last sector, one sector past the
    // total-sectors count; the volume's length may be the table's (exact) or
    // the medium's end (an image of the volume).
    std::vector<std::int64_t> ends;
    if (volume.Length() > 0) ends.push_back(volume.Length());
    if (volume.BytesToMediumEnd() > 0) ends.push_back(volume.BytesToMediumEnd());
    for (std::int64_t end : ends) {
        for (std::int64_t sectorSize : {512, 1024, 2048, 4096}) {
            if (end < sectorSize * 2) continue;
            const std::int64_t at = end - sectorSize;
            volume.Read(at, sector, sizeof sector);
            auto g = ParseNtfsBootSector(sector);
            if (g && g->bytesPerSector == sectorSize) return NtfsBootSectorFound{*g, at, true};
        }
    }
    // A volume whose length was rounded: the copy whose own count of
    // sectors says it lies exactly where it was found.
    std::vector<std::uint8_t> window;
    for (std::int64_t end : ends) {
        const std::int64_t start = std::max<std::int64_t>(512, end - kBackupSearchBytes);
        if (end - start < 512) continue;
        window.assign(static_cast<std::size_t>(end - start), 0);
        volume.Read(start, window.data(), static_cast<std::int64_t>(window.size()));
        for (std::int64_t at = static_cast<std::int64_t>(window.size()) - 512; at >= 0; at -= 512) {
            const std::uint8_t* s = window.data() + at;
            if (s[3] != 'N') continue;
            auto g = ParseNtfsBootSector(s);
            if (g && g->VolumeBytes() == static_cast<std::uint64_t>(start + at))
                return NtfsBootSectorFound{*g, start + at, true};
        }
    }
    return std::nullopt;
}

}  // namespace tarnwick
