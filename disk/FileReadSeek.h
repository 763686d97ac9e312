// Read-only sector reader over an image file or a Linux block device.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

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
    bool ReadAt(std::int64_t offset, void* buffer, std::int64_t count) override;
    std::int64_t MediumBytes() const override { return mediumBytes_; }

    bool IsOpen() const { return handle_ >= 0; }
    // The open descriptor (read-only), -1 when none is open.
    int Descriptor() const { return handle_; }

  private:
    Reporter* reporter_;
    int handle_ = -1;
    std::int64_t mediumBytes_ = 0;
};

}  // namespace tarnwick
