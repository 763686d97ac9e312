// Builds the tree of layers of a medium (disk/VolumeNode.h): the partition
// walk or the boot-record scan finds the top volumes, and each is looked
// into for nested volume systems and transforms.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "disk/Partition.h"
#include "disk/VolumeNode.h"

namespace tarnwick {

class readWriteInterface;

class VolumeStackBuilder {
  public:
    // The walk, set up by the caller (reporter, stop gate, --gpt, the scan's
    // range and sector size); its onVolumeFound is the builder's.
    Partition partition;
    // A boot-record scan instead of the table walk.
    bool scan = false;
    // Each top volume with the layers found in it, as soon as it is known:
    // the scan lists as it goes.
    std::function<void(const VolumeNode&)> onVolume;

    // Walks `medium` as a whole. `rc` gets the walk's result (0 for a table
    // walk that ended normally, 1 for a scan, else an errno).
    std::unique_ptr<VolumeNode> Build(readWriteInterface& medium, const std::string& name,
                                      const std::string& description, int& rc);
};

// The words for the volume system a walk found ("MBR partition table", "GUID
// partition table", "boot-record scan").
std::string VolumeSystemText(const Partition& partition, bool scan);

}  // namespace tarnwick
