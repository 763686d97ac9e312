#include "disk/Partition.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "core/Bytes.h"
#include "core/Reporter.h"
#include "core/Text.h"
#include "disk/BootRecord.h"
#include "disk/GptHeader.h"
#include "disk/PartitionText.h"

namespace tarnwick {
namespace {

constexpr int kMaxChainRecords = 50;

bool IsExtended(std::uint8_t type) {
    return type == 0x05 || type == 0x0F;
}

}  // namespace

namespace partition {

int ReadError() {
    return errno != 0 ? errno : EIO;
}

bool ReadSector(const VolumeView& disk, std::int64_t offset, std::uint8_t* buffer,
                std::int64_t count) {
    errno = 0;
    bool ok = disk.Read(offset, buffer, count);
    // Unreadable sectors say so, whatever the reader's last call left in errno.
    if (!ok && (errno == 0 || !disk.UnreadableWithin(offset, count).empty())) errno = EIO;
    return ok;
}

bool DescribeFatFamily(BootInfo& info, std::string& label, std::string& status) {
    switch (info.kind) {
        case BootKind::Fat32:
            label = "FAT32";
            status = "found FAT 32...";
            return true;
        case BootKind::Fat16:
            label = "FAT16";
            status = "found FAT 16...";
            return true;
        case BootKind::ExFat:
            label = "FAT64";
            status = "found FAT 64...";
            return true;
        case BootKind::FatUnknown:
            label = "UNKNOWN";
            status = "found unknown...";
            info.sizeBytes = 0;
            return true;
        default:
            return false;
    }
}

}  // namespace partition

using partition::ReadError;
using partition::ReadSector;

void Partition::Status(const std::string& text) {
    if (reporter) reporter->SetStatus(text);
}

std::string Partition::NextNtfsStatus() {
    return Format("found NTFS %d...", ++ntfsCount_);
}

void Partition::Add(const std::string& label, const std::string& sizeText, std::int64_t sizeBytes,
                    std::int64_t startSector, const std::string& status,
                    std::int64_t recordSectorSize) {
    VolumeRecord record;
    record.sectorSize = recordSectorSize > 0 ? recordSectorSize : sectorBytes_;
    record.fileSystem = label;
    record.volumeName = std::to_string(runningNumber_++);
    record.sizeText = sizeText;
    record.sizeBytes = sizeBytes;
    record.startSector = startSector;
    volumes.push_back(record);
    if (!status.empty()) Status(status);
    if (onVolumeFound) onVolumeFound(record);
}

void Partition::Begin(const VolumeView& disk) {
    runningNumber_ = 0;
    ntfsCount_ = 0;
    readGpt_ = false;
    usedBackupGpt_ = false;
    rejected.clear();
    stop_ = StopCheck(control);
    sectorBytes_ = DiskSectorSize(disk, sectorSize);
}

int Partition::ReadPartitionTables(const VolumeView& disk) {
    Begin(disk);
    if (gptFormat) return WalkGpt(disk, true);
    return WalkMbr(disk);
}

void Partition::AddTableEntry(const VolumeView& disk, std::uint8_t type, std::int64_t startSector,
                              std::uint32_t sectorCount, bool inChain) {
    // The table counts the disk's own sectors.
    const std::int64_t bytes = std::int64_t{sectorCount} * sectorBytes_;
    std::string size = Format("%lld   MB", static_cast<long long>(bytes / 1048576));
    std::string label = "Unknown";
    std::string status = "found UNKNOWN...";
    switch (type) {
        case 0x01:
            label = "FAT12";
            status.clear();
            break;
        case 0x04:
        case 0x06:
        case 0x0E:
            label = "FAT16";
            status = "found FAT 16...";
            break;
        case 0x0B:
        case 0x0C:
            label = "FAT32";
            status = "found FAT 32...";
            break;
        case 0x07: {
            std::uint8_t probe[512];
            ReadSector(disk, SectorsToBytes(startSector, sectorBytes_).value_or(-1), probe, 512);
            if (IsExFatBootSector(probe)) {
                label = "FAT64";
                status = "found FAT64...";
            } else {
                label = "NTFS";
                status = inChain ? "found NTFS..." : NextNtfsStatus();
            }
            break;
        }
        case 0x42:
            if (!inChain) {
                label = "NTFS";
                status = "NTFS...";
            }
            break;
        case 0x83:
            label = "extX";
            status = inChain ? "found extx..." : "found ext2...";
            break;
        default:
            break;
    }
    Add(label, size, bytes, startSector, status);
}

int Partition::WalkMbr(const VolumeView& disk) {
    std::uint8_t mbr[512];
    if (!ReadSector(disk, 0, mbr, 512)) return ReadError();
    // A protective MBR (type 0xEE) stands for a GUID partition table; without
    // a sound GPT header its entries are listed as they are.
    for (int e = 0; e < 4; ++e) {
        if (mbr[446 + 16 * e + 4] != 0xEE) continue;
        int rc = WalkGpt(disk, false);
        if (rc >= 0) return rc;
        break;
    }
    // Every primary entry is read: empty ones are skipped, and the entries
    // after an extended one are read after its chain, so no partition the
    // table holds is left out.
    for (int e = 0; e < 4; ++e) {
        const std::uint8_t* entry = mbr + 446 + 16 * e;
        std::uint8_t type = entry[4];
        std::uint32_t first = Le32(entry + 8);
        std::uint32_t count = Le32(entry + 12);
        if (type == 0x00) continue;
        if (IsExtended(type)) {
            int rc = WalkExtendedChain(disk, first);
            if (rc != 0) return rc;
            continue;
        }
        AddTableEntry(disk, type, first, count, false);
    }
    return 0;
}

int Partition::WalkExtendedChain(const VolumeView& disk, std::int64_t extendedBase) {
    std::int64_t link = 0;
    std::uint8_t ebr[512];
    for (int record = 0; record < kMaxChainRecords; ++record) {
        std::optional<std::int64_t> at = SectorsToBytes(extendedBase + link, sectorBytes_);
        if (!at || !ReadSector(disk, *at, ebr, 512)) return at ? ReadError() : 0;
        bool next = false;
        for (int e = 0; e < 4 && !next; ++e) {
            const std::uint8_t* entry = ebr + 446 + 16 * e;
            std::uint8_t type = entry[4];
            // An empty entry is skipped: partitioning tools leave the first
            // entry of an EBR empty when its logical partition was deleted,
            // and the link behind it still leads to the rest of the chain.
            if (type == 0x00) continue;
            if (IsExtended(type)) {
                link = Le32(entry + 8);
                next = true;
                break;
            }
            AddTableEntry(disk, type, extendedBase + link + Le32(entry + 8), Le32(entry + 12),
                          true);
        }
        if (!next) return 0;  // four partitions and no link
    }
    return 0;
}

}  // namespace tarnwick
