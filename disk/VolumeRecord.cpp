#include "disk/VolumeRecord.h"

#include <cctype>

namespace tarnwick {

std::int64_t VolumeSizeMiB(const VolumeRecord& volume) {
    std::int64_t value = 0;
    for (char c : volume.sizeText) {
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        if (value > (INT64_MAX - 9) / 10) break;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace tarnwick
