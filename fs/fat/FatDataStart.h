// Where the data area of a damaged FAT volume starts, read from the
// volume itself: a folder's first cluster begins with its "." entry, which
// names that very cluster, so each such entry tells where cluster 2 lies.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace tarnwick {

class FatDataStartVotes {
  public:
    // Counts `slot` at `offset` (a sector start) when it is a "." entry
    // followed by "..": it puts cluster 2 at offset - (cluster - 2) x
    // `clusterSize`. `slot` must have 64 readable bytes.
    // `fat32`: the cluster's high word counts (FAT12/16 keep it at 0).
    void Count(const std::uint8_t* slot, std::uint64_t offset, std::uint64_t clusterSize,
               std::uint64_t clusters, bool fat32 = false);
    // The start most entries agree on (the lower one on a tie); none without entries.
    std::optional<std::uint64_t> Winner() const;
    void Clear() { votes_.clear(); }

  private:
    // Bounds the distinct starts a crafted volume can make us keep.
    static constexpr std::size_t kMaxStarts = 4096;
    std::map<std::uint64_t, std::uint32_t> votes_;
};

struct FatRootArea {
    std::uint64_t start = 0;
    std::uint64_t bytes = 0;
};

// The fixed root area that ends at `dataStart`. The usual layout puts it right
// after the second FAT: with the first two FAT candidates f0 < f1 it starts at
// f1 + (f1 - f0) when that lies before `dataStart` and leaves room for at most
// 65535 entries. Otherwise it takes `fallbackBytes` before `dataStart` (from 0
// when the data area starts earlier).
FatRootArea RootAreaBefore(std::uint64_t dataStart, const std::vector<std::int64_t>& fats,
                           std::uint64_t fallbackBytes);

}  // namespace tarnwick
