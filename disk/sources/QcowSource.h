// A QEMU copy-on-write image (qcow, qcow2) read through libqcow.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "disk/ReadWriteInterface.h"

typedef intptr_t libqcow_file_t;

namespace tarnwick {

class QcowSource : public readWriteInterface {
  public:
    QcowSource() = default;
    ~QcowSource() override;
    QcowSource(const QcowSource&) = delete;
    QcowSource& operator=(const QcowSource&) = delete;

    bool Open(const std::string& path) override;
    bool ReadAt(std::int64_t offset, void* buffer, std::int64_t count) override;
    std::int64_t MediumBytes() const override { return mediumBytes_; }
    const std::string& Error() const { return error_; }

  private:
    void Close();

    libqcow_file_t* file_ = nullptr;
    std::int64_t mediumBytes_ = 0;
    std::string error_;
    std::mutex mutex_;  // the library's file keeps a position and a cluster cache
};

}  // namespace tarnwick
