#include "fs/exfat/ExFatGeometrySolver.h"

#include <algorithm>
#include <cstring>

#include "core/Bytes.h"

namespace tarnwick {
namespace {

// The largest up-case table: one 16-bit mapping per UTF-16 code unit.
constexpr std::uint64_t kMaxTableBytes = 2 * 65536;
constexpr int kMaxShift = 16;  // 512-byte sectors, clusters up to 32 MiB

bool ZeroBytes(const std::uint8_t* p, std::size_t n) {
    return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0; });
}

}  // namespace

std::uint32_t UpcaseTableChecksum(const std::uint8_t* bytes, std::size_t count,
                                  std::uint32_t running) {
    for (std::size_t i = 0; i < count; ++i)
        running = ((running & 1) ? 0x80000000u : 0u) + (running >> 1) + bytes[i];
    return running;
}

void ExFatGeometrySolver::Clear() {
    bitmaps_.clear();
    upcases_.clear();
    tableStarts_.clear();
}

void ExFatGeometrySolver::NoteSector(std::int64_t offset, const std::uint8_t* sector) {
    // An up-case table maps the first characters to themselves: 0, 1, 2, ...
    bool identity = true;
    for (int i = 0; i < 16 && identity; ++i) identity = Le16(sector + 2 * i) == i;
    if (identity && tableStarts_.size() < kMaxClues) tableStarts_.push_back(offset);
    for (int s = 0; s < 16; ++s) {
        const std::uint8_t* e = sector + 32 * s;
        if (e[0] != 0x81 && e[0] != 0x82) continue;
        SystemEntry entry;
        entry.offset = offset + 32 * s;
        entry.firstCluster = Le32(e + 20);
        entry.dataLength = Le64(e + 24);
        if (entry.firstCluster < 2 || entry.dataLength == 0) continue;
        if (e[0] == 0x81) {
            // Flags 0 or 1 (which of two bitmaps), the rest reserved.
            if (e[1] > 1 || !ZeroBytes(e + 2, 18)) continue;
            if (bitmaps_.size() < kMaxClues) bitmaps_.push_back(entry);
        } else {
            if (!ZeroBytes(e + 1, 3) || !ZeroBytes(e + 8, 12) || entry.dataLength > kMaxTableBytes)
                continue;
            entry.checksum = Le32(e + 4);
            if (upcases_.size() < kMaxClues) upcases_.push_back(entry);
        }
    }
}

bool ExFatGeometrySolver::HasClues() const {
    return !bitmaps_.empty() && !upcases_.empty() && !tableStarts_.empty();
}

int ExFatGeometrySolver::Score(const VolumeView& volume, std::int64_t volumeBytes,
                               const SystemEntry& bitmap, const SystemEntry& upcase,
                               std::int64_t tableOffset, int shift, ExFatGeometry& out) const {
    const std::int64_t cs = std::int64_t{512} << shift;
    const std::int64_t heap =
        tableOffset - (static_cast<std::int64_t>(upcase.firstCluster) - 2) * cs;
    // The boot region (two copies of 12 sectors) and a FAT come first.
    if (heap < 24 * 512 || heap >= volumeBytes) return 0;
    // The root holds both entries near the start of one of its clusters.
    const std::int64_t intoRoot = bitmap.offset - heap;
    if (intoRoot < 0 || intoRoot % cs >= 8 * 32) return 0;
    const std::uint64_t rootCluster = static_cast<std::uint64_t>(intoRoot / cs) + 2;
    // The bitmap has a bit for every cluster of the heap. The volume's size
    // may be rounded or hold a tail past the heap: within a quarter either
    // way, which no neighbouring cluster size (half or double the count) is.
    const std::uint64_t clusters = static_cast<std::uint64_t>((volumeBytes - heap) / cs);
    const std::uint64_t bits = bitmap.dataLength * 8;
    if (clusters * 4 < bits * 3 || clusters * 2 > bits * 3) return 0;
    const std::int64_t bitmapOffset =
        heap + (static_cast<std::int64_t>(bitmap.firstCluster) - 2) * cs;
    if (bitmapOffset < heap || bitmapOffset >= volumeBytes) return 0;
    int score = 2;
    // The bitmap marks its own, the table's and the root's clusters in use.
    auto inUse = [&](std::uint64_t cluster) {
        if (cluster < 2 || (cluster - 2) / 8 >= bitmap.dataLength) return false;
        std::uint8_t byte = 0;
        volume.Read(bitmapOffset + static_cast<std::int64_t>((cluster - 2) / 8), &byte, 1);
        return ((byte >> ((cluster - 2) % 8)) & 1) != 0;
    };
    if (inUse(bitmap.firstCluster) && inUse(upcase.firstCluster) && inUse(rootCluster)) score += 2;
    out.heapOffset = heap;
    out.clusterShift = shift;
    out.bitmapOffset = bitmapOffset;
    out.bitmapBytes = bitmap.dataLength;
    return score;
}

std::optional<ExFatGeometry> ExFatGeometrySolver::Solve(const VolumeView& volume,
                                                        std::int64_t volumeBytes) const {
    if (!HasClues() || volumeBytes <= 0) return std::nullopt;
    std::optional<ExFatGeometry> best;
    int bestScore = 0;
    std::vector<std::uint8_t> table;
    for (const SystemEntry& upcase : upcases_) {
        for (std::int64_t start : tableStarts_) {
            table.assign(static_cast<std::size_t>(upcase.dataLength), 0);
            if (!volume.Read(start, table.data(), static_cast<std::int64_t>(table.size())) ||
                UpcaseTableChecksum(table.data(), table.size()) != upcase.checksum)
                continue;
            for (const SystemEntry& bitmap : bitmaps_) {
                // The two entries stand in the same folder, side by side.
                if (std::abs(bitmap.offset - upcase.offset) > 8 * 32) continue;
                for (int shift = 0; shift <= kMaxShift; ++shift) {
                    ExFatGeometry geometry;
                    int score = Score(volume, volumeBytes, bitmap, upcase, start, shift, geometry);
                    if (score > bestScore) {
                        bestScore = score;
                        best = geometry;
                    }
                }
            }
        }
    }
    return best;
}

}  // namespace tarnwick
