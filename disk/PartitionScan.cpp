// The signature scan of Partition: every 512-byte sector of the disk (or of
// a range of it) is tested for a boot record, so that volumes whose table
// entries are lost are found too.
#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

#include "core/Bytes.h"
#include "core/Reporter.h"
#include "core/Text.h"
#include "disk/BootRecord.h"
#include "disk/Partition.h"
#include "disk/PartitionText.h"

namespace tarnwick {
namespace {

using partition::kMiB;

constexpr int kChunkSectors = 2048;  // 1 MiB
constexpr std::int64_t kMaxHfsMiB = 20971519;

}  // namespace

int Partition::ScanForVolumes(const VolumeView& disk) {
    Begin(disk);
    Status("Scanning partition.....");
    if (onFilterButtonEnabled) onFilterButtonEnabled(false);

    // Sector numbers from the user, in the disk's own sectors: one no byte
    // offset holds ends the scan at once.
    std::int64_t byte =
        customStartSector > 0 ? SectorsToBytes(customStartSector, sectorBytes_).value_or(-1) : 0;
    const bool hasEnd = customEndSector > 0;
    const std::int64_t endByte = hasEnd ? SectorsToBytes(customEndSector, sectorBytes_)
                                              .value_or(std::numeric_limits<std::int64_t>::max())
                                        : 0;
    // Progress and the end of the medium count 512-byte sectors.
    std::int64_t current = byte / 512;
    const std::int64_t total = totalSectors;
    if (reporter) reporter->SetProgressRange(0, 1000);
    // One chunk buffer for the whole scan: memory stays bounded whatever the disk size.
    std::vector<std::uint8_t> chunk(kChunkSectors * 512, 0);
    // An NTFS volume keeps a copy of its boot sector just behind its last
    // sector, where a skip lands; that copy is the same volume, not another.
    std::vector<std::uint8_t> ntfsBoot;
    std::int64_t ntfsBackupByte = -1;

    auto finish = [&](int rc) {
        if (onFilterButtonEnabled) onFilterButtonEnabled(true);
        return rc;
    };
    if (byte < 0 || current >= total) return finish(1);

    // A find is numbered in the disk's sectors when it starts on one (a
    // backup boot sector of a 512-byte volume on a 4 KiB disk does not).
    auto add = [&](const std::string& label, const std::string& size, std::int64_t bytes,
                   std::int64_t startByte, const std::string& status) {
        if (startByte % sectorBytes_ == 0)
            Add(label, size, bytes, startByte / sectorBytes_, status);
        else
            Add(label, size, bytes, startByte / 512, status, 512);
    };

    while (true) {
        errno = 0;
        if (!disk.Read(byte, chunk.data(), static_cast<std::int64_t>(chunk.size()))) {
            // The last chunk of a medium that is not a whole number of MiB is
            // short; its bytes are there, the rest reads as zeros. Unreadable
            // sectors read as zeros too, and the scan goes on past them.
            std::int64_t remaining = (total - current) * 512;
            if (remaining >= static_cast<std::int64_t>(chunk.size()) &&
                disk.UnreadableWithin(byte, static_cast<std::int64_t>(chunk.size())).empty())
                return finish(partition::ReadError());
        }
        if (hasEnd && endByte < byte) break;
        std::int64_t i = 0;
        while (i < kChunkSectors) {
            if (stop_()) {
                Status("Scanned Partitions");
                break;
            }
            const std::uint8_t* s = chunk.data() + i * 512;
            const std::int64_t at = byte + i * 512;
            BootInfo found;
            std::string label, status;
            std::int64_t skipSectors = 0;
            if (s[0] == 0xEB && s[1] == 0x52) {
                found = TestNtfs(s, true);
                if (found.kind == BootKind::Ntfs && skipVolumeSize && at == ntfsBackupByte &&
                    std::equal(ntfsBoot.begin(), ntfsBoot.end(), s)) {
                    // The backup of the volume just listed: go on behind it.
                } else if (found.kind == BootKind::Ntfs && found.sizeBytes >= kMiB) {
                    add("NTFS", Format("%d   MB", static_cast<int>(found.sizeBytes / kMiB)),
                        found.sizeBytes, at, NextNtfsStatus());
                    skipSectors = found.sizeBytes / 512;
                    ntfsBoot.assign(s, s + 512);
                    ntfsBackupByte = at + skipSectors * 512;
                }
            } else if (s[0] == 0xEB) {
                found = TestFatFamily(s);
                if (partition::DescribeFatFamily(found, label, status) &&
                    found.kind == BootKind::FatUnknown)
                    Status(status);
                if (found.kind != BootKind::FatUnknown && !label.empty() &&
                    found.sizeBytes >= kMiB) {
                    add(label, Format("%lld  MB", static_cast<long long>(found.sizeBytes / kMiB)),
                        found.sizeBytes, at, status);
                    skipSectors = found.sizeBytes / 512;
                }
            } else {
                found = TestHfsPlusHeader(s);
                if (found.kind == BootKind::HfsPlus && found.sizeBytes >= kMiB) {
                    std::int64_t mib = found.sizeBytes / kMiB;
                    std::int64_t hfsStart = at - 1024;
                    if (mib <= kMaxHfsMiB && hfsStart >= 0)
                        add("HFS+", Format("%lld  MB", static_cast<long long>(mib)),
                            found.sizeBytes, hfsStart, "found HFS+...");
                    skipSectors = found.sizeBytes / 512;
                }
            }
            if (skipSectors == 0 && at >= 1024) {
                // An ext2/3/4 superblock, 1024 bytes into its volume: a lost
                // Linux partition is found as by its superblock.
                BootInfo ext = TestExtSuperblock(s, i + 1 < kChunkSectors ? s + 512 : nullptr);
                if (ext.kind == BootKind::Ext && ext.sizeBytes >= kMiB) {
                    add("extX", Format("%lld  MB", static_cast<long long>(ext.sizeBytes / kMiB)),
                        ext.sizeBytes, at - 1024, "found extX...");
                    skipSectors = ext.sizeBytes / 512;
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
