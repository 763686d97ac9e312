/*
 * Serves file bytes by walking the cluster runs in file order. Runs that end before the requested
 * offset are skipped, and the overlap of each later run is read from the volume until the request
 * is met.
 */
#include "fs/fat/LayoutSource.h"

#include <algorithm>
#include <cstring>

namespace tarnwick {

LayoutSource::LayoutSource(const ClusterSpace& space, const ClusterRuns& runs, std::uint64_t size)
    : space_(space), runs_(runs), size_(size) {}

bool LayoutSource::ReadAt(std::int64_t offset, void* buffer, std::int64_t count) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    if (count <= 0) return count == 0;
    // The buffer is zeroed first, so bytes past the runs or from a failed read come back as zeros.
    std::memset(out, 0, static_cast<std::size_t>(count));
    if (offset < 0 || space_.clusterSize == 0) return false;
    bytesRead_ += static_cast<std::uint64_t>(count);
    bool full = true;
    std::uint64_t position = static_cast<std::uint64_t>(offset);
    std::uint64_t done = 0;
    const std::uint64_t wanted = static_cast<std::uint64_t>(count);
    std::uint64_t runStart = 0;  // file byte where the run begins
    for (const ClusterRun& run : runs_) {
        if (done == wanted) break;
        const std::uint64_t runBytes = run.count * space_.clusterSize;
        if (position + done >= runStart + runBytes) {
            runStart += runBytes;
            continue;
        }
        const std::uint64_t within = position + done - runStart;
        const std::uint64_t piece = std::min(runBytes - within, wanted - done);
        const std::int64_t at = space_.offsetOf(run.first) + static_cast<std::int64_t>(within);
        if (!space_.volume.Read(at, out + done, static_cast<std::int64_t>(piece))) full = false;
        done += piece;
        runStart += runBytes;
    }
    // With 4096-byte clusters and runs of 2 clusters then 1, a read of 500 bytes at 8000 takes 192
    // bytes from the first run and 308 from the second. The result is false if fewer bytes were
    // found or a read failed.
    return full && done == wanted;
}

}  // namespace tarnwick
