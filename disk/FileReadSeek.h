// Read-only sector reader over an image file or a Linux block device.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "disk/ReadWriteInterface.h"

namespace tarnwick {

class Reporter;

// Opens a source read-only and returns its descriptor, or -1 with errno set.
// The default is open(2); a desktop front end may ask the system's disk
// service for a device the user may not open directly.
using SourceOpener = std::function<int(const std::string& path)>;
// An empty opener restores open(2).
void SetSourceOpener(SourceOpener opener);

class FileReadSeek : public readWriteInterface {
  public:
    // `reporter` receives "invalid handle ..." when an open fails.
    explicit FileReadSeek(Reporter* reporter = nullptr);
    ~FileReadSeek() override;
    FileReadSeek(const FileReadSeek&) = delete;
    FileReadSeek& operator=(const FileReadSeek&) = delete;

    bool Open(const std::string& path) override;
    bool Read(void* buffer, std::int64_t count) override;
    bool Seek(std::int64_t offset, int origin = 0) override;

    bool IsOpen() const { return handle >= 0; }
    std::int64_t TotalSectors() const { return totalSectors_; }
    // Medium length in bytes (file length or device size).
    std::int64_t MediumBytes() const { return mediumBytes_; }

    int handle = -1;
    std::int64_t lengthBytes = 0;

  private:
    Reporter* reporter_;
    std::int64_t position_ = 0;
    std::int64_t totalSectors_ = 0;
    std::int64_t mediumBytes_ = 0;
};

}  // namespace tarnwick
