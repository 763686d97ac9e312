// A small read-through cache of volume blocks for the structure checks and
// the fragment search: a search tries thousands of continuations, each
// reading a few KiB near the last, so the same blocks are asked for over and
// over. Memory is fixed (blocks x block size) whatever the volume's size.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/CandidateBytes.h"

namespace tarnwick {

class ReadCache {
  public:
    static constexpr std::int64_t kBlockSize = 64 * 1024;
    static constexpr std::size_t kBlocks = 64;

    // `read` is the uncached volume read; `volumeSize` bounds every block.
    ReadCache(ReadBytesAt read, std::int64_t volumeSize);

    // Same contract as ReadBytesAt: `count` bytes at `offset`, what the
    // volume cannot give as zeros.
    void Read(std::int64_t offset, std::uint8_t* buffer, std::int64_t count);
    // A ReadBytesAt that reads through this cache (which must outlive it).
    ReadBytesAt Reader();

    std::int64_t misses() const { return misses_; }

  private:
    // The slot holding the block at `blockStart`, loaded when it is not there.
    const std::uint8_t* Block(std::int64_t blockStart);

    ReadBytesAt read_;
    std::int64_t volumeSize_;
    std::vector<std::uint8_t> data_;
    std::vector<std::int64_t> starts_;  // -1: empty slot
    std::vector<std::uint64_t> used_;   // last use, for eviction
    std::uint64_t clock_ = 0;
    std::size_t last_ = 0;
    std::int64_t misses_ = 0;
};

}  // namespace tarnwick
