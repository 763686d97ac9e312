/*
 * Turns an inode's block map into runs of data blocks in logical order, for classic block pointers
 * and for extent trees. ForEachRun resets the per-walk state and picks the walker. The walker
 * sends each block or extent to Add, which clips it to the limit and drops runs that go backwards.
 * Add also merges touching runs into one pending run, which Flush hands to the caller's visitor.
 * Every indirect block or tree node is read through ReadMapBlock, which charges a shared budget. A
 * damaged map therefore ends the walk early rather than looping.
 */
#include "fs/ext2/Ext2BlockMap.h"

#include "core/Bytes.h"

namespace tarnwick {

namespace {
constexpr std::uint16_t kExtentMagic = 0xF30A;
// Deepest extent tree accepted; it sizes both the frame stack in WalkExtents and levels_, which
// the constructor makes as one reused read buffer per tree level.
constexpr int kMaxExtentDepth = 5;
// Extent lengths above this mark an uninitialised extent of (length - 32768) blocks.
constexpr std::uint32_t kInitialisedMax = 32768;
constexpr int kDirectPointers = 12;
}  // namespace

Ext2BlockMap::Ext2BlockMap(const VolumeView& volume, const Ext2Geometry& geometry)
    : volume_(volume), geo_(geometry), levels_(kMaxExtentDepth + 1) {}

void Ext2BlockMap::ForEachRun(const std::uint8_t* inode, std::uint64_t logicalLimit,
                              const std::function<bool(const Ext2DataRun&)>& visit) {
    limit_ = logicalLimit;
    // For example, a limit of 100 blocks lets the walk read at most 116 map blocks, and never more
    // than the volume has blocks.
    budget_ = logicalLimit + 16;
    if (budget_ > geo_.blockCount) budget_ = geo_.blockCount;
    nextLogical_ = 0;
    mapReadFailed_ = false;
    visit_ = &visit;
    havePending_ = false;
    std::uint32_t flags = ext2inode::Flags(inode);
    // Returns before any run is visited, so such an inode yields no runs.
    if (flags & ext2inode::kInlineDataFlag) return;  // the data sits in the inode itself
    bool more = (flags & ext2inode::kExtentsFlag) &&
                        Le16(inode + ext2inode::kBlockMapOffset) == kExtentMagic
                    ? WalkExtents(inode)
                    : WalkPointers(inode);
    // A walker returns false only when visit asked to stop; otherwise the last merged run is still
    // pending and must be delivered here.
    if (more) Flush();
    visit_ = nullptr;
}

bool Ext2BlockMap::ReadMapBlock(std::uint64_t block, std::vector<std::uint8_t>& into) {
    // False means the block is refused (zero, outside the volume, or over budget) and the caller
    // skips that subtree. A read that fails still returns true: the walk goes on over the buffer,
    // which is zero-filled unless the reader wrote into it, and MapReadFailed reports the failure
    // after the walk.
    if (block == 0 || block >= geo_.blockCount || budget_ == 0) return false;
    --budget_;
    if (mapVisitor_) mapVisitor_(block);
    into.assign(geo_.blockSize, 0);
    bool ok = source_ ? source_(block, into)
                      : volume_.Read(static_cast<std::int64_t>(block * geo_.blockSize), into.data(),
                                     geo_.blockSize);
    if (into.size() != geo_.blockSize) into.assign(geo_.blockSize, 0);
    if (!ok) mapReadFailed_ = true;
    return true;
}

bool Ext2BlockMap::Add(std::uint64_t logical, std::uint64_t physical, std::uint64_t count,
                       bool zeros) {
    // Returns false only when the visitor stopped the walk; every dropped or clipped run returns
    // true so the walk carries on.
    if (logical >= limit_ || count == 0) return true;
    // Runs must move forward; an overlapping one comes from a damaged map.
    if (logical < nextLogical_) return true;
    // Clipping keeps runs inside the limit: a run at logical 98 of 5 blocks with limit 100 becomes
    // 2 blocks.
    if (count > limit_ - logical) count = limit_ - logical;
    // A run pointing outside the volume is still reported, but as zeros, so a reader never leaves
    // the volume; the physical check comes first so the subtraction cannot wrap.
    if (!zeros &&
        (physical == 0 || physical >= geo_.blockCount || count > geo_.blockCount - physical))
        zeros = true;
    nextLogical_ = logical + count;
    // Merges only exact continuations: pending {logical 10, physical 500, 2 blocks} plus (12, 502,
    // 3) becomes 5 blocks, while (12, 700, 1) flushes it and starts a new run. Zero runs merge on
    // logical order alone.
    if (havePending_ && pending_.zeros == zeros &&
        pending_.logicalBlock + pending_.blockCount == logical &&
        (zeros || pending_.physicalBlock + pending_.blockCount == physical)) {
        pending_.blockCount += count;
        return true;
    }
    if (!Flush()) return false;
    pending_ = {logical, zeros ? 0 : physical, count, zeros};
    havePending_ = true;
    return true;
}

bool Ext2BlockMap::Flush() {
    if (!havePending_) return true;
    havePending_ = false;
    // Relies on visit_ set by ForEachRun, so it may only run inside a walk.
    return (*visit_)(pending_);
}

bool Ext2BlockMap::WalkPointers(const std::uint8_t* inode) {
    const std::uint8_t* pointers = inode + ext2inode::kBlockMapOffset;
    for (int i = 0; i < kDirectPointers; ++i) {
        std::uint32_t block = Le32(pointers + 4 * i);
        if (block != 0 && !Add(static_cast<std::uint64_t>(i), block, 1, false)) return false;
    }
    // With 4096-byte blocks there are 1024 pointers per block: logical 0 to 11 are direct, the
    // single-indirect tree covers 12 to 1035, the double one starts at 1036 and the triple one at
    // 1036 + 1048576.
    const std::uint64_t perBlock = geo_.blockSize / 4;
    std::uint64_t logical = kDirectPointers;
    std::uint64_t span = perBlock;
    // Pointer 12 is single-, 13 double-, 14 triple-indirect; a zero one is a hole.
    for (int depth = 1; depth <= 3; ++depth) {
        if (logical >= limit_) break;
        // Indirect trees are skipped once their first logical block reaches the limit, which saves
        // their map block reads.
        std::uint32_t block = Le32(pointers + 4 * (kDirectPointers - 1 + depth));
        if (block != 0 && !WalkIndirect(block, depth, logical)) return false;
        logical += span;
        span *= perBlock;
    }
    return true;
}

bool Ext2BlockMap::WalkIndirect(std::uint32_t rootBlock, int depth, std::uint64_t logicalStart) {
    struct Frame {
        std::uint32_t next = 0;
        std::uint64_t logical = 0;
        std::uint64_t span = 0;  // logical blocks per pointer at this level
    };
    const std::uint32_t perBlock = geo_.blockSize / 4;
    // A depth-first walk without recursion; levels_[i] holds the block read at level i, and its
    // frame holds the next pointer and the logical block of that pointer's first data block.
    Frame frames[3];
    // A root at depth 3 gives each root pointer a span of perBlock squared blocks, and each level
    // below divides it by perBlock down to 1.
    std::uint64_t span = 1;
    for (int i = 1; i < depth; ++i) span *= perBlock;
    // An unreadable root only loses this tree; true lets the rest of the map be walked.
    if (!ReadMapBlock(rootBlock, levels_[0])) return true;
    frames[0] = {0, logicalStart, span};
    int top = 0;
    while (top >= 0) {
        Frame& f = frames[top];
        // A level is left when its pointers run out or the next pointer would start at or past the
        // limit, so no block beyond the limit is read.
        if (f.next >= perBlock || f.logical + f.next * f.span >= limit_) {
            --top;
            continue;
        }
        std::uint32_t block = Le32(levels_[top].data() + 4 * f.next);
        std::uint64_t logical = f.logical + f.next * f.span;
        ++f.next;
        if (block == 0) continue;
        // Data pointers go to Add one block at a time; Add merges consecutive ones back into runs.
        if (f.span == 1) {
            if (!Add(logical, block, 1, false)) return false;
        } else if (ReadMapBlock(block, levels_[top + 1])) {
            frames[top + 1] = {0, logical, f.span / perBlock};
            ++top;
        }
    }
    return true;
}

bool Ext2BlockMap::WalkExtents(const std::uint8_t* inode) {
    struct Frame {
        const std::uint8_t* node = nullptr;
        std::uint32_t entries = 0;
        std::uint32_t next = 0;
        int depth = 0;
    };
    auto header = [](const std::uint8_t* node, std::size_t bytes, Frame& out) {
        if (Le16(node) != kExtentMagic) return false;
        std::uint32_t entries = Le16(node + 2);
        std::uint32_t depth = Le16(node + 6);
        // The entry count must fit in the node after its 12-byte header, at 12 bytes per entry, so
        // reading entries never runs past the root's bytes or the tree block.
        if (entries > (bytes - 12) / 12 || depth > kMaxExtentDepth) return false;
        out = {node, entries, 0, static_cast<int>(depth)};
        return true;
    };
    Frame frames[kMaxExtentDepth + 1];
    if (!header(inode + ext2inode::kBlockMapOffset, ext2inode::kBlockMapBytes, frames[0]))
        return true;
    int top = 0;
    while (top >= 0) {
        Frame& f = frames[top];
        if (f.next >= f.entries) {
            --top;
            continue;
        }
        const std::uint8_t* e = f.node + 12 + 12 * f.next;
        ++f.next;
        std::uint64_t logical = Le32(e);
        // Only this entry is skipped, not the rest of the node.
        if (logical >= limit_) continue;
        if (f.depth == 0) {
            std::uint32_t length = Le16(e + 4);
            // A stored length of 32770 means 2 uninitialised blocks, reported as zeros; exactly
            // 32768 is an initialised run of 32768 blocks.
            bool uninitialised = length > kInitialisedMax;
            if (uninitialised) length -= kInitialisedMax;
            std::uint64_t start = (static_cast<std::uint64_t>(Le16(e + 6)) << 32) | Le32(e + 8);
            if (!Add(logical, start, length, uninitialised)) return false;
            continue;
        }
        std::uint64_t child = Le32(e + 4) | (static_cast<std::uint64_t>(Le16(e + 8)) << 32);
        // Each level lies one below its parent, which bounds the depth.
        if (top + 1 > kMaxExtentDepth || !ReadMapBlock(child, levels_[top + 1])) continue;
        Frame next;
        // Requiring the child to be exactly one level below keeps the walk finite even when a
        // damaged node points back up the tree; a node failing its header is dropped with its
        // subtree.
        if (!header(levels_[top + 1].data(), geo_.blockSize, next) || next.depth != f.depth - 1)
            continue;
        frames[++top] = next;
    }
    return true;
}

}  // namespace tarnwick
