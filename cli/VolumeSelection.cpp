/*
 * Registers the options that pick one volume of a disk or image and resolves them into a
 * VolumeRecord. SelectVolume first opens the source, then takes one of three paths. The first is
 * an explicit start sector and optional size. The second is a numbered or nested volume from a
 * VolumeStackBuilder tree. With neither, it takes the image whole when it holds a file system, or
 * else its single table volume. All three paths end the same way: --as forces the file system,
 * otherwise it is detected from the volume's bytes if the record has no kind yet.
 */
#include "cli/VolumeSelection.h"

#include <algorithm>
#include <cctype>

#include "core/Bytes.h"
#include "core/Text.h"
#include "disk/GptHeader.h"
#include "disk/KindRegistry.h"
#include "disk/Partition.h"
#include "disk/VolumeStack.h"
#include "disk/VolumeView.h"
#include "fs/FamilyRegistry.h"

namespace tarnwick::cli {
namespace {

// The size of a volume image taken whole, or of a volume named by its start.
void SetSize(VolumeRecord& record, std::int64_t bytes) {
    // Negative sizes clamp to 0, and the text shows whole MiB truncated: 1572864 bytes give "1
    // MB".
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
        "--volume", o.volume,
        "the N-th volume of the partition table (of the scan with --scan), or a path to a volume "
        "inside one as `tarnwick volumes` lists it (2/1)");
    // --scan and --gpt only change how --volume is resolved, so each requires it; --start-sector
    // excludes it.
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

std::string MediumText(const ImageSource& reader) {
    return Format("%s image, %lld bytes", SourceFormatName(reader.Format()),
                  static_cast<long long>(reader.MediumBytes()));
}

std::optional<VolumeRecord> SelectVolume(const VolumeOptions& o, ImageSource& reader,
                                         std::string& error) {
    if (!OpenSource(o, reader, error)) return std::nullopt;
    // A view over the whole medium, used both to detect a file system on the image and to read
    // partition tables.
    const VolumeView disk(&reader, 0, reader.MediumBytes());
    VolumeRecord record;
    // A non-negative start sector selects this path, ahead of --volume and of automatic selection.
    if (o.startSector >= 0) {
        record.startSector = o.startSector;
        record.sectorSize = DiskSectorSize(disk, o.sectorSize);
        if (o.sizeMiB >= 0) {
            // A MiB count whose byte size cannot be represented gives no value and is refused.
            std::optional<std::int64_t> bytes = MiBToBytes(o.sizeMiB);
            if (!bytes) {
                error = Format("--size-mib %lld is larger than any volume can be",
                               static_cast<long long>(o.sizeMiB));
                return std::nullopt;
            }
            SetSize(record, *bytes);
        } else {
            // Without --size-mib, the volume runs from its start to the end of the medium.
            SetSize(record, ViewOfVolume(&reader, record).BytesToMediumEnd());
        }
        // "0" is the name this code gives a volume that does not come from a table.
        record.volumeName = "0";
    } else if (!o.volume.empty()) {
        VolumeStackBuilder builder;
        builder.scan = o.scan;
        builder.partition.gptFormat = o.gpt;
        builder.partition.sectorSize = o.sectorSize;
        builder.partition.totalSectors = reader.TotalSectors();
        int rc = 0;
        std::unique_ptr<VolumeNode> root = builder.Build(reader, o.image, MediumText(reader), rc);
        const VolumeNode* node = FindVolume(*root, o.volume);
        if (!node) {
            // The count is of the volumes directly below the root of the built tree.
            error = Format("volume %s not found: the %s found %zu volume(s)", o.volume.c_str(),
                           o.scan ? "scan" : "partition table", root->Volumes().size());
            return std::nullopt;
        }
        // A volume that lists something it needs before reading is refused, and the message names
        // what it needs.
        if (!node->record.needs.empty()) {
            error = Format("volume %s is a %s: it needs %s before it can be read", o.volume.c_str(),
                           node->description.c_str(), node->record.needs.c_str());
            return std::nullopt;
        }
        // A container's own record is not scanned; the message suggests its first child's path,
        // e.g. "2/1".
        if (!node->Volumes().empty()) {
            error =
                Format("volume %s holds volumes of its own; choose one of them (%s/%s)",
                       o.volume.c_str(), o.volume.c_str(), node->Volumes().front()->number.c_str());
            return std::nullopt;
        }
        record = node->record;
        record.volumeName = o.volume;
    } else {
        // No selection: a volume image is taken whole; a disk with one volume
        // gives that volume.
        record.kind = FileSystemOf(disk);
        Partition scanner;
        // The whole medium is taken when it already holds a recognized file system.
        bool whole = record.kind != nullptr;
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
            // With zero or several volumes in the table, the user has to choose one, so nothing is
            // guessed.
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
        // --as overrides the kind and label and skips detection from the volume's bytes.
        TreatVolumeAs(record, o.as);
        return record;
    }
    if (!record.kind) record.kind = FileSystemOf(ViewOfVolume(&reader, record));
    // A table label that names no readable file system ("Unknown", a GPT
    // partition name) gives way to what the volume itself holds.
    if (record.kind && !FamilyForLabel(record.fileSystem)) record.fileSystem = record.kind->label;
    return record;
}

}  // namespace tarnwick::cli
