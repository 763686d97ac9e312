// Read-only sector reader over an image file or a Linux block device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
