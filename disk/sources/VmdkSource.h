// A VMware virtual disk (VMDK: a sparse extent, or a descriptor with its extent files) read through
// libvmdk.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "disk/ReadWriteInterface.h"

typedef intptr_t libvmdk_handle_t;

namespace tarnwick {

class VmdkSource : public readWriteInterface {
  public:
    VmdkSource() = default;
    ~VmdkSource() override;
    VmdkSource(const VmdkSource&) = delete;
    VmdkSource& operator=(const VmdkSource&) = delete;

    bool Open(const std::string& path) override;
    bool ReadAt(std::int64_t offset, void* buffer, std::int64_t count) override;
    std::int64_t MediumBytes() const override { return mediumBytes_; }
    const std::string& Error() const { return error_; }

  private:
    void Close();

    libvmdk_handle_t* handle_ = nullptr;
    std::int64_t mediumBytes_ = 0;
    std::string error_;
    std::mutex mutex_;  // the library keeps a position and a grain cache
};

}  // namespace tarnwick
