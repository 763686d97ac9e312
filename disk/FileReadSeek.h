// Read-only sector reader over an image file or a Linux block device. Reads
// survive bad sectors: a failed read is retried sector by sector, only the
// sectors that stay unreadable come back as zeros and go into BadSectors(),
// and a dying region is crossed in growing skips (disk/SectorRescue.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "disk/ReadWriteInterface.h"
#include "disk/SectorRescue.h"

namespace tarnwick {

class Reporter;

// Opens a source read-only and returns its descriptor, or -1 with errno set.
// The default is open(2); a desktop front end may ask the system's disk
// service for a device the user may not open directly.
using SourceOpener = std::function<int(const std::string& path)>;
// An empty opener restores open(2).
void SetSourceOpener(SourceOpener opener);

class FileReadSeek : public readWriteInterface, private SectorDevice {
  public:
    // `reporter` receives "invalid handle ..." when an open fails.
    explicit FileReadSeek(Reporter* reporter = nullptr);
    ~FileReadSeek() override;
    FileReadSeek(const FileReadSeek&) = delete;
    FileReadSeek& operator=(const FileReadSeek&) = delete;

    bool Open(const std::string& path) override;
    bool ReadAt(std::int64_t offset, void* buffer, std::int64_t count) override;
    std::int64_t MediumBytes() const override { return mediumBytes_; }
    // BLKSSZGET of a block device; 512 for an image file.
    std::int64_t LogicalSectorSize() const override { return logicalSectorSize_; }

    bool IsOpen() const { return handle_ >= 0; }
    // The open descriptor (read-only), -1 when none is open.
    int Descriptor() const { return handle_; }
    // The errno of the last failed Open (0 after a successful one).
    int OpenError() const { return openError_; }

    // Reads again, sector by sector, the stretches skipped while crossing a
    // dying region; returns the bytes regained (taken out of BadSectors()).
    std::int64_t RetrySkipped();
    // Device reads made by the rescue after failures (0 on a healthy medium).
    std::int64_t RescueReads() const { return rescue_ ? rescue_->DeviceReads() : 0; }

  private:
    std::int64_t ReadBlock(std::int64_t offset, std::uint8_t* buffer, std::int64_t count) override;
    std::int64_t ReadSector(std::int64_t offset, std::uint8_t* buffer, std::int64_t count) override;
    void Close();

    Reporter* reporter_;
    std::string path_;
    int handle_ = -1;
    // A second descriptor that bypasses the page cache, opened at the first
    // failure: a retry must ask the device, and for one sector, not a page.
    int directHandle_ = -1;
    bool directTried_ = false;
    std::uint8_t* directBuffer_ = nullptr;
    int openError_ = 0;
    std::int64_t mediumBytes_ = 0;
    std::int64_t logicalSectorSize_ = 512;
    std::unique_ptr<SectorRescue> rescue_;
};

}  // namespace tarnwick
