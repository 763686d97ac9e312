// The exFAT allocation bitmap: one bit per cluster of the heap, set while the
// cluster is in use. Deleted files' clusters are laid out over the clear
// ones. Read in blocks as it is asked, with a bounded cache.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "disk/VolumeView.h"

namespace tarnwick {

class ExFatBitmap {
  public:
    // The bitmap lies contiguously at volume byte `offset`, `bytes` long.
    void Setup(const VolumeView& volume, std::int64_t offset, std::uint64_t bytes);
    void Clear() { bytes_ = 0; }
    bool Known() const { return bytes_ > 0; }
    // Clusters past the bitmap, and every cluster while it is not known,
    // count as in use.
    bool InUse(std::uint32_t cluster);

  private:
    static constexpr std::uint64_t kBlockBytes = 64 * 1024;
    static constexpr std::size_t kMaxBlocks = 64;

    VolumeView volume_;
    std::int64_t offset_ = 0;
    std::uint64_t bytes_ = 0;
    std::unordered_map<std::uint64_t, std::vector<std::uint8_t>> blocks_;
};

}  // namespace tarnwick
