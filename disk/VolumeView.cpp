#include "disk/VolumeView.h"

#include <cstring>
#include <limits>

#include "disk/ReadWriteInterface.h"

namespace tarnwick {

VolumeView::VolumeView(readWriteInterface* source, std::int64_t offset, std::int64_t length)
    : source_(source), offset_(offset < 0 ? 0 : offset), length_(length < 0 ? 0 : length) {}

std::optional<VolumeView> VolumeView::AtSector(readWriteInterface* source, std::int64_t startSector,
                                               std::int64_t bytes) {
    std::optional<std::int64_t> offset = SectorsToBytes(startSector);
    if (!offset) return std::nullopt;
    return VolumeView(source, *offset, bytes);
}

bool VolumeView::Read(std::int64_t offset, void* buffer, std::int64_t count) const {
    if (count <= 0) return count == 0;
    if (!source_ || offset < 0 || offset > std::numeric_limits<std::int64_t>::max() - offset_) {
        std::memset(buffer, 0, static_cast<std::size_t>(count));
        return false;
    }
    return source_->ReadAt(offset_ + offset, buffer, count);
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
