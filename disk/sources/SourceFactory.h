// The one way to open a source from a path: a device or raw image, a split
// raw set, or an E01, qcow2, VMDK, VHD or VHDX image, told apart by content.
#pragma once

#include <memory>
#include <string>

#include "disk/ReadWriteInterface.h"
#include "disk/sources/SourceFormat.h"

namespace tarnwick {

class Reporter;

struct OpenedSource {
    std::unique_ptr<readWriteInterface> source;  // null when it could not be opened
    SourceFormat format = SourceFormat::Raw;
    std::size_t segments = 1;  // files the medium is read from
    std::string error;         // why not, in words
};

// Opens `path` read-only. A raw image or device that cannot be opened shows
// "invalid handle ..." through `reporter`, as the sector reader does.
OpenedSource OpenSource(const std::string& path, Reporter* reporter = nullptr);

}  // namespace tarnwick
