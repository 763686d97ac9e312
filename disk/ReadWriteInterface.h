// The one way the engine reads a medium: byte reads at 64-bit offsets, with a
// base offset so that parsers can read relative to their volume's first byte.
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick {

class readWriteInterface {
  public:
    virtual ~readWriteInterface() = default;
    virtual bool Open(const std::string& path) = 0;
    // Reads `count` bytes at the current position. True only for a full read;
    // a short read delivers what was read followed by zeros.
    virtual bool Read(void* buffer, std::int64_t count) {
        (void)buffer;
        (void)count;
        return true;
    }
    // Moves to `offset` + baseOffset (origin 0: from the start).
    virtual bool Seek(std::int64_t offset, int origin = 0) {
        (void)offset;
        (void)origin;
        return true;
    }

    // Seek then Read; on a failed seek the buffer is zeroed and false returned.
    bool ReadAt(std::int64_t offset, void* buffer, std::int64_t count);

    std::int64_t baseOffset = 0;
};

}  // namespace tarnwick
