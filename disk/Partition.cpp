#include "disk/Partition.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include "core/Bytes.h"
#include "core/Reporter.h"
#include "core/Text.h"
#include "disk/BootRecord.h"

namespace tarnwick {
namespace {

constexpr std::int64_t kMiB = 1048576;
constexpr int kChunkSectors = 2048;  // 1 MiB
constexpr int kMaxChainRecords = 50;
constexpr std::int64_t kMaxHfsMiB = 20971519;

int ReadError() {
    return errno != 0 ? errno : EIO;
}

bool ReadSector(const VolumeView& disk, std::int64_t offset, std::uint8_t* buffer,
                std::int64_t count) {
    errno = 0;
    return disk.Read(offset, buffer, count);
}

bool IsExtended(std::uint8_t type) {
    return type == 0x05 || type == 0x0F;
}

// Label and status text of a FAT-family boot record. One whose jump looks
// right but whose BPB is not sound is "UNKNOWN" with size 0: never listed.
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

}  // namespace

void Partition::Status(const std::string& text) {
    if (reporter) reporter->SetStatus(text);
}

std::string Partition::NextNtfsStatus() {
    return Format("found NTFS %d...", ++ntfsCount_);
}

void Partition::Add(const std::string& label, const std::string& sizeText, std::int64_t sizeBytes,
                    std::int64_t startSector, const std::string& status) {
    VolumeRecord record;
    record.fileSystem = label;
    record.volumeName = std::to_string(runningNumber_++);
    record.sizeText = sizeText;
    record.sizeBytes = sizeBytes;
    record.startSector = startSector;
    volumes.push_back(record);
    if (!status.empty()) Status(status);
    if (onVolumeFound) onVolumeFound(record);
}

int Partition::ReadPartitionTables(const VolumeView& disk) {
    runningNumber_ = 0;
    ntfsCount_ = 0;
    stop_ = StopCheck(control);
    if (gptFormat) return WalkGpt(disk);
    return WalkMbr(disk);
}

void Partition::AddTableEntry(const VolumeView& disk, std::uint8_t type, std::int64_t startSector,
                              std::uint32_t sectorCount, bool inChain) {
    std::string size = Format("%lld   MB", static_cast<long long>(sectorCount / 2048));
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
            ReadSector(disk, startSector * 512, probe, 512);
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
    Add(label, size, std::int64_t{sectorCount} * 512, startSector, status);
}

int Partition::WalkMbr(const VolumeView& disk) {
    std::uint8_t mbr[512];
    if (!ReadSector(disk, 0, mbr, 512)) return ReadError();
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
        if (!ReadSector(disk, (extendedBase + link) * 512, ebr, 512)) return ReadError();
        bool next = false;
        for (int e = 0; e < 4 && !next; ++e) {
            const std::uint8_t* entry = ebr + 446 + 16 * e;
            std::uint8_t type = entry[4];
            if (type == 0x00) return 0;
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

int Partition::WalkGpt(const VolumeView& disk) {
    std::vector<std::uint8_t> head(1024);
    if (!ReadSector(disk, 0, head.data(), 1024)) return WalkMbr(disk);
    std::uint64_t arrayLba = Le64(head.data() + 512 + 72);
    std::vector<std::uint8_t> entries(10240);
    if (arrayLba < (static_cast<std::uint64_t>(1) << 54))
        ReadSector(disk, static_cast<std::int64_t>(arrayLba) * 512, entries.data(), 10240);

    struct Entry {
        std::int64_t first;
        std::int64_t last;
        std::string name;
    };
    std::vector<Entry> collected;
    for (int offset = 0; offset < 9216; offset += 128) {
        const std::uint8_t* e = entries.data() + offset;
        auto first = static_cast<std::int64_t>(Le64(e + 32));
        if (first < 3) break;
        if (e[0] == 0x30 || e[1] == 0x30 || e[2] == 0x30 || e[3] == 0x30) break;
        std::u16string name;
        for (int c = 0; c < 36; ++c) {
            char16_t ch = Le16(e + 56 + 2 * c);
            if (ch == 0) break;
            name.push_back(ch);
        }
        collected.push_back({first, static_cast<std::int64_t>(Le64(e + 40)), Utf16ToUtf8(name)});
    }

    std::uint8_t boot[512];
    for (const Entry& entry : collected) {
        if (entry.first > (INT64_MAX / 512) - 4) break;
        bool ok = ReadSector(disk, entry.first * 512, boot, 512);
        if (entry.name == "Microsoft reserved partition") continue;
        if (!ok) return ReadError();
        BootInfo ntfs = TestNtfs(boot, false);
        if (ntfs.kind == BootKind::Ntfs) {
            // The running number advances for every NTFS entry, listed or not.
            if (ntfs.sizeBytes >= kMiB) {
                Add("NTFS", Format("%d   MB", static_cast<int>(ntfs.sizeBytes / kMiB)),
                    ntfs.sizeBytes, entry.first, NextNtfsStatus());
            } else {
                ++runningNumber_;
            }
        } else if (IsFatFamilyJump(boot)) {
            BootInfo fat = TestFatFamily(boot);
            std::string label, status;
            DescribeFatFamily(fat, label, status);
            if (fat.sizeBytes >= kMiB) {
                Add(label, Format("%lld  MB", static_cast<long long>(fat.sizeBytes / kMiB)),
                    fat.sizeBytes, entry.first, status);
            } else {
                Status(status);
            }
        } else {
            std::uint8_t probe[512];
            ReadSector(disk, (entry.first + 2) * 512, probe, 512);
            bool hfs = TestHfsPlusHeader(probe).kind == BootKind::HfsPlus;
            Add(hfs ? "HFS+" : entry.name,
                Format("%lld", static_cast<long long>((entry.last - entry.first) / 2048)),
                SectorsToBytes(entry.last - entry.first + 1).value_or(0), entry.first, "");
            continue;
        }
        if (stop_()) break;
    }
    return 0;
}

int Partition::ScanForVolumes(const VolumeView& disk) {
    stop_ = StopCheck(control);
    runningNumber_ = 0;
    ntfsCount_ = 0;
    Status("Scanning partition.....");
    if (onFilterButtonEnabled) onFilterButtonEnabled(false);

    // Sector numbers from the user: one no byte offset holds ends the scan at once.
    std::int64_t byte = customStartSector > 0 ? SectorsToBytes(customStartSector).value_or(-1) : 0;
    const bool hasEnd = customEndSector > 0;
    const std::int64_t endByte =
        hasEnd ? SectorsToBytes(customEndSector).value_or(std::numeric_limits<std::int64_t>::max())
               : 0;
    std::int64_t current = customStartSector;
    const std::int64_t total = totalSectors;
    if (reporter) reporter->SetProgressRange(0, 1000);
    // One chunk buffer for the whole scan: memory stays bounded whatever the disk size.
    std::vector<std::uint8_t> chunk(kChunkSectors * 512, 0);
    // An NTFS volume keeps a copy of its boot sector just behind its last
    // sector, where a skip lands; that copy is the same volume, not another.
    std::vector<std::uint8_t> ntfsBoot;
    std::int64_t ntfsBackupSector = -1;

    auto finish = [&](int rc) {
        if (onFilterButtonEnabled) onFilterButtonEnabled(true);
        return rc;
    };
    if (byte < 0 || current >= total) return finish(1);

    while (true) {
        errno = 0;
        if (!disk.Read(byte, chunk.data(), static_cast<std::int64_t>(chunk.size()))) {
            // The last chunk of a medium that is not a whole number of MiB is
            // short; its bytes are there, the rest reads as zeros.
            std::int64_t remaining = (total - current) * 512;
            if (remaining >= static_cast<std::int64_t>(chunk.size())) return finish(ReadError());
        }
        if (hasEnd && endByte < byte) break;
        std::int64_t i = 0;
        while (i < kChunkSectors) {
            if (stop_()) {
                Status("Scanned Partitions");
                break;
            }
            const std::uint8_t* s = chunk.data() + i * 512;
            BootInfo found;
            std::string label, status, size;
            std::int64_t start = (byte + i * 512) / 512;
            std::int64_t skipSectors = 0;
            if (s[0] == 0xEB && s[1] == 0x52) {
                found = TestNtfs(s, true);
                if (found.kind == BootKind::Ntfs && skipVolumeSize && start == ntfsBackupSector &&
                    std::equal(ntfsBoot.begin(), ntfsBoot.end(), s)) {
                    // The backup of the volume just listed: go on behind it.
                } else if (found.kind == BootKind::Ntfs && found.sizeBytes >= kMiB) {
                    Add("NTFS", Format("%d   MB", static_cast<int>(found.sizeBytes / kMiB)),
                        found.sizeBytes, start, NextNtfsStatus());
                    skipSectors = found.sizeBytes / 512;
                    ntfsBoot.assign(s, s + 512);
                    ntfsBackupSector = start + skipSectors;
                }
            } else if (s[0] == 0xEB) {
                found = TestFatFamily(s);
                if (DescribeFatFamily(found, label, status) && found.kind == BootKind::FatUnknown)
                    Status(status);
                if (found.kind != BootKind::FatUnknown && !label.empty() &&
                    found.sizeBytes >= kMiB) {
                    Add(label, Format("%lld  MB", static_cast<long long>(found.sizeBytes / kMiB)),
                        found.sizeBytes, start, status);
                    skipSectors = found.sizeBytes / 512;
                }
            } else {
                found = TestHfsPlusHeader(s);
                if (found.kind == BootKind::HfsPlus && found.sizeBytes >= kMiB) {
                    std::int64_t mib = found.sizeBytes / kMiB;
                    std::int64_t hfsStart = (byte + i * 512 - 1024) / 512;
                    if (mib <= kMaxHfsMiB && hfsStart >= 0)
                        Add("HFS+", Format("%lld  MB", static_cast<long long>(mib)),
                            found.sizeBytes, hfsStart, "found HFS+...");
                    skipSectors = found.sizeBytes / 512;
                }
            }
            if (skipVolumeSize && skipSectors > 0) i += skipSectors;
            if (i >= kChunkSectors) break;  // a skip leaves the chunk: go on behind the volume
            ++i;
        }
        if (stop_.StepStopped()) {
            Status("Scanned Partitions");
            break;
        }
        current += i;
        if (reporter && total > 0)
            reporter->SetProgressPos(static_cast<std::int64_t>(
                static_cast<double>(current) / static_cast<double>(total) * 1000.0));
        byte += i * 512;
        if (current >= total) break;
    }
    return finish(1);
}

}  // namespace tarnwick
