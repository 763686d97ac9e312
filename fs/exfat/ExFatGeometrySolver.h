// exFAT geometry solved from what the root folder says of itself, for a
// volume whose boot sectors are gone. The root's allocation-bitmap entry
// (0x81) and up-case table entry (0x82) carry their first clusters and sizes,
// and the up-case table's contents are recognisable (they start with the
// identity of the first characters, and the 0x82 entry holds their checksum).
// Where the table is found on the volume, each cluster size gives one heap
// offset; the one under which the root holds those entries at its start, the
// bitmap is as long as the heap has clusters, and the bitmap marks the
// bitmap's, the table's and the root's own clusters in use is the solution.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "disk/VolumeView.h"

namespace tarnwick {

struct ExFatGeometry {
    std::int64_t heapOffset = 0;  // volume byte offset of cluster 2
    int clusterShift = 0;         // clusters of 512 << shift bytes
    std::int64_t bitmapOffset = 0;
    std::uint64_t bitmapBytes = 0;
};

class ExFatGeometrySolver {
  public:
    // Looks at one 512-byte sector of the volume at byte `offset`: its slots
    // as directory entries, its start as an up-case table's.
    void NoteSector(std::int64_t offset, const std::uint8_t* sector);
    // Both entries and at least one table start have been seen.
    bool HasClues() const;
    // The solution, checked against the volume; nullopt when none holds.
    std::optional<ExFatGeometry> Solve(const VolumeView& volume, std::int64_t volumeBytes) const;
    void Clear();

    // Bounds on what a crafted volume can make the solver keep.
    static constexpr std::size_t kMaxClues = 64;

  private:
    struct SystemEntry {
        std::int64_t offset = 0;  // the slot's volume byte offset
        std::uint32_t firstCluster = 0;
        std::uint64_t dataLength = 0;
        std::uint32_t checksum = 0;  // the up-case table's
    };
    // Score of the solution `shift` gives with these clues (0: it fails).
    int Score(const VolumeView& volume, std::int64_t volumeBytes, const SystemEntry& bitmap,
              const SystemEntry& upcase, std::int64_t tableOffset, int shift,
              ExFatGeometry& out) const;

    std::vector<SystemEntry> bitmaps_;
    std::vector<SystemEntry> upcases_;
    std::vector<std::int64_t> tableStarts_;
};

// The exFAT up-case table checksum of `bytes` (the 0x82 entry's).
std::uint32_t UpcaseTableChecksum(const std::uint8_t* bytes, std::size_t count,
                                  std::uint32_t running = 0);

}  // namespace tarnwick
