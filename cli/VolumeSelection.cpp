#include "cli/VolumeSelection.h"

#include <algorithm>
#include <cctype>

#include "core/Bytes.h"
#include "core/Text.h"
#include "disk/BootRecord.h"
#include "disk/Partition.h"

namespace tarnwick::cli {
namespace {

bool IsKnownLabel(std::string label) {
    std::transform(label.begin(), label.end(), label.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return label == "fat32" || label == "fat16" || label == "fat12" || label == "fat" ||
           label == "fat64" || label == "exfat" || label == "extx" || label == "hfs+";
}

}  // namespace

void AddVolumeOptions(CLI::App* command, VolumeOptions& o) {
    command->add_option("IMAGE", o.image, "disk or volume image, or a block device")->required();
    auto* volume = command->add_option(
        "--volume", o.volume, "the N-th volume of the partition table (of the scan with --scan)");
    command->add_flag("--scan", o.scan, "find volumes by scanning for boot records")->needs(volume);
    command->add_flag("--gpt", o.gpt, "walk the GUID partition table instead of the MBR")
        ->needs(volume);
    auto* start = command
                      ->add_option("--start-sector", o.startSector,
                                   "a volume starting at this sector (with --size-mib)")
                      ->excludes(volume);
    command->add_option("--size-mib", o.sizeMiB, "size of that volume in MiB")->needs(start);
    command->add_option("--as", o.as,
                        "treat the volume as this file system (FAT32, FAT16, FAT, FAT64/exFAT, "
                        "extX, HFS+)");
}

std::string DetectFileSystem(readWriteInterface& reader, std::int64_t startSector) {
    std::uint8_t sectors[1536];
    reader.baseOffset = 0;
    reader.ReadAt(startSector * 512, sectors, sizeof sectors);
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
    return "";
}

std::optional<VolumeRecord> SelectVolume(const VolumeOptions& o, FileReadSeek& reader,
                                         std::string& error) {
    if (!reader.Open(o.image)) {
        error = "cannot open " + o.image + ": invalid handle ...";
        return std::nullopt;
    }
    VolumeRecord record;
    if (o.startSector >= 0) {
        record.startSector = o.startSector;
        std::int64_t mib =
            o.sizeMiB >= 0
                ? o.sizeMiB
                : std::max<std::int64_t>(0, (reader.MediumBytes() / 512 - o.startSector) / 2048);
        record.sizeText = Format("%lld  MB", static_cast<long long>(mib));
        record.volumeName = "0";
        record.fileSystem = DetectFileSystem(reader, o.startSector);
    } else if (o.volume >= 0) {
        Partition scanner;
        scanner.gptFormat = o.gpt;
        scanner.totalSectors = reader.TotalSectors();
        if (o.scan)
            scanner.ScanForVolumes(reader);
        else
            scanner.ReadPartitionTables(reader);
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
        bool whole = !record.fileSystem.empty() && record.fileSystem != "NTFS";
        if (!whole) {
            scanner.totalSectors = reader.TotalSectors();
            scanner.ReadPartitionTables(reader);
            // Neither a boot record nor a table, but the user names the file
            // system: a volume image whose boot sector is lost.
            whole = scanner.volumes.empty() && !o.as.empty();
        }
        if (whole) {
            record.sizeText =
                Format("%lld  MB", static_cast<long long>(reader.MediumBytes() / 1048576));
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
    } else if (!IsKnownLabel(record.fileSystem)) {
        // A table label that names no readable file system ("Unknown", a GPT
        // partition name): look at the volume itself.
        std::string detected = DetectFileSystem(reader, record.startSector);
        if (!detected.empty()) record.fileSystem = detected;
    }
    reader.baseOffset = 0;
    return record;
}

}  // namespace tarnwick::cli
