// The one in-memory source of the tests: a medium held in memory pages (so a
// test volume can have blocks far apart), with the reader's contract (what is
// not held reads as zeros; a read past the medium's length reports failure)
// and a count of reads.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "disk/ReadWriteInterface.h"

namespace tarnwick::test {

class MemoryDisk : public readWriteInterface {
  public:
    static constexpr std::int64_t kPageBytes = 65536;

    MemoryDisk() = default;
    // A medium holding `bytes`, as long as they are.
    explicit MemoryDisk(const std::vector<std::uint8_t>& bytes);

    bool Open(const std::string&) override { return true; }
    bool ReadAt(std::int64_t offset, void* buffer, std::int64_t count) override;
    std::int64_t MediumBytes() const override { return length_; }

    // Writable bytes [offset, offset + count) inside one page; the medium
    // grows to hold them.
    std::span<std::uint8_t> At(std::int64_t offset, std::size_t count);
    // Block `n` of `blockSize` bytes (a power of two no larger than a page).
    std::span<std::uint8_t> Block(std::uint64_t n, std::uint32_t blockSize) {
        return At(static_cast<std::int64_t>(n * blockSize), blockSize);
    }
    void Write(std::int64_t offset, const std::vector<std::uint8_t>& bytes);

    std::int64_t reads = 0;

  private:
    std::map<std::int64_t, std::vector<std::uint8_t>> pages_;
    std::int64_t length_ = 0;
};

}  // namespace tarnwick::test
