// What the machine holds, for the drive selection page: whole disks (block
// devices under /sys/block, and disk images) and volumes (partitions, mounted
// volumes, volume images), each volume with the file-system name the way
// Windows reports it, because the later pages dispatch on that name.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "disk/ReadWriteInterface.h"
#include "disk/VolumeRecord.h"

namespace tarnwick {

struct DiskSource {
    std::string devicePath;  // block device or image file
    std::string text;        // the model, else the device path
};

struct DriveCatalog {
    std::vector<DiskSource> disks;
    std::vector<VolumeRecord> volumes;
};

// libblkid's type (and, for FAT, version) as Windows names the file system:
// "vfat" becomes "FAT32" or "FAT", "exfat" "exFAT", "ntfs" "NTFS"; ext2/3/4 and
// HFS+ get the labels the volume list uses for them ("extX", "HFS+").
std::string WindowsFileSystemName(const std::string& blkidType, const std::string& version);

// The file-system type and version of a device or image, from libblkid, or
// from the udev database when the device cannot be read; empty when unknown.
struct ProbedType {
    std::string type;
    std::string version;
};
ProbedType ProbeFileSystem(const std::string& path);

// The disks and volumes of the running system, read from `sysBlock`, each
// handed on as soon as it is known (a volume after its probe, which can be
// slow on a failing or sleeping device). Stops early once `stop` returns true.
struct DriveSink {
    std::function<void(const DiskSource&)> disk;
    std::function<void(const VolumeRecord&)> volume;
    std::function<bool()> stop;
};
void EnumerateSystemDrives(const std::filesystem::path& sysBlock, const DriveSink& sink);
// All of them at once.
DriveCatalog EnumerateSystemDrives(const std::filesystem::path& sysBlock = "/sys/block");

// Images named on the command line.
DiskSource DiskFromImage(const std::string& path);
// False when the image cannot be read.
bool VolumeFromImage(const std::string& path, VolumeRecord& record);

// "%d  MB" of a byte count.
std::string SizeTextMiB(long long bytes);

}  // namespace tarnwick
