// A run of bytes on a medium.
#pragma once

#include <cstdint>

namespace tarnwick {

struct ByteRange {
    std::int64_t offset = 0;
    std::int64_t length = 0;
    std::int64_t End() const { return offset + length; }
    bool operator==(const ByteRange&) const = default;
};

}  // namespace tarnwick
