/*
 * Answers per-cluster in-use questions from the exFAT allocation bitmap, reading 64 KiB blocks on
 * demand. Setup must precede InUse; a negative offset leaves the bitmap unknown.
 */
#include "fs/exfat/ExFatBitmap.h"

#include <algorithm>

namespace tarnwick {

void ExFatBitmap::Setup(const VolumeView& volume, std::int64_t offset, std::uint64_t bytes) {
    volume_ = volume;
    offset_ = offset;
    bytes_ = offset < 0 ? 0 : bytes;
    blocks_.clear();
}

bool ExFatBitmap::InUse(std::uint32_t cluster) {
    if (cluster < 2 || !volume_.HasSource()) return true;
    // Cluster 2 is bit 0: cluster 524290 is bit 524288, byte 65536, block 1, index 0.
    const std::uint64_t bit = static_cast<std::uint64_t>(cluster) - 2;
    const std::uint64_t byte = bit / 8;
    if (byte >= bytes_) return true;
    const std::uint64_t block = byte / kBlockBytes;
    auto it = blocks_.find(block);
    if (it == blocks_.end()) {
        // A full cache is dropped whole rather than evicting one block.
        if (blocks_.size() >= kMaxBlocks) blocks_.clear();
        const std::uint64_t start = block * kBlockBytes;
        // The last block may be shorter than kBlockBytes.
        std::vector<std::uint8_t> data(
            static_cast<std::size_t>(std::min<std::uint64_t>(kBlockBytes, bytes_ - start)), 0);
        // An unreadable part of the bitmap says nothing is free there.
        if (!volume_.Read(offset_ + static_cast<std::int64_t>(start), data.data(),
                          static_cast<std::int64_t>(data.size())))
            std::fill(data.begin(), data.end(), 0xFF);
        it = blocks_.emplace(block, std::move(data)).first;
    }
    return (it->second[byte % kBlockBytes] >> (bit % 8)) & 1;
}

}  // namespace tarnwick
