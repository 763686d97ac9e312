#include "cli/VolumeSelection.h"

#include <algorithm>
#include <cctype>

#include "core/Bytes.h"
#include "core/Text.h"
#include "disk/BootRecord.h"
#include "disk/GptHeader.h"
#include "disk/Partition.h"
#include "disk/VolumeView.h"
#include "fs/FamilyRegistry.h"

namespace tarnwick::cli {
namespace {

// The size of a volume image taken whole, or of a volume named by its start.
void SetSize(VolumeRecord& record, std::int64_t bytes) {
    record.sizeBytes = std::max<std::int64_t>(bytes, 0);
    record.sizeText = Format("%lld  MB", static_cast<long long>(record.sizeBytes / 1048576));
}

}  // namespace

void AddVolumeOptions(CLI::App* command, VolumeOptions& o, bool retry) {
    AddSourceOptions(command, o,
                     "disk or volume image (raw, split raw .001, E01, qcow2, VMDK, VHD, VHDX), or "
                     "a block device",
                     retry);
    auto* volume = command->add_option(
        "--volume", o.volume, "the N-th volume of the partition table (of the scan with --scan)");
    command->add_flag("--scan", o.scan, "find volumes by scanning for boot records")->needs(volume);
    command->add_flag("--gpt", o.gpt, "walk the GUID partition table instead of the MBR")
        ->needs(volume);
    auto* start = command
                      ->add_option("--start-sector", o.startSector,
                                   "a volume starting at this sector of the disk (with --size-mib)")
                      ->excludes(volume);
    command->add_option("--size-mib", o.sizeMiB, "size of that volume in MiB")->needs(start);
    command->add_option("--as", o.as,
                        "treat the volume as this file system (FAT32, FAT16, FAT, FAT64/exFAT, "
                        "extX or ext2/ext3/ext4, HFS+, NTFS)");
}

std::string DetectFileSystem(readWriteInterface& reader, std::int64_t startSector,
                             std::int64_t sectorSize) {
    std::uint8_t sectors[1536] = {};
    std::optional<VolumeView> volume = VolumeView::AtSector(&reader, startSector, 0, sectorSize);
    if (!volume) return "";
    volume->Read(0, sectors, sizeof sectors);
    BootInfo ntfs = TestNtfs(sectors, true);
    if (ntfs.kind == BootKind::Ntfs) return "NTFS";
    switch (TestFatFamily(sectors).kind) {
        case BootKind::Fat32:
            return "FAT32";
        case BootKind::Fat16:
            return "FAT16";
        case BootKind::ExFat:
            return "FAT64";
        default:
            break;
    }
    if (Le16(sectors + 1024 + 56) == 0xEF53) return "extX";
    if (TestHfsPlusHeader(sectors + 1024).kind == BootKind::HfsPlus) return "HFS+";
    // An ext volume that lost its first superblock.
    if (HasExtSuperblockCopy(*volume)) return "extX";
    return "";
}

std::optional<VolumeRecord> SelectVolume(const VolumeOptions& o, ImageSource& reader,
                                         std::string& error) {
    if (!OpenSource(o, reader, error)) return std::nullopt;
    const VolumeView disk(&reader, 0, reader.MediumBytes());
    VolumeRecord record;
    if (o.startSector >= 0) {
        record.startSector = o.startSector;
        record.sectorSize = DiskSectorSize(disk, o.sectorSize);
        if (o.sizeMiB >= 0) {
            std::optional<std::int64_t> bytes = MiBToBytes(o.sizeMiB);
            if (!bytes) {
                error = Format("--size-mib %lld is larger than any volume can be",
                               static_cast<long long>(o.sizeMiB));
                return std::nullopt;
            }
            SetSize(record, *bytes);
        } else {
            SetSize(record, ViewOfVolume(&reader, record).BytesToMediumEnd());
        }
        record.volumeName = "0";
        record.fileSystem = DetectFileSystem(reader, o.startSector, record.sectorSize);
    } else if (o.volume >= 0) {
        Partition scanner;
        scanner.gptFormat = o.gpt;
        scanner.sectorSize = o.sectorSize;
        scanner.totalSectors = reader.TotalSectors();
        if (o.scan)
            scanner.ScanForVolumes(disk);
        else
            scanner.ReadPartitionTables(disk);
        if (o.volume >= static_cast<int>(scanner.volumes.size())) {
            error = Format("volume %d not found: the %s found %zu volume(s)", o.volume,
                           o.scan ? "scan" : "partition table", scanner.volumes.size());
            return std::nullopt;
        }
        record = scanner.volumes[static_cast<std::size_t>(o.volume)];
        record.volumeName = std::to_string(o.volume);
    } else {
        // No selection: a volume image is taken whole; a disk with one volume
        // gives that volume.
        record.fileSystem = DetectFileSystem(reader, 0);
        Partition scanner;
        bool whole = !record.fileSystem.empty();
        if (!whole) {
            scanner.totalSectors = reader.TotalSectors();
            scanner.sectorSize = o.sectorSize;
            scanner.ReadPartitionTables(disk);
            // Neither a boot record nor a table, but the user names the file
            // system: a volume image whose boot sector is lost.
            whole = scanner.volumes.empty() && !o.as.empty();
        }
        if (whole) {
            SetSize(record, reader.MediumBytes());
            record.volumeName = "0";
        } else {
            if (scanner.volumes.size() != 1) {
                error = Format(
                    "%s holds %zu volumes in its partition table; choose one with --volume N "
                    "(see `tarnwick volumes`)",
                    o.image.c_str(), scanner.volumes.size());
                return std::nullopt;
            }
            record = scanner.volumes[0];
        }
    }
    if (!o.as.empty()) {
        record.fileSystem = o.as;
    } else if (!FamilyForLabel(record.fileSystem)) {
        // A table label that names no readable file system ("Unknown", a GPT
        // partition name): look at the volume itself.
        std::string detected = DetectFileSystem(reader, record.startSector, record.sectorSize);
        if (!detected.empty()) record.fileSystem = detected;
    }
    return record;
}

}  // namespace tarnwick::cli
