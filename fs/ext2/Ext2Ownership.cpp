/*
 * Decides which blocks are held now, in two stages. First the block bitmaps, read per group on
 * demand and cached, say whether blocks are in use. Then contested runs from deleted files are
 * intersected with the runs of live files and of the file system's own tables. Calls must go
 * Contest, then Seal, then Own for each live run, then Finish, before OwnedBlocks or OwnedWithin
 * are asked. This order matters because Own clips against the merged contested list and the
 * queries search the merged owned list.
 */
#include "fs/ext2/Ext2Ownership.h"

#include <algorithm>

namespace tarnwick {

namespace {
// Bitmaps kept at once; more groups than this are read again when asked.
constexpr std::size_t kMaxBitmaps = 4096;
}  // namespace

Ext2Ownership::Ext2Ownership(const VolumeView& volume, const Ext2Geometry& geometry,
                             const std::vector<Ext2GroupDescriptor>& descriptors)
    : volume_(volume), geo_(geometry), descriptors_(descriptors) {}

// Returns null for a group past the descriptors. When the cache is full it is cleared wholesale,
// which makes every earlier pointer dangle, so a pointer is usable only until the next call.
const std::vector<std::uint8_t>* Ext2Ownership::Bitmap(std::uint64_t group) {
    if (group >= descriptors_.size()) return nullptr;
    auto it = bitmaps_.find(group);
    if (it != bitmaps_.end()) return &it->second;
    if (bitmaps_.size() >= kMaxBitmaps) bitmaps_.clear();
    // The buffer starts zeroed, so an uninitialised bitmap or one outside the volume reads as all
    // free.
    std::vector<std::uint8_t> bits(geo_.blockSize, 0);
    const Ext2GroupDescriptor& d = descriptors_[group];
    // An uninitialised bitmap: nothing but the group's own tables was ever
    // allocated there. A bitmap outside the volume reads as all free.
    if (!d.blockBitmapUninit && d.blockBitmap != 0 && d.blockBitmap < geo_.blockCount)
        volume_.Read(static_cast<std::int64_t>(d.blockBitmap * geo_.blockSize), bits.data(),
                     geo_.blockSize);
    return &(bitmaps_[group] = std::move(bits));
}

// Blocks before firstDataBlock count as used. Past those, the count walks one group at a time with
// one bitmap each. A missing bitmap or a bit past its end counts as used. With a cluster ratio of
// 16, blocks 0 to 15 of a group share bit 0.
std::uint64_t Ext2Ownership::UsedBlocks(std::uint64_t start, std::uint64_t count) {
    std::uint64_t used = 0;
    if (geo_.blocksPerGroup == 0) return 0;
    for (std::uint64_t b = start; b < start + count && b < geo_.blockCount;) {
        if (b < geo_.firstDataBlock) {
            ++used;
            ++b;
            continue;
        }
        std::uint64_t group = (b - geo_.firstDataBlock) / geo_.blocksPerGroup;
        std::uint64_t groupStart = geo_.firstDataBlock + group * geo_.blocksPerGroup;
        const std::vector<std::uint8_t>* bits = Bitmap(group);
        std::uint64_t groupEnd = std::min(groupStart + geo_.blocksPerGroup, start + count);
        for (; b < groupEnd && b < geo_.blockCount; ++b) {
            std::uint64_t bit = (b - groupStart) / geo_.clusterRatio;
            if (!bits || bit / 8 >= bits->size() || ((*bits)[bit / 8] >> (bit % 8)) & 1) ++used;
        }
    }
    return used;
}

void Ext2Ownership::Contest(std::uint64_t start, std::uint64_t count) {
    if (count) contested_.push_back({start, start + count});
}

// Sorts by start, then joins overlapping or touching ranges: [0,5) and [5,8) become [0,8).
void Ext2Ownership::Merge(std::vector<Range>& ranges) {
    std::sort(ranges.begin(), ranges.end());
    std::vector<Range> merged;
    for (const Range& r : ranges) {
        if (!merged.empty() && r.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, r.second);
        else
            merged.push_back(r);
    }
    ranges.swap(merged);
}

// Merging first lets Own binary-search the contested list. owned_ is cleared and refilled with
// every group's bitmaps and inode table.
void Ext2Ownership::Seal() {
    Merge(contested_);
    owned_.clear();
    // The file system's own tables are never a file's data.
    for (const Ext2GroupDescriptor& d : descriptors_) {
        Own(d.blockBitmap, 1);
        Own(d.inodeBitmap, 1);
        Own(d.inodeTableBlock, geo_.InodeTableBlocks());
    }
}

// Keeps only the parts of a run that fall inside contested ranges. upper_bound finds the first
// range starting after start, and stepping back one catches a range that began earlier. With
// contested [10,20) and [30,40), Own(15, 20) records [15,20) and [30,35).
void Ext2Ownership::Own(std::uint64_t start, std::uint64_t count) {
    if (count == 0 || contested_.empty()) return;
    const std::uint64_t end = start + count;
    auto it = std::upper_bound(contested_.begin(), contested_.end(), Range{start, ~0ull});
    if (it != contested_.begin()) --it;
    for (; it != contested_.end() && it->first < end; ++it) {
        std::uint64_t lo = std::max(it->first, start);
        std::uint64_t hi = std::min(it->second, end);
        if (lo < hi) owned_.push_back({lo, hi});
    }
}

// Merging sorts owned_ and removes overlaps, which the search in OwnedWithin depends on.
void Ext2Ownership::Finish() {
    Merge(owned_);
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> Ext2Ownership::OwnedWithin(
    std::uint64_t start, std::uint64_t count) const {
    std::vector<Range> out;
    const std::uint64_t end = start + count;
    // Uses the same search as Own and clips each owned range to the requested window.
    auto it = std::upper_bound(owned_.begin(), owned_.end(), Range{start, ~0ull});
    if (it != owned_.begin()) --it;
    for (; it != owned_.end() && it->first < end; ++it) {
        std::uint64_t lo = std::max(it->first, start);
        std::uint64_t hi = std::min(it->second, end);
        if (lo < hi) out.push_back({lo, hi});
    }
    return out;
}

std::uint64_t Ext2Ownership::OwnedBlocks(std::uint64_t start, std::uint64_t count) const {
    std::uint64_t owned = 0;
    for (const Range& r : OwnedWithin(start, count)) owned += r.second - r.first;
    return owned;
}

}  // namespace tarnwick
