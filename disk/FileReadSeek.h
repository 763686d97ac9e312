// Read-only sector reader over an image file or a Linux block device.
#pragma once

#include <cstdint>
#include <string>

#include "disk/ReadWriteInterface.h"

namespace tarnwick {

class Reporter;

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
