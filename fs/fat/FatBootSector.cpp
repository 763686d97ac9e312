/*
 * Checks a boot sector's BPB and derives the volume's byte layout from it. The signature and field
 * checks come first. The 16-bit sectors-per-FAT field then picks between the fixed-root FAT12/16
 * layout and FAT32's layout, whose extended flags can name a single active FAT copy. Offsets
 * follow one another: reserved sectors, the FAT copies, the fixed root, then the data area. The
 * cluster count is capped by how many entries the FAT can hold, and the FAT type follows from that
 * count.
 */
#include "fs/fat/FatBootSector.h"

#include "core/Bytes.h"

namespace tarnwick {
namespace {
bool PowerOfTwo(std::uint32_t v) {
    // Zero must be excluded, since 0 & (0 - 1) is also 0. For example, 8 & 7 is 0 and passes,
    // while 6 & 5 is 4 and fails.
    return v != 0 && (v & (v - 1)) == 0;
}
}  // namespace

std::optional<FatGeometry> ParseFatBootSector(const std::uint8_t* sector) {
    if (sector[510] != 0x55 || sector[511] != 0xAA) return std::nullopt;
    FatGeometry g;
    g.bytesPerSector = Le16(sector + 11);
    g.sectorsPerCluster = sector[13];
    g.reservedSectors = Le16(sector + 14);
    g.numberOfFats = sector[16];
    g.rootEntries = Le16(sector + 17);
    std::uint32_t total16 = Le16(sector + 19);
    std::uint32_t fat16Sectors = Le16(sector + 22);
    std::uint32_t total32 = Le32(sector + 32);
    if (!PowerOfTwo(g.bytesPerSector) || g.bytesPerSector < 512 || g.bytesPerSector > 4096)
        return std::nullopt;
    if (!PowerOfTwo(g.sectorsPerCluster)) return std::nullopt;
    if (g.reservedSectors < 1 || g.numberOfFats < 1 || g.numberOfFats > 2) return std::nullopt;
    // A zero 16-bit total means the count is in the 32-bit field.
    g.totalSectors = total16 != 0 ? total16 : total32;
    std::uint32_t activeFat = 0;
    if (fat16Sectors != 0) {
        g.sectorsPerFat = fat16Sectors;
        // FAT12/16 keeps its root in a fixed area, so a root with no entries is rejected.
        if (g.rootEntries == 0) return std::nullopt;
    } else {
        g.sectorsPerFat = Le32(sector + 36);
        g.rootCluster = Le32(sector + 44);
        // Extended flags, bit 7: only the copy in bits 0-3 is kept up to date.
        const std::uint16_t extFlags = Le16(sector + 40);
        if (extFlags & 0x80) {
            g.fatsMirrored = false;
            // An index that is not below the number of FATs is ignored, and the first copy is
            // read.
            if ((extFlags & 0x0F) < g.numberOfFats) activeFat = extFlags & 0x0F;
        }
        if (g.sectorsPerFat == 0) return std::nullopt;
    }
    const std::uint64_t bps = g.bytesPerSector;
    g.clusterSize = g.bytesPerSector * g.sectorsPerCluster;
    g.fatStart = bps * g.reservedSectors;
    g.fatBytes = bps * g.sectorsPerFat;
    g.rootStart = g.fatStart + g.fatBytes * g.numberOfFats;
    // rootStart is set before fatStart moves to the active copy, so the root always lies after
    // every copy.
    g.fatStart += g.fatBytes * activeFat;
    g.rootBytes = static_cast<std::uint64_t>(g.rootEntries) * 32;
    // Rounded up to whole sectors: 512 entries take 16384 bytes, which is 32 sectors of 512 bytes.
    std::uint64_t rootSectors = (g.rootBytes + bps - 1) / bps;
    g.dataStart = g.rootStart + rootSectors * bps;
    std::uint64_t dataSectorStart = g.dataStart / bps;
    std::uint64_t clusters = g.totalSectors > dataSectorStart
                                 ? (g.totalSectors - dataSectorStart) / g.sectorsPerCluster
                                 : 0;
    // The FAT cannot describe more clusters than it has entries for.
    std::uint64_t fatEntries = fat16Sectors != 0 ? g.fatBytes * 2 / 3 : g.fatBytes / 4;
    // From 4085 clusters on the volume is FAT16, with 2-byte entries, so the bound computed for
    // 1.5-byte FAT12 entries is replaced.
    if (fat16Sectors != 0 && clusters >= 4085) fatEntries = g.fatBytes / 2;
    // Entries 0 and 1 are reserved. For example, a 2048-byte FAT32 FAT has 512 entries, which
    // allows at most 510 clusters.
    if (fatEntries >= 2 && clusters > fatEntries - 2) clusters = fatEntries - 2;
    // This keeps the highest cluster number (the count plus one) at 0x0FFFFFF6, below FAT32's
    // bad-cluster and end-of-chain values.
    if (clusters > 0x0FFFFFF5) clusters = 0x0FFFFFF5;
    g.clusterCount = static_cast<std::uint32_t>(clusters);
    if (fat16Sectors == 0)
        g.type = FatType::Fat32;
    else
        g.type = g.clusterCount < 4085 ? FatType::Fat12 : FatType::Fat16;
    return g;
}

}  // namespace tarnwick
