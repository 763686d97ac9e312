#include "disk/VolumeRecord.h"

#include <cctype>
#include <limits>

#include "disk/VolumeView.h"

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

VolumeView ViewOfVolume(readWriteInterface* source, const VolumeRecord& record) {
    readWriteInterface* reader = record.layer ? record.layer.get() : source;
    if (auto view =
            VolumeView::AtSector(reader, record.startSector, record.sizeBytes, record.sectorSize))
        return *view;
    return VolumeView(source, std::numeric_limits<std::int64_t>::max(), 0);
}

}  // namespace tarnwick
