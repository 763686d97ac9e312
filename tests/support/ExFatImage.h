// Hand-made exFAT volumes for what no tool makes: loops, crafted names,
// damaged boot sectors. Small clusters keep them a few KiB.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace tarnwick::test {

// Unpacks the committed exfat-fuse fixture volume (tests/fixtures/exfat) to `target`.
void UnpackFixtureVolume(const std::filesystem::path& target);

struct EntrySetSpec {
    std::u16string name;
    std::uint16_t attributes = 0x20;
    std::uint8_t flags = 0x03;  // contiguous; 0x01 uses the FAT chain
    std::uint32_t firstCluster = 0;
    std::uint64_t size = 0;        // valid data length
    std::uint64_t dataLength = 0;  // 0: same as size
    bool deleted = false;
    std::uint32_t createTimestamp = 0;
    std::uint32_t modifyTimestamp = 0;
    std::uint32_t accessTimestamp = 0;
    int nameEntries = -1;  // -1: as many as the name needs
};

class ExFatImage {
  public:
    // 512-byte sectors, 2^clusterShift sectors per cluster.
    explicit ExFatImage(std::uint32_t clusters = 64, int clusterShift = 0,
                        std::uint32_t rootCluster = 2);

    std::uint32_t ClusterSize() const { return clusterSize_; }
    std::int64_t ClusterOffset(std::uint32_t c) const;
    void SetFat(std::uint32_t c, std::uint32_t value);
    // Links the clusters in order and ends the chain.
    void Chain(std::initializer_list<std::uint32_t> clusters);
    // Writes an entry set at slot `slot` of cluster `cluster` (it may run into
    // the next cluster on disk); returns the number of slots used.
    int PutSet(std::uint32_t cluster, std::uint32_t slot, const EntrySetSpec& spec);
    // Raw access to one 32-byte slot.
    std::uint8_t* Slot(std::uint32_t cluster, std::uint32_t slot);
    // Fills a cluster's bytes.
    void FillCluster(std::uint32_t c, std::uint8_t value);
    void Save(const std::filesystem::path& path) const;

    std::vector<std::uint8_t> bytes;

  private:
    std::uint32_t clusterSize_;
    std::int64_t fatOffset_ = 8 * 512;
    std::int64_t heapOffset_;
};

}  // namespace tarnwick::test
