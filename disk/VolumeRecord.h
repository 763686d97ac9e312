// One volume as the wizard and the command line know it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tarnwick {

class readWriteInterface;
class VolumeView;
struct VolumeKind;

struct VolumeRecord {
    std::string fileSystem;      // label: "FAT32", "FAT16", "FAT64", "NTFS", "extX", "HFS+", ...
    std::string rootPath;        // root of a mounted volume; empty for records found on a disk
    std::string volumeName;      // running number, or the device path of a mounted volume
    std::string sizeText;        // display text; starts with the size in MiB
    std::int64_t sizeBytes = 0;  // the volume's size as its table or boot record gives it
    // In the disk's own sectors, on the medium (on the layer's reader when
    // the volume has one).
    std::int64_t startSector = 0;
    // Bytes per sector of `startSector`: the disk's logical sector size (4096
    // on a 4 KiB-sector disk), 512 for everything else.
    std::int64_t sectorSize = 512;
    // What the volume holds, as its probe or the user's choice named it (the
    // label above is display text); null when nothing is known.
    const VolumeKind* kind = nullptr;
    // What the user must give before the volume can be read (a key, a
    // missing member); empty when it reads.
    std::string needs;
    // A volume a layer makes readable (decrypted, assembled from members):
    // the reader its bytes come from (`startSector` counts on it); null for a
    // volume that is a range of the medium.
    std::shared_ptr<readWriteInterface> layer;
};

// The MiB number at the start of `sizeText` (0 when it has none).
std::int64_t VolumeSizeMiB(const VolumeRecord& volume);

// The volume of `record` on `source` (on its layer's reader when it has one).
// A start that no 64-bit offset holds (a crafted table entry) gives a view
// past every medium: it reads as zeros.
VolumeView ViewOfVolume(readWriteInterface* source, const VolumeRecord& record);

}  // namespace tarnwick
