// A reader over bytes in memory, with the same contract as the file reader:
// a read past the end delivers zeros and reports failure.
#pragma once

#include <cstring>
#include <vector>

#include "disk/ReadWriteInterface.h"

namespace tarnwick::test {

class MemoryReader : public readWriteInterface {
  public:
    explicit MemoryReader(std::vector<std::uint8_t> bytes) : data(std::move(bytes)) {}
    bool Open(const std::string&) override { return true; }
    bool Seek(std::int64_t offset, int) override {
        position = offset + baseOffset;
        return position >= 0;
    }
    bool Read(void* buffer, std::int64_t count) override {
        ++reads;
        auto* out = static_cast<std::uint8_t*>(buffer);
        std::memset(out, 0, static_cast<std::size_t>(count));
        std::int64_t size = static_cast<std::int64_t>(data.size());
        std::int64_t n = position < size ? std::min(count, size - position) : 0;
        if (n > 0) std::memcpy(out, data.data() + position, static_cast<std::size_t>(n));
        position += count;
        return n == count;
    }
    std::vector<std::uint8_t> data;
    std::int64_t position = 0;
    int reads = 0;
};

}  // namespace tarnwick::test
