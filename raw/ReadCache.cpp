/*
 * Serves short reads inside the volume from 64 slots of 64 KiB, loading a block through the
 * wrapped reader only on a miss. Read splits a request at block boundaries and copies each part
 * from the slot that Block returns. Block tries the last slot used first, then every slot, and
 * otherwise evicts the slot with the oldest use stamp.
 */
#include "raw/ReadCache.h"

#include <algorithm>
#include <cstring>

namespace tarnwick {

// A negative size counts as 0, so every in-volume check in Read fails and all reads pass straight
// through.
ReadCache::ReadCache(ReadBytesAt read, std::int64_t volumeSize)
    : read_(std::move(read)),
      volumeSize_(std::max<std::int64_t>(volumeSize, 0)),
      data_(kBlocks * static_cast<std::size_t>(kBlockSize)),
      starts_(kBlocks, -1),
      used_(kBlocks, 0) {}

ReadBytesAt ReadCache::Reader() {
    return [this](std::int64_t offset, std::uint8_t* buffer, std::int64_t count) {
        Read(offset, buffer, count);
    };
}

const std::uint8_t* ReadCache::Block(std::int64_t blockStart) {
    std::size_t slot = last_;
    if (starts_[slot] != blockStart) {
        const auto hit = std::find(starts_.begin(), starts_.end(), blockStart);
        if (hit != starts_.end()) {
            slot = static_cast<std::size_t>(hit - starts_.begin());
        } else {
            // Empty slots keep stamp 0 and the clock's first stamp is 1, so empty slots fill
            // before any loaded block is evicted.
            slot = static_cast<std::size_t>(std::min_element(used_.begin(), used_.end()) -
                                            used_.begin());
            std::uint8_t* block = data_.data() + slot * static_cast<std::size_t>(kBlockSize);
            const std::int64_t n = std::min(kBlockSize, volumeSize_ - blockStart);
            read_(blockStart, block, n);
            // For a volume 100000 bytes long, the last block starts at 65536: only 34464 bytes are
            // read and the rest of the slot is zeroed.
            if (n < kBlockSize) std::memset(block + n, 0, static_cast<std::size_t>(kBlockSize - n));
            starts_[slot] = blockStart;
            ++misses_;
        }
    }
    used_[slot] = ++clock_;
    last_ = slot;
    return data_.data() + slot * static_cast<std::size_t>(kBlockSize);
}

void ReadCache::Read(std::int64_t offset, std::uint8_t* buffer, std::int64_t count) {
    if (count <= 0) return;
    // Outside the volume nothing is cached: the reader's own answer stands.
    if (offset < 0 || offset >= volumeSize_ || count > volumeSize_ - offset) {
        read_(offset, buffer, count);
        return;
    }
    // A long read (a walk through a whole file) goes straight through, so
    // it neither costs a second copy nor pushes the search's blocks out.
    if (count >= kBlockSize) {
        read_(offset, buffer, count);
        return;
    }
    while (count > 0) {
        // Example: offset 65530, count 10 copies 6 bytes from the block at 0, then 4 bytes from
        // the block at 65536.
        const std::int64_t blockStart = offset / kBlockSize * kBlockSize;
        const std::int64_t into = offset - blockStart;
        const std::int64_t n = std::min(count, kBlockSize - into);
        std::memcpy(buffer, Block(blockStart) + into, static_cast<std::size_t>(n));
        buffer += n, offset += n, count -= n;
    }
}

}  // namespace tarnwick
