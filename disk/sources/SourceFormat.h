// What a path holds, told by its content: a raw image or device, a split raw
// set, or one of the container formats the libraries made for them read.
#pragma once

#include <string>

namespace tarnwick {

enum class SourceFormat {
    Raw,       // a plain image file or a block device
    SplitRaw,  // name.001, name.002, ... (or name.aa, name.ab, ...) read as one
    Ewf,       // Expert Witness (E01, Ex01)
    Qcow,      // QEMU copy-on-write
    Vmdk,      // VMware virtual disk (sparse extent or descriptor)
    Vhd,       // Virtual Hard Disk
    Vhdx,      // Virtual Hard Disk v2
    Unsupported,
};

struct DetectedFormat {
    SourceFormat format = SourceFormat::Raw;
    // Unsupported: why, in words ("L01 logical evidence file: ...").
    std::string note;
};

// Looks at the first and last bytes of `path` (and, for a split set, at the
// names beside it). A path that cannot be read is Raw: opening it reports why.
DetectedFormat DetectSourceFormat(const std::string& path);

// "raw", "split raw", "E01", "qcow2", "VMDK", "VHD", "VHDX".
const char* SourceFormatName(SourceFormat format);

}  // namespace tarnwick
