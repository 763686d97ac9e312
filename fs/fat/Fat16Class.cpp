#include "fs/fat/Fat16Class.h"

#include <algorithm>

#include "core/Reporter.h"

namespace tarnwick {

bool Fat16Class::CheckBootSector() {
    return LoadBootSector(false);
}

void Fat16Class::ReadFat() {
    table_.Setup(volume_, geometry_);
}

void Fat16Class::ReadRootDirectory() {
    root_.assign(geometry_.rootBytes, 0);
    if (!root_.empty())
        volume_.Read(static_cast<std::int64_t>(geometry_.rootStart), root_.data(),
                     static_cast<std::int64_t>(root_.size()));
}

void Fat16Class::WalkRoot() {
    Listing listing;
    listing.isRoot = true;
    WalkSlots(root_.data(), root_.size(), listing);
    root_.clear();
    root_.shrink_to_fit();
}

void Fat16Class::LoadCandidateFat(std::int64_t offset) {
    if (geometry_.clusterSize == 0 || volumeSize_ <= 0 || offset < 0) return;
    const std::uint64_t n = static_cast<std::uint64_t>(volumeSize_) / geometry_.clusterSize;
    const std::uint64_t fatBytes = 2 * n;
    // Only where the volume shows no folder to take the data start from (see
    // ScanForEntries): the FAT rounded up past its last sector, twice, after 4 KiB.
    const std::uint64_t rounded = fatBytes + 512 - fatBytes % 512;
    advancedRoot_ = 2 * (rounded + 2048);
    dataStartFound_ = false;
    // Fewer clusters than any FAT16 volume has: the FAT holds 12-bit entries,
    // and reading them two bytes at a time would follow chains to wrong clusters.
    const bool fat12 = n < 4085;
    geometry_.type = fat12 ? FatType::Fat12 : FatType::Fat16;
    geometry_.fatStart = static_cast<std::uint64_t>(offset);
    // No chain reaches past the largest cluster number of the entry width.
    geometry_.fatBytes = fat12 ? (3 * n + 1) / 2 : std::min<std::uint64_t>(fatBytes, 0x20000);
    geometry_.rootStart = advancedRoot_;
    geometry_.rootBytes = kAdvancedRootBytes;
    geometry_.dataStart = advancedRoot_ + kAdvancedRootBytes;
    // A cluster c is looked up while 2c < FAT size - 2; end marks are never clusters.
    std::uint64_t limit = fat12 ? std::min<std::uint64_t>(n, 0xFF8)
                                : std::min<std::uint64_t>(geometry_.fatBytes / 2, 0xFFF8);
    geometry_.clusterCount = limit > 3 ? static_cast<std::uint32_t>(limit - 3) : 0;
    table_.Setup(volume_, geometry_);
    // Where a second copy would lie is a guess here: one FAT is read.
    table_.SetSecondCopy(0);
}

void Fat16Class::LinkTree() {
    if (reporter_) reporter_->SetProgressRange(0, 1000);
    FatParser::LinkTree();
    if (reporter_) reporter_->SetProgressPos(1000);
}

}  // namespace tarnwick
