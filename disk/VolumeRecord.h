// One volume as the wizard and the command line know it.
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick {

class readWriteInterface;
class VolumeView;

struct VolumeRecord {
    std::string fileSystem;      // label: "FAT32", "FAT16", "FAT64", "NTFS", "extX", "HFS+", ...
    std::string rootPath;        // root of a mounted volume; empty for records found on a disk
    std::string volumeName;      // running number, or the device path of a mounted volume
    std::string sizeText;        // display text; starts with the size in MiB
    std::int64_t sizeBytes = 0;  // the volume's size as its table or boot record gives it
    std::int64_t startSector = 0;
};

// The MiB number at the start of `sizeText` (0 when it has none).
std::int64_t VolumeSizeMiB(const VolumeRecord& volume);

// The volume of `record` on `source`. A start that no 64-bit offset holds (a
// crafted table entry) gives a view past every medium: it reads as zeros.
VolumeView ViewOfVolume(readWriteInterface* source, const VolumeRecord& record);

}  // namespace tarnwick
