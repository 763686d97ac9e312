/*
 * Wraps whichever source OpenSource builds for a path and forwards reads, sizes, sector sizes and
 * bad-sector maps to it. With nothing open, reads give zeros and sizes fall back to the base
 * class. Open copies the format, segment count and error from the factory's result, so they
 * describe the last attempt even when it failed.
 */
#include "disk/sources/ImageSource.h"

#include <algorithm>
#include <utility>

#include "core/Reporter.h"
#include "disk/FileReadSeek.h"
#include "disk/sources/EwfSource.h"
#include "disk/sources/SourceFactory.h"

namespace tarnwick {

bool ImageSource::Open(const std::string& path) {
    // The old source is released before the new path is tried, so a failed Open leaves IsOpen
    // false rather than the previous image.
    source_.reset();
    path_ = path;
    OpenedSource opened = OpenSource(path, reporter_);
    format_ = opened.format;
    segments_ = opened.segments;
    error_ = opened.error;
    source_ = std::move(opened.source);
    // A raw image has told the reporter already ("invalid handle ...").
    if (!source_ && reporter_ && format_ != SourceFormat::Raw) reporter_->MessageBox(error_);
    return source_ != nullptr;
}

bool ImageSource::ReadAt(std::int64_t offset, void* buffer, std::int64_t count) {
    if (source_) return source_->ReadAt(offset, buffer, count);
    // With nothing open, the buffer is still zeroed so callers never see stale bytes; only an
    // empty read counts as success.
    if (count > 0) std::fill_n(static_cast<std::uint8_t*>(buffer), count, std::uint8_t{0});
    return count == 0;
}

std::int64_t ImageSource::MediumBytes() const {
    return source_ ? source_->MediumBytes() : 0;
}

std::int64_t ImageSource::LogicalSectorSize() const {
    return source_ ? source_->LogicalSectorSize() : readWriteInterface::LogicalSectorSize();
}

BadSectorMap& ImageSource::BadSectors() {
    return source_ ? source_->BadSectors() : readWriteInterface::BadSectors();
}

const BadSectorMap& ImageSource::BadSectors() const {
    return source_ ? std::as_const(*source_).BadSectors() : readWriteInterface::BadSectors();
}

FileReadSeek* ImageSource::RawFile() {
    return dynamic_cast<FileReadSeek*>(source_.get());
}

std::vector<ByteRange> ImageSource::UnreadableRanges() const {
    if (auto* ewf = dynamic_cast<const EwfSource*>(source_.get())) return ewf->ChecksumErrors();
    return {};
}

}  // namespace tarnwick
