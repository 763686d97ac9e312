// The one way the engine reads a medium: positional byte reads. A source has
// no window of its own; a volume is a VolumeView over it (disk/VolumeView.h),
// so no reader of the source can move another's view.
#pragma once

#include <cstdint>
#include <string>

#include "disk/BadSectorMap.h"

namespace tarnwick {

class readWriteInterface {
  public:
    virtual ~readWriteInterface() = default;
    virtual bool Open(const std::string& path) = 0;
    // Reads `count` bytes at byte `offset` of the medium. True only for a full
    // read; whatever could not be read arrives as zeros, never as stale memory.
    // A source that cannot read some sectors records them in BadSectors().
    virtual bool ReadAt(std::int64_t offset, void* buffer, std::int64_t count) = 0;
    // Medium length in bytes (file length or device size); 0 when unknown.
    virtual std::int64_t MediumBytes() const = 0;
    // The medium's logical sector size as the device reports it; 512 when it
    // cannot tell (an image file: the partition scanner learns it from the
    // GPT header's place).
    virtual std::int64_t LogicalSectorSize() const { return 512; }
    // Whole 512-byte sectors of the medium.
    std::int64_t TotalSectors() const { return MediumBytes() / 512; }

    // The unreadable parts of the medium known so far. The source records
    // what it fails to read; a rescue map or a container's checksum errors
    // may add theirs. Every VolumeView read zero-fills what lies in it. A
    // source that reads through another hands out that one's map.
    virtual BadSectorMap& BadSectors() { return badSectors_; }
    virtual const BadSectorMap& BadSectors() const { return badSectors_; }

  private:
    BadSectorMap badSectors_;
};

}  // namespace tarnwick
