// A Virtual Hard Disk, VHD (fixed, dynamic) or VHDX, read through libvhdi.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "disk/ReadWriteInterface.h"

typedef intptr_t libvhdi_file_t;

namespace tarnwick {

class VhdiSource : public readWriteInterface {
  public:
    VhdiSource() = default;
    ~VhdiSource() override;
    VhdiSource(const VhdiSource&) = delete;
    VhdiSource& operator=(const VhdiSource&) = delete;

    bool Open(const std::string& path) override;
    bool ReadAt(std::int64_t offset, void* buffer, std::int64_t count) override;
    std::int64_t MediumBytes() const override { return mediumBytes_; }
    const std::string& Error() const { return error_; }

  private:
    void Close();

    libvhdi_file_t* file_ = nullptr;
    std::int64_t mediumBytes_ = 0;
    std::string error_;
    std::mutex mutex_;  // the library's file keeps a position and a block cache
};

}  // namespace tarnwick
