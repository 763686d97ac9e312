// Finds the volumes of a disk: by walking its partition tables (MBR with the
// extended chain, or GPT) or by scanning it for boot records, so that volumes
// whose partition entries are lost are found too.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/WorkerControl.h"
#include "disk/VolumeRecord.h"
#include "disk/VolumeView.h"

namespace tarnwick {

class Reporter;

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
    bool gptFormat = false;
    // Sector count of the medium (the application's totalSectors).
    std::int64_t totalSectors = 0;

    // Every record found so far, in the order found.
    std::vector<VolumeRecord> volumes;

  private:
    int WalkMbr(const VolumeView& disk);
    int WalkExtendedChain(const VolumeView& disk, std::int64_t extendedBase);
    int WalkGpt(const VolumeView& disk);
    // Records one partition-table entry; `inChain` picks the chain's texts.
    void AddTableEntry(const VolumeView& disk, std::uint8_t type, std::int64_t startSector,
                       std::uint32_t sectorCount, bool inChain);
    void Add(const std::string& label, const std::string& sizeText, std::int64_t sizeBytes,
             std::int64_t startSector, const std::string& status);
    void Status(const std::string& text);
    std::string NextNtfsStatus();

    StopCheck stop_;
    int runningNumber_ = 0;
    int ntfsCount_ = 0;
};

}  // namespace tarnwick
