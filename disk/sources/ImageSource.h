// The source every command and page opens: Open(path) takes whatever the
// path holds (OpenSource) and reads through it. What was opened and why an
// open failed stay asked of it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "disk/ReadWriteInterface.h"
#include "disk/sources/ByteRange.h"
#include "disk/sources/SourceFormat.h"

namespace tarnwick {

class FileReadSeek;
class Reporter;

class ImageSource : public readWriteInterface {
  public:
    // `reporter` is told why an open failed (as a message box).
    explicit ImageSource(Reporter* reporter = nullptr) : reporter_(reporter) {}

    bool Open(const std::string& path) override;
    bool ReadAt(std::int64_t offset, void* buffer, std::int64_t count) override;
    std::int64_t MediumBytes() const override;
    std::int64_t LogicalSectorSize() const override;
    // The opened source's own map: its failed reads, a rescue map loaded
    // into it, a container's failed checksums.
    BadSectorMap& BadSectors() override;
    const BadSectorMap& BadSectors() const override;

    bool IsOpen() const { return source_ != nullptr; }
    const std::string& Path() const { return path_; }
    SourceFormat Format() const { return format_; }
    std::size_t Segments() const { return segments_; }
    // Why the last Open failed, one sentence naming the image.
    const std::string& Error() const { return error_; }
    // Ranges the container itself says are unreadable (E01 chunks whose
    // checksum failed), met so far.
    std::vector<ByteRange> UnreadableRanges() const;
    // The file or device reader when the image is a plain file or a device
    // (its sector rescue, its retry of skipped stretches); null otherwise.
    FileReadSeek* RawFile();

  private:
    Reporter* reporter_;
    std::unique_ptr<readWriteInterface> source_;
    std::string path_;
    SourceFormat format_ = SourceFormat::Raw;
    std::size_t segments_ = 0;
    std::string error_;
};

}  // namespace tarnwick
