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
#include "disk/KindRegistry.h"
#include "disk/Partition.h"
#include "disk/PartitionText.h"

namespace tarnwick {
namespace {

using partition::kMiB;

constexpr int kChunkSectors = 2048;  // 1 MiB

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
    std::vector<std::uint8_t> lastBoot;
    std::int64_t backupByte = -1;
    const std::vector<const VolumeKind*> kinds = KindsOf(LayerRole::FileSystem);

    auto finish = [&](int rc) {
        if (onFilterButtonEnabled) onFilterButtonEnabled(true);
        return rc;
    };
    if (byte < 0 || current >= total) return finish(1);

    // A find is numbered in the disk's sectors when it starts on one (a
    // backup boot sector of a 512-byte volume on a 4 KiB disk does not).
    auto add = [&](const VolumeKind* kind, std::int64_t bytes, std::int64_t startByte) {
        const std::string size =
            Format(kind->sizeFormat.c_str(), static_cast<long long>(bytes / kMiB));
        const std::string status = CountedStatus(kind, kind->foundStatus);
        if (startByte % sectorBytes_ == 0)
            Add(kind->label, size, bytes, startByte / sectorBytes_, status, kind);
        else
            Add(kind->label, size, bytes, startByte / 512, status, kind, 512);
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
            const std::uint8_t* next = i + 1 < kChunkSectors ? s + 512 : nullptr;
            const std::int64_t at = byte + i * 512;
            std::int64_t skipSectors = 0;
            // Each kind tests the sector as where its signature lies: a boot
            // sector starts its volume, a superblock lies 1024 bytes in.
            for (const VolumeKind* kind : kinds) {
                if (at < kind->signatureOffset || !kind->testSector) continue;
                const ProbeMatch found = kind->testSector(s, next);
                if (!found) continue;
                if (!found.Strong()) {
                    if (!kind->weakStatus.empty()) Status(kind->weakStatus);
                    continue;
                }
                if (kind->backupAtEnd && skipVolumeSize && at == backupByte &&
                    std::equal(lastBoot.begin(), lastBoot.end(), s))
                    continue;  // the backup of the volume just listed: go on behind it
                if (found.sizeBytes < kMiB) continue;
                const std::int64_t start = at - kind->signatureOffset;
                if ((kind->maxListedMiB == 0 || found.sizeBytes / kMiB <= kind->maxListedMiB) &&
                    start >= 0)
                    add(kind, found.sizeBytes, start);
                skipSectors = found.sizeBytes / 512;
                if (kind->backupAtEnd) {
                    lastBoot.assign(s, s + 512);
                    backupByte = at + skipSectors * 512;
                }
                break;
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
