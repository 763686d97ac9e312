// The reader of a layer made from its parent's bytes (a decrypted volume,
// later one assembled from several members): it reads through its parent's
// view and passes the parent's unreadable ranges up as its own, so a bad
// sector under any layer is an unreadable range of every layer above it.
#pragma once

#include <cstdint>

#include "disk/ReadWriteInterface.h"
#include "disk/VolumeView.h"

namespace tarnwick {

class LayerReader : public readWriteInterface {
  public:
    // Layers are made from a view, never opened by path.
    bool Open(const std::string&) override { return false; }
    std::int64_t MediumBytes() const override { return bytes_; }
    std::int64_t LogicalSectorSize() const override;

  protected:
    LayerReader(VolumeView parent, std::int64_t bytes) : parent_(parent), bytes_(bytes) {}

    // Reads `count` bytes at `parentOffset` of the parent; what the parent
    // could not read is recorded unreadable in this layer at `layerOffset`
    // onwards (the same stretch of the layer's own bytes).
    bool ReadParent(std::int64_t parentOffset, void* buffer, std::int64_t count,
                    std::int64_t layerOffset);

    const VolumeView& Parent() const { return parent_; }

  private:
    VolumeView parent_;
    std::int64_t bytes_;
};

}  // namespace tarnwick
