/*
 * Forwards a layer's reads to its parent view and maps the parent's unreadable ranges into layer
 * offsets.
 */
#include "disk/LayerReader.h"

namespace tarnwick {

std::int64_t LayerReader::LogicalSectorSize() const {
    return parent_.Source() ? parent_.Source()->LogicalSectorSize() : 512;
}

bool LayerReader::ReadParent(std::int64_t parentOffset, void* buffer, std::int64_t count,
                             std::int64_t layerOffset) {
    const bool complete = parent_.Read(parentOffset, buffer, count);
    // A parent range at 5000, read from 4096 into layer offset 0, is recorded at 904.
    for (const ByteRange& range : parent_.UnreadableWithin(parentOffset, count))
        BadSectors().Add(layerOffset + (range.offset - parentOffset), range.length);
    return complete;
}

}  // namespace tarnwick
