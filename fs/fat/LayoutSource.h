// A file laid out over clusters, seen as a source of its own: byte 0 is the
// first byte of its first cluster, and reads go through to the volume run by
// run. The format checks read a candidate layout through it as they would
// read a file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "disk/ReadWriteInterface.h"
#include "fs/fat/DeletedLayout.h"

namespace tarnwick {

class LayoutSource : public readWriteInterface {
  public:
    LayoutSource(const ClusterSpace& space, const ClusterRuns& runs, std::uint64_t size);

    bool Open(const std::string&) override { return true; }
    bool ReadAt(std::int64_t offset, void* buffer, std::int64_t count) override;
    std::int64_t MediumBytes() const override { return static_cast<std::int64_t>(size_); }
    // Bytes read through this source so far.
    std::uint64_t BytesRead() const { return bytesRead_; }

  private:
    const ClusterSpace& space_;
    const ClusterRuns& runs_;
    std::uint64_t size_;
    std::uint64_t bytesRead_ = 0;
};

}  // namespace tarnwick
