// Finds the volumes of a disk: by walking its partition tables (MBR with the
// extended chain, or GPT) or by scanning it for boot records, so that volumes
// whose partition entries are lost are found too. Start sectors are the
// disk's own (4096-byte sectors on a 4 KiB-sector disk).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/WorkerControl.h"
#include "disk/VolumeRecord.h"
#include "disk/VolumeView.h"

namespace tarnwick {

class Reporter;
struct VolumeKind;

class Partition {
  public:
    // Both read `disk`, the whole medium from its first byte.
    // Table walk. 0 when it ends normally, else the errno of the read that ended it.
    int ReadPartitionTables(const VolumeView& disk);
    // Signature scan in 1 MiB chunks. 1 when it ends normally (end of disk or
    // range, Stop), else the errno of the failed read.
    int ScanForVolumes(const VolumeView& disk);

    // Where results and texts go. `onVolumeFound` sees each record as it is
    // found (the page inserts the newest scan row on top).
    std::function<void(const VolumeRecord&)> onVolumeFound;
    // The page's "Filter Entries" button: disabled while a scan runs.
    std::function<void(bool enabled)> onFilterButtonEnabled;
    Reporter* reporter = nullptr;

    // The stop/pause gate of the page or command running the scan; may be null.
    WorkerControl* control = nullptr;
    bool skipVolumeSize = true;
    std::int64_t customStartSector = 0;
    std::int64_t customEndSector = 0;
    // Walk the GUID partition table even without a protective MBR.
    bool gptFormat = false;
    // Sector count of the medium in 512-byte sectors (the application's totalSectors).
    std::int64_t totalSectors = 0;
    // The disk's logical sector size; 0: the device's own, or for an image
    // the size at which its GPT header is found, else 512.
    std::int64_t sectorSize = 0;

    // Every record found so far, in the order found.
    std::vector<VolumeRecord> volumes;
    // The sector size the last walk or scan used.
    std::int64_t DiskSectorBytes() const { return sectorBytes_; }
    // Whether the last table walk read a GUID partition table (a protective
    // MBR, or --gpt), and whether it was the backup at the disk's end.
    bool ReadGpt() const { return readGpt_; }
    bool UsedBackupGpt() const { return usedBackupGpt_; }
    // Why table entries were left out (a GPT entry whose sectors lie past the
    // disk's end or whose size no byte count holds), one line each.
    std::vector<std::string> rejected;

  private:
    void Begin(const VolumeView& disk);
    int WalkMbr(const VolumeView& disk);
    int WalkExtendedChain(const VolumeView& disk, std::int64_t extendedBase);
    // The GPT walk. Without a sound header a protective MBR falls back to the
    // MBR walk (-1), while --gpt reads the header at LBA 1 unchecked.
    int WalkGpt(const VolumeView& disk, bool forced);
    int WalkGptEntries(const VolumeView& disk, const std::vector<std::uint8_t>& array,
                       std::uint32_t entrySize, std::uint32_t count, bool checked);
    // Records one partition-table entry; `inChain` picks the chain's texts.
    void AddTableEntry(const VolumeView& disk, std::uint8_t type, std::int64_t startSector,
                       std::uint32_t sectorCount, bool inChain);
    void Add(const std::string& label, const std::string& sizeText, std::int64_t sizeBytes,
             std::int64_t startSector, const std::string& status, const VolumeKind* kind,
             std::int64_t sectorSize = 0);
    void Status(const std::string& text);
    // A kind's status text, its "%d" replaced by how many of that kind were
    // found so far (this one included).
    std::string CountedStatus(const VolumeKind* kind, const std::string& text);

    StopCheck stop_;
    std::int64_t sectorBytes_ = 512;
    bool readGpt_ = false;
    bool usedBackupGpt_ = false;
    int runningNumber_ = 0;
    std::map<const VolumeKind*, int> foundCounts_;
};

}  // namespace tarnwick
