// A source over bytes in memory, with the sector reader's contract (zero tail
// on short reads). For tests and fuzzing harnesses.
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
    // Only the pointer is kept, so the bytes must outlive the reader and stay in place.
    MemoryReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // bytes.data() is kept, so the vector must not be resized or destroyed while the reader is
    // used.
    explicit MemoryReader(const std::vector<std::uint8_t>& bytes)
        : MemoryReader(bytes.data(), bytes.size()) {}

    // The path is ignored, since the bytes are given at construction.
    bool Open(const std::string&) override { return true; }
    bool ReadAt(std::int64_t offset, void* buffer, std::int64_t count) override {
        if (count <= 0) return count == 0;
        auto* out = static_cast<std::uint8_t*>(buffer);
        std::int64_t available = 0;
        // A negative offset or one at or past the end leaves available at 0 and zeroes the whole
        // buffer; a 512-byte read at size - 100 copies 100 bytes and zeroes 412.
        if (offset >= 0 && offset < static_cast<std::int64_t>(size_))
            available = std::min<std::int64_t>(count, static_cast<std::int64_t>(size_) - offset);
        if (available > 0) std::memcpy(out, data_ + offset, static_cast<std::size_t>(available));
        std::memset(out + available, 0, static_cast<std::size_t>(count - available));
        return available == count;
    }
    std::int64_t MediumBytes() const override { return static_cast<std::int64_t>(size_); }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace tarnwick
