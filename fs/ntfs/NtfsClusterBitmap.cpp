/*
 * Answers whether clusters are in use from $Bitmap's bytes, held whole in memory for a resident
 * bitmap or read from the volume through its runs one 16 KiB page at a time, with only the last
 * page kept. UsedClusters counts a range, using Bit both to test single clusters and to load the
 * page whose bytes it then counts whole.
 */
#include "fs/ntfs/NtfsClusterBitmap.h"

#include <algorithm>

namespace tarnwick {

NtfsClusterBitmap::NtfsClusterBitmap(const VolumeView& volume, std::uint64_t clusterSize,
                                     NtfsRunMap runs, std::vector<std::uint8_t> resident,
                                     std::uint64_t bytes)
    : volume_(volume),
      clusterSize_(clusterSize),
      runs_(std::move(runs)),
      resident_(std::move(resident)),
      bytes_(bytes) {
    // Capping the size at the resident bytes keeps Bit from indexing past the vector when the
    // stated size is larger.
    if (!resident_.empty()) bytes_ = std::min<std::uint64_t>(bytes_, resident_.size());
}

bool NtfsClusterBitmap::Bit(std::uint64_t cluster) {
    const std::uint64_t byte = cluster / 8;
    // A cluster beyond the bitmap counts as in use.
    if (byte >= bytes_) return true;
    std::uint8_t value = 0;
    if (!resident_.empty()) {
        value = resident_[byte];
    } else {
        const std::uint64_t index = byte / kPageBytes;
        if (index != pageIndex_) {
            page_.assign(kPageBytes, 0);
            // The last page may be short: with bytes_ 20000, page 1 reads 20000 - 16384 = 3616
            // bytes and the rest stays zero from the assign.
            const std::uint64_t n = std::min(kPageBytes, bytes_ - index * kPageBytes);
            runs_.Read(volume_, clusterSize_, index * kPageBytes, page_.data(),
                       static_cast<std::size_t>(n));
            pageIndex_ = index;
        }
        value = page_[byte % kPageBytes];
    }
    return (value >> (cluster % 8)) & 1;
}

std::uint64_t NtfsClusterBitmap::UsedClusters(std::uint64_t lcn, std::uint64_t count) {
    std::uint64_t used = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t cluster = lcn + i;
        // Whole bytes at a time where the run allows.
        if (cluster % 8 == 0 && count - i >= 8 && cluster / 8 < bytes_) {
            std::uint8_t value;
            if (!resident_.empty()) {
                value = resident_[cluster / 8];
            } else {
                // Called only to load the page holding this byte; its bit is ignored. With lcn 16
                // and count 20, bytes 2 and 3 are counted whole and clusters 32 to 35 bit by bit.
                Bit(cluster);
                value = page_[(cluster / 8) % kPageBytes];
            }
            used += static_cast<std::uint64_t>(__builtin_popcount(value));
            i += 7;
            continue;
        }
        if (Bit(cluster)) ++used;
    }
    return used;
}

}  // namespace tarnwick
