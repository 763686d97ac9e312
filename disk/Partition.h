// Finds the volumes of a disk: by walking its partition tables (MBR with the
// extended chain, or GPT) or by scanning it for boot records, so that volumes
// whose partition entries are lost are found too.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "disk/VolumeRecord.h"

namespace tarnwick {

class readWriteInterface;
class Reporter;

class Partition {
  public:
    // Table walk. 0 when it ends normally, else the errno of the read that ended it.
    int ReadPartitionTables(readWriteInterface& reader);
    // Signature scan in 1 MiB chunks. 1 when it ends normally (end of disk or
    // range, Stop, failed seek), else the errno of the failed read.
    int ScanForVolumes(readWriteInterface& reader);

    // Where results and texts go. `onVolumeFound` sees each record as it is
    // found (the page inserts the newest scan row on top).
    std::function<void(const VolumeRecord&)> onVolumeFound;
    // The page's "Filter Entries" button: disabled while a scan runs.
    std::function<void(bool enabled)> onFilterButtonEnabled;
    Reporter* reporter = nullptr;

    std::atomic<bool> stopRequested{false};
    bool skipVolumeSize = true;
    std::int64_t customStartSector = 0;
    std::int64_t customEndSector = 0;
    bool gptFormat = false;
    // Sector count of the medium (the application's totalSectors).
    std::int64_t totalSectors = 0;

    // Every record found so far, in the order found.
    std::vector<VolumeRecord> volumes;

  private:
    int WalkMbr(readWriteInterface& reader);
    int WalkExtendedChain(readWriteInterface& reader, std::int64_t extendedBase);
    int WalkGpt(readWriteInterface& reader);
    // Records one partition-table entry; `inChain` picks the chain's texts.
    void AddTableEntry(readWriteInterface& reader, std::uint8_t type, std::int64_t startSector,
                       std::uint32_t sectorCount, bool inChain);
    void Add(const std::string& label, const std::string& sizeText, std::int64_t startSector,
             const std::string& status);
    void Status(const std::string& text);
    std::string NextNtfsStatus();

    int runningNumber_ = 0;
    int ntfsCount_ = 0;
};

}  // namespace tarnwick
