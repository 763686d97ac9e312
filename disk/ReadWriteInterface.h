// The one way the engine reads a medium: positional byte reads. A source has
// no window of its own; a volume is a VolumeView over it (disk/VolumeView.h),
// so no reader of the source can move another's view.
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick {

class readWriteInterface {
  public:
    virtual ~readWriteInterface() = default;
    virtual bool Open(const std::string& path) = 0;
    // Reads `count` bytes at byte `offset` of the medium. True only for a full
    // read; whatever could not be read arrives as zeros, never as stale memory.
    virtual bool ReadAt(std::int64_t offset, void* buffer, std::int64_t count) = 0;
    // Medium length in bytes (file length or device size); 0 when unknown.
    virtual std::int64_t MediumBytes() const = 0;
    // Whole 512-byte sectors of the medium.
    std::int64_t TotalSectors() const { return MediumBytes() / 512; }
};

}  // namespace tarnwick
