#include "fs/hfsplus/HfsFork.h"

#include <algorithm>
#include <cstring>

#include "core/Bytes.h"

namespace tarnwick {

void HfsFork::AddExtent(std::uint32_t startBlock, std::uint32_t blockCount) {
    if (blockCount == 0 || startBlock >= volumeBlocks_) return;
    std::uint64_t count = std::min<std::uint64_t>(blockCount, volumeBlocks_ - startBlock);
    runs_.push_back({blocks_, startBlock, count});
    blocks_ += count;
}

void HfsFork::AddDescriptors(const std::uint8_t* descriptors) {
    for (int i = 0; i < 8; ++i) {
        std::uint32_t start = Be32(descriptors + 8 * i);
        std::uint32_t count = Be32(descriptors + 8 * i + 4);
        if (count == 0) break;  // the descriptors in use come first
        AddExtent(start, count);
    }
}

std::int64_t HfsFork::VolumeOffset(std::uint64_t forkOffset) const {
    if (blockSize_ == 0) return -1;
    std::uint64_t block = forkOffset / blockSize_;
    // Runs are in fork order; find the last run starting at or before `block`.
    auto it = std::upper_bound(runs_.begin(), runs_.end(), block,
                               [](std::uint64_t b, const Run& r) { return b < r.forkBlock; });
    if (it == runs_.begin()) return -1;
    --it;
    if (block >= it->forkBlock + it->blockCount) return -1;
    std::uint64_t volumeBlock = it->startBlock + (block - it->forkBlock);
    return static_cast<std::int64_t>(volumeBlock * blockSize_ + forkOffset % blockSize_);
}

bool HfsFork::Read(const VolumeView& volume, std::uint64_t forkOffset, std::uint8_t* out,
                   std::uint64_t count) const {
    if (blockSize_ == 0) {
        std::memset(out, 0, count);
        return false;
    }
    bool complete = true;
    std::uint64_t done = 0;
    while (done < count) {
        std::uint64_t position = forkOffset + done;
        std::int64_t volumeOffset = VolumeOffset(position);
        // Within one block the fork is always contiguous; read to the block's end at least.
        std::uint64_t piece = blockSize_ - position % blockSize_;
        if (volumeOffset >= 0) {
            // Extend the piece while the following blocks stay contiguous on the volume.
            while (done + piece < count) {
                std::int64_t next = VolumeOffset(position + piece);
                if (next != volumeOffset + static_cast<std::int64_t>(piece)) break;
                piece += blockSize_;
            }
        }
        piece = std::min(piece, count - done);
        if (volumeOffset < 0) {
            std::memset(out + done, 0, piece);
            complete = false;
        } else if (!volume.Read(volumeOffset, out + done, static_cast<std::int64_t>(piece))) {
            complete = false;
        }
        done += piece;
    }
    return complete;
}

}  // namespace tarnwick
