// An attribute's contents handed out piece by piece at their positions:
// resident values, runs of clusters read in bounded chunks, sparse runs and
// the part past the initialized size left out (they read as zeros), and
// LZNT1 compression units decompressed one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "disk/VolumeView.h"
#include "fs/ntfs/NtfsMft.h"

namespace tarnwick {

// Receives `count` bytes for position `offset`; false ends the copy.
using NtfsSink =
    std::function<bool(std::uint64_t offset, const std::uint8_t* data, std::size_t count)>;

struct NtfsCopyResult {
    bool sinkOk = true;
    // The contents' length: the data size, or less where the runs end
    // before it (a lying size).
    std::uint64_t length = 0;
    // Why some bytes could not be had ("" when all could).
    std::string problem;
};

// Copies `data` (uncompressed or LZNT1; `raw` hands compressed and encrypted
// clusters out as stored).
NtfsCopyResult CopyNtfsData(const VolumeView& volume, std::uint64_t clusterSize,
                            const NtfsAttributeData& data, const NtfsSink& sink, bool raw = false);

}  // namespace tarnwick
