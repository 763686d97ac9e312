/*
 * Finds where cluster 2 lies by voting. Each sector that starts with a "." folder entry followed
 * by ".." gives one candidate start, worked out from the cluster the "." entry names. The start
 * with the most votes wins. RootAreaBefore then places the fixed root area that ends at that
 * start.
 */
#include "fs/fat/FatDataStart.h"

#include <algorithm>
#include <cstring>

#include "core/Bytes.h"

namespace tarnwick {
namespace {

bool FolderAttribute(std::uint8_t a) {
    // Mask 0x18 keeps the directory and volume-label bits: the directory bit must be set and the
    // label bit clear.
    return (a & 0x18) == 0x10;
}

}  // namespace

void FatDataStartVotes::Count(const std::uint8_t* slot, std::uint64_t offset,
                              std::uint64_t clusterSize, std::uint64_t clusters, bool fat32) {
    if (std::memcmp(slot, ".          ", 11) != 0 || !FolderAttribute(slot[11])) return;
    if (std::memcmp(slot + 32, "..         ", 11) != 0 || !FolderAttribute(slot[32 + 11])) return;
    // FAT12/16 folders keep the high word of the cluster at 0.
    if (!fat32 && Le16(slot + 20) != 0) return;
    std::uint64_t cluster = (fat32 ? std::uint64_t{Le16(slot + 20)} << 16 : 0) | Le16(slot + 26);
    if (cluster < 2 || cluster >= clusters || clusterSize == 0) return;
    // For example, cluster 5 with 4096-byte clusters at offset 131072 gives before = 12288 and
    // start = 118784.
    std::uint64_t before = (cluster - 2) * clusterSize;
    // A folder named this far in would put cluster 2 before byte 0.
    if (before > offset) return;
    std::uint64_t start = offset - before;
    auto it = votes_.find(start);
    if (it != votes_.end())
        ++it->second;
    else if (votes_.size() < kMaxStarts)
        votes_.emplace(start, 1);
}

std::optional<std::uint64_t> FatDataStartVotes::Winner() const {
    std::optional<std::uint64_t> best;
    std::uint32_t most = 0;
    for (const auto& [start, count] : votes_) {
        // The map iterates in ascending order, so the strict comparison keeps the lower start on a
        // tie.
        if (count > most) {
            most = count;
            best = start;
        }
    }
    return best;
}

FatRootArea RootAreaBefore(std::uint64_t dataStart, const std::vector<std::int64_t>& fats,
                           std::uint64_t fallbackBytes) {
    constexpr std::uint64_t kMaxRootBytes = 65535ull * 32;
    if (fats.size() >= 2 && fats[0] >= 0 && fats[1] > fats[0]) {
        auto first = static_cast<std::uint64_t>(fats[0]),
             second = static_cast<std::uint64_t>(fats[1]);
        // For example, FATs at 512 and 4608 put the root at 8704.
        std::uint64_t root = second + (second - first);
        if (root < dataStart && dataStart - root <= kMaxRootBytes && (dataStart - root) % 32 == 0)
            return {root, dataStart - root};
    }
    std::uint64_t bytes = std::min(fallbackBytes, dataStart);
    return {dataStart - bytes, bytes};
}

}  // namespace tarnwick
