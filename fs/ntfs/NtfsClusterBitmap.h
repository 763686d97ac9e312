// Which clusters of the volume are in use, from $Bitmap, asked one run at a
// time (deleted files: are their clusters taken by another file since?). The
// bitmap is read on demand through a small cache, so memory does not grow
// with the volume.
#pragma once

#include <cstdint>
#include <vector>

#include "disk/VolumeView.h"
#include "fs/ntfs/NtfsRunlist.h"

namespace tarnwick {

class NtfsClusterBitmap {
  public:
    NtfsClusterBitmap() = default;
    // $Bitmap's data: its runs (or, for a tiny volume, its resident bytes)
    // and its size in bytes.
    NtfsClusterBitmap(const VolumeView& volume, std::uint64_t clusterSize, NtfsRunMap runs,
                      std::vector<std::uint8_t> resident, std::uint64_t bytes);

    bool Known() const { return bytes_ > 0; }
    // How many of the clusters [lcn, lcn + count) are in use; clusters the
    // bitmap does not cover count as in use.
    std::uint64_t UsedClusters(std::uint64_t lcn, std::uint64_t count);

  private:
    bool Bit(std::uint64_t cluster);

    static constexpr std::uint64_t kPageBytes = 16384;
    VolumeView volume_;
    std::uint64_t clusterSize_ = 0;
    NtfsRunMap runs_;
    std::vector<std::uint8_t> resident_;
    std::uint64_t bytes_ = 0;
    std::vector<std::uint8_t> page_;
    std::uint64_t pageIndex_ = UINT64_MAX;
};

}  // namespace tarnwick
