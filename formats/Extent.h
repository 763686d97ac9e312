// A run of volume bytes: where a carved file (or one piece of it) lies.
#pragma once

#include <cstdint>

namespace tarnwick {

struct Extent {
    std::int64_t start = 0;  // offset of its first byte in the volume
    std::int64_t length = 0;
};

}  // namespace tarnwick
