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
#include "disk/GptHeader.h"
#include "disk/KindRegistry.h"
#include "disk/PartitionText.h"
#include "disk/VolumeKind.h"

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

}  // namespace partition

using partition::ReadError;
using partition::ReadSector;

void Partition::Status(const std::string& text) {
    if (reporter) reporter->SetStatus(text);
}

std::string Partition::CountedStatus(const VolumeKind* kind, const std::string& text) {
    if (text.find("%d") == std::string::npos) return text;
    return Format(text.c_str(), ++foundCounts_[kind]);
}

void Partition::Add(const std::string& label, const std::string& sizeText, std::int64_t sizeBytes,
                    std::int64_t startSector, const std::string& status, const VolumeKind* kind,
                    std::int64_t recordSectorSize) {
    VolumeRecord record;
    record.kind = kind;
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
    foundCounts_.clear();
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
    // What the volume holds, by its own boot record or superblock.
    const std::optional<std::int64_t> at = SectorsToBytes(startSector, sectorBytes_);
    const VolumeKind* content = at ? FileSystemOf(disk.Slice(*at, bytes)) : nullptr;
    // What the type byte says, as the family claiming it spells it.
    std::string label = "Unknown";
    std::string status = "found UNKNOWN...";
    const VolumeKind* claimed = nullptr;
    for (const TypeClaim& claim : ClaimsOnMbrType(type)) {
        if (inChain && claim.claim->primaryOnly) continue;
        if (claim.claim->needsProbe && content != claim.kind) continue;
        claimed = claim.kind;
        label = claim.claim->label;
        status =
            CountedStatus(claim.kind, inChain ? claim.claim->chainStatus : claim.claim->status);
        break;
    }
    // A type byte that says otherwise than the volume's own boot record (or
    // nothing) gives way to it.
    if (content && content != claimed) label = content->label;
    Add(label, size, bytes, startSector, status, content ? content : claimed);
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
