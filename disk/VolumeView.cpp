#include "disk/VolumeView.h"

#include <cstring>
#include <limits>

#include "disk/ReadWriteInterface.h"
#include "disk/UnreadableWatch.h"

namespace tarnwick {

VolumeView::VolumeView(readWriteInterface* source, std::int64_t offset, std::int64_t length)
    : source_(source), offset_(offset < 0 ? 0 : offset), length_(length < 0 ? 0 : length) {}

std::optional<VolumeView> VolumeView::AtSector(readWriteInterface* source, std::int64_t startSector,
                                               std::int64_t bytes, std::int64_t sectorSize) {
    std::optional<std::int64_t> offset = SectorsToBytes(startSector, sectorSize);
    if (!offset) return std::nullopt;
    return VolumeView(source, *offset, bytes);
}

bool VolumeView::Read(std::int64_t offset, void* buffer, std::int64_t count) const {
    if (count <= 0) return count == 0;
    if (!source_ || offset < 0 || offset > std::numeric_limits<std::int64_t>::max() - offset_) {
        std::memset(buffer, 0, static_cast<std::size_t>(count));
        return false;
    }
    const std::int64_t at = offset_ + offset;
    bool complete = source_->ReadAt(at, buffer, count);
    const BadSectorMap& unreadable = source_->BadSectors();
    if (!unreadable.Empty()) {
        // What the map holds reads as zeros whichever source fed it (a rescue
        // map over a good image, a container's failed checksum), and the
        // reader's piece of work hears of it.
        auto* bytes = static_cast<std::uint8_t*>(buffer);
        for (const ByteRange& r : unreadable.Within(at, count)) {
            std::memset(bytes + (r.offset - at), 0, static_cast<std::size_t>(r.length));
            UnreadableWatch::Report(r.offset, r.length);
            complete = false;
        }
    }
    return complete;
}

std::vector<ByteRange> VolumeView::UnreadableWithin(std::int64_t offset, std::int64_t count) const {
    if (!source_ || source_->BadSectors().Empty() || offset < 0 || count <= 0 ||
        offset > std::numeric_limits<std::int64_t>::max() - offset_)
        return {};
    std::vector<ByteRange> ranges = source_->BadSectors().Within(offset_ + offset, count);
    for (ByteRange& r : ranges) r.offset -= offset_;
    return ranges;
}

std::int64_t VolumeView::BytesToMediumEnd() const {
    if (!source_) return 0;
    std::int64_t medium = source_->MediumBytes();
    return medium > offset_ ? medium - offset_ : 0;
}

VolumeView VolumeView::Slice(std::int64_t offset, std::int64_t length) const {
    if (offset < 0) offset = 0;
    if (offset > std::numeric_limits<std::int64_t>::max() - offset_)
        return VolumeView(source_, std::numeric_limits<std::int64_t>::max(), 0);
    return VolumeView(source_, offset_ + offset, length);
}

std::optional<std::int64_t> SectorsToBytes(std::int64_t sectors, std::int64_t sectorSize) {
    if (sectors < 0 || sectorSize <= 0) return std::nullopt;
    if (sectors > std::numeric_limits<std::int64_t>::max() / sectorSize) return std::nullopt;
    return sectors * sectorSize;
}

std::optional<std::int64_t> MiBToBytes(std::int64_t mib) {
    return SectorsToBytes(mib, 1048576);
}

}  // namespace tarnwick
