#include "fs/fat/Fat16Class.h"

#include "core/Reporter.h"
#include "disk/ReadWriteInterface.h"

namespace tarnwick {

bool Fat16Class::CheckBootSector() {
    return LoadBootSector(false);
}

void Fat16Class::ReadFat() {
    table_.Setup(reader_, geometry_);
}

void Fat16Class::ReadRootDirectory() {
    root_.assign(geometry_.rootBytes, 0);
    if (!root_.empty())
        reader_->ReadAt(static_cast<std::int64_t>(geometry_.rootStart), root_.data(),
                        static_cast<std::int64_t>(root_.size()));
}

void Fat16Class::WalkRoot() {
    Listing listing;
    listing.isRoot = true;
    WalkSlots(root_.data(), root_.size(), listing);
    root_.clear();
    root_.shrink_to_fit();
}

void Fat16Class::LinkTree() {
    if (reporter_) reporter_->SetProgressRange(0, 1000);
    FatParser::LinkTree();
    if (reporter_) reporter_->SetProgressPos(1000);
}

}  // namespace tarnwick
