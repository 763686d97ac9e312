/*
 * Builds an exFAT volume image in memory for tests. The constructor lays out a boot sector, one
 * FAT and a cluster heap. Callers then link clusters with Chain or SetFat, fill them with
 * FillCluster, and write directory entry sets with PutSet at cluster and slot positions. Save
 * writes the buffer out. Every placement goes through ClusterOffset, which maps cluster numbers
 * from 2 upward onto the heap. UnpackFixtureVolume decompresses a stored volume to a path instead.
 */
#include "tests/support/ExFatImage.h"

#include <cstring>
#include <fstream>

#include "core/Bytes.h"
#include "tests/support/TestSupport.h"

namespace tarnwick::test {

ExFatImage::ExFatImage(std::uint32_t clusters, int clusterShift, std::uint32_t rootCluster)
    : clusterSize_(512u << clusterShift) {
    // The FAT holds 4 bytes per cluster plus the two reserved entries 0 and 1. Example: 100
    // clusters with shift 0 give 408 bytes, one sector, so the heap starts at sector 8 + 1 + 8 =
    // 17, offset 8704. The image is then 8704 + 100 × 512 = 59904 bytes.
    std::int64_t fatBytes = 4 * (static_cast<std::int64_t>(clusters) + 2);
    std::int64_t heapSector = 8 + (fatBytes + 511) / 512 + 8;
    heapOffset_ = heapSector * 512;
    bytes.assign(
        static_cast<std::size_t>(heapOffset_ + static_cast<std::int64_t>(clusters) * clusterSize_),
        0);
    std::uint8_t* b = bytes.data();
    b[0] = 0xEB;
    b[1] = 0x76;
    b[2] = 0x90;
    std::memcpy(b + 3, "EXFAT   ", 8);
    // The boot-sector fields get the values computed above: the volume length in 512-byte sectors,
    // the FAT start sector 8 and its length, the heap start sector, the cluster count and the root
    // cluster.
    PutLe64(b + 72, bytes.size() / 512);
    PutLe32(b + 80, 8);
    PutLe32(b + 84, static_cast<std::uint32_t>((fatBytes + 511) / 512));
    PutLe32(b + 88, static_cast<std::uint32_t>(heapSector));
    PutLe32(b + 92, clusters);
    PutLe32(b + 96, rootCluster);
    // 9 is the sector shift for 512-byte sectors. The cluster shift matches clusterSize_, which is
    // 512 shifted left by it.
    b[108] = 9;
    b[109] = static_cast<std::uint8_t>(clusterShift);
    b[110] = 1;
    b[510] = 0x55;
    b[511] = 0xAA;
    // Entries 0 and 1 are reserved. The root starts as a single cluster ending its own chain.
    SetFat(0, 0xFFFFFFF8);
    SetFat(1, 0xFFFFFFFF);
    SetFat(rootCluster, 0xFFFFFFFF);
}

std::int64_t ExFatImage::ClusterOffset(std::uint32_t c) const {
    // Cluster 2 lies at the heap start, and each later number is one cluster further.
    return heapOffset_ + (static_cast<std::int64_t>(c) - 2) * clusterSize_;
}

void ExFatImage::SetFat(std::uint32_t c, std::uint32_t value) {
    PutLe32(bytes.data() + fatOffset_ + 4 * static_cast<std::int64_t>(c), value);
}

// Each cluster's FAT entry points at the next, and the last gets the end-of-chain value. An empty
// list writes nothing.
void ExFatImage::Chain(std::initializer_list<std::uint32_t> clusters) {
    const std::uint32_t* prev = nullptr;
    for (const std::uint32_t& c : clusters) {
        if (prev) SetFat(*prev, c);
        prev = &c;
    }
    if (prev) SetFat(*prev, 0xFFFFFFFF);
}

std::uint8_t* ExFatImage::Slot(std::uint32_t cluster, std::uint32_t slot) {
    return bytes.data() + ClusterOffset(cluster) + 32 * static_cast<std::int64_t>(slot);
}

void ExFatImage::FillCluster(std::uint32_t c, std::uint8_t value) {
    std::memset(bytes.data() + ClusterOffset(c), value, clusterSize_);
}

int ExFatImage::PutSet(std::uint32_t cluster, std::uint32_t slot, const EntrySetSpec& s) {
    // By default each name entry carries 15 UTF-16 units, rounded up: a 16-unit name needs 2 name
    // entries, so the set spans 4 slots. A non-negative nameEntries overrides the count.
    int names = s.nameEntries >= 0 ? s.nameEntries : static_cast<int>((s.name.size() + 14) / 15);
    std::uint8_t* e = Slot(cluster, slot);
    std::memset(e, 0, 32 * static_cast<std::size_t>(2 + names));
    // A deleted set keeps the same entry types with the top in-use bit cleared: 0x85/0x05,
    // 0xC0/0x40 and 0xC1/0x41.
    e[0] = s.deleted ? 0x05 : 0x85;
    e[1] = static_cast<std::uint8_t>(1 + names);
    PutLe16(e + 4, s.attributes);
    PutLe32(e + 8, s.createTimestamp);
    PutLe32(e + 12, s.modifyTimestamp);
    PutLe32(e + 16, s.accessTimestamp);
    e += 32;
    e[0] = s.deleted ? 0x40 : 0xC0;
    e[1] = s.flags;
    e[3] = static_cast<std::uint8_t>(s.name.size());
    PutLe64(e + 8, s.size);
    PutLe32(e + 20, s.firstCluster);
    // A zero dataLength falls back to the size.
    PutLe64(e + 24, s.dataLength ? s.dataLength : s.size);
    for (int n = 0; n < names; ++n) {
        e += 32;
        e[0] = s.deleted ? 0x41 : 0xC1;
        for (std::size_t i = 0; i < 15; ++i) {
            std::size_t at = static_cast<std::size_t>(n) * 15 + i;
            if (at < s.name.size()) PutLe16(e + 2 + 2 * i, s.name[at]);
        }
    }
    // Returns the slot count used, so the caller can place the next set right after it.
    return 2 + names;
}

void ExFatImage::Save(const std::filesystem::path& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Runs xz through the shell to decompress the stored exFAT volume into target; MustRun is given
// the whole command line.
void UnpackFixtureVolume(const std::filesystem::path& target) {
    MustRun("xz -dc " + Quote((FixtureDir() / "exfat" / "volume.img.xz").string()) + " > " +
            Quote(target.string()));
}

}  // namespace tarnwick::test
