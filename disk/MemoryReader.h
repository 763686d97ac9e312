// A reader over bytes in memory, with the sector reader's contract (base
// offset, zero tail on short reads). For tests and fuzzing harnesses.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "disk/ReadWriteInterface.h"

namespace tarnwick {

class MemoryReader : public readWriteInterface {
  public:
    MemoryReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    explicit MemoryReader(const std::vector<std::uint8_t>& bytes)
        : MemoryReader(bytes.data(), bytes.size()) {}

    bool Open(const std::string&) override { return true; }
    bool Seek(std::int64_t offset, int = 0) override {
        std::int64_t target = offset + baseOffset;
        if (target < 0) return false;
        position_ = target;
        return true;
    }
    bool Read(void* buffer, std::int64_t count) override {
        if (count <= 0) return count == 0;
        auto* out = static_cast<std::uint8_t*>(buffer);
        std::int64_t available = 0;
        if (position_ < static_cast<std::int64_t>(size_))
            available = std::min<std::int64_t>(count, static_cast<std::int64_t>(size_) - position_);
        if (available > 0) std::memcpy(out, data_ + position_, static_cast<std::size_t>(available));
        std::memset(out + available, 0, static_cast<std::size_t>(count - available));
        position_ += available;
        return available == count;
    }
    std::int64_t TotalSectors() const { return static_cast<std::int64_t>(size_ / 512); }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::int64_t position_ = 0;
};

}  // namespace tarnwick
