/*
 * Reads an ext3/4 journal in one pass over its log, rebuilding transactions from descriptor,
 * revoke, data and commit blocks. Process receives each block in log order and keeps one open
 * transaction in open_. A commit with the same sequence, after every tag has met its data block,
 * moves the block copies into copies_ and passes the held blocks to the caller's committed
 * callback; any block out of place drops the transaction. Read must come first, and CopiesOf and
 * ReadCopy then find and reread copies by file-system block.
 */
#include "fs/ext2/Ext2Journal.h"

#include <algorithm>
#include <cstring>

#include "core/Bytes.h"

namespace tarnwick {

namespace {
constexpr std::uint32_t kMagic = 0xC03B3998;
constexpr std::uint32_t kDescriptor = 1;
constexpr std::uint32_t kCommit = 2;
constexpr std::uint32_t kSuperblockV1 = 3;
constexpr std::uint32_t kSuperblockV2 = 4;
constexpr std::uint32_t kRevoke = 5;
constexpr std::uint32_t kIncompatRevoke = 0x1;
constexpr std::uint32_t kIncompat64Bit = 0x2;
constexpr std::uint32_t kIncompatChecksumV2 = 0x8;
constexpr std::uint32_t kIncompatChecksumV3 = 0x10;
constexpr std::uint32_t kIncompatFastCommit = 0x20;
constexpr std::uint32_t kDefaultFastCommitBlocks = 256;
constexpr std::uint32_t kTagEscaped = 0x1;
constexpr std::uint32_t kTagSameUuid = 0x2;
constexpr std::uint32_t kTagLast = 0x8;
constexpr std::size_t kHeader = 12;
constexpr std::size_t kUuid = 16;
// The log is read in pieces of this many bytes.
constexpr std::uint64_t kChunkBytes = 256 << 10;
// How often, in log positions, the stop callback is asked.
constexpr std::uint64_t kStopEvery = 1024;

// A header starts with the journal magic and has a big-endian type from descriptor through revoke.
bool IsHeader(const std::uint8_t* block) {
    if (Be32(block) != kMagic) return false;
    std::uint32_t type = Be32(block + 4);
    return type >= kDescriptor && type <= kRevoke;
}
}  // namespace

Ext2Journal::Ext2Journal(const VolumeView& volume, const Ext2Geometry& geometry)
    : volume_(volume), geo_(geometry) {}

// Maps log positions to volume blocks through the journal inode's runs, with zero runs read as
// zeros. It returns false when a position is unmapped (the rest of out is then zeroed) or when a
// volume read fails; after a failed read, later runs are still read.
bool Ext2Journal::ReadLog(std::uint64_t position, std::uint64_t count, std::uint8_t* out) const {
    const std::uint64_t bs = geo_.blockSize;
    bool ok = true;
    // The runs come in logical order; find the one holding `position`.
    auto it =
        std::upper_bound(runs_.begin(), runs_.end(), position,
                         [](std::uint64_t p, const Ext2DataRun& r) { return p < r.logicalBlock; });
    // Steps back to the run starting at or before position. When no run does, the loop zeroes out
    // and returns false.
    if (it != runs_.begin()) --it;
    while (count > 0) {
        if (it == runs_.end() || position < it->logicalBlock) {
            // Not mapped: reads as zeros.
            std::memset(out, 0, count * bs);
            return false;
        }
        if (position >= it->logicalBlock + it->blockCount) {
            ++it;
            continue;
        }
        // Example: with a run over logical blocks 10..19, position 15 and count 8 read 5 blocks
        // here and 3 from the following run.
        std::uint64_t n = std::min(count, it->logicalBlock + it->blockCount - position);
        if (it->zeros) {
            std::memset(out, 0, n * bs);
        } else {
            std::uint64_t physical = it->physicalBlock + (position - it->logicalBlock);
            ok = volume_.Read(static_cast<std::int64_t>(physical * bs), out,
                              static_cast<std::int64_t>(n * bs)) &&
                 ok;
        }
        out += n * bs;
        position += n;
        count -= n;
    }
    return ok;
}

// Reads log block 0 and sets the log range [first_, end_) and the feature flags that shape tags
// and revoke records. It fails when the magic, type or block size do not match, or when the first
// log block is 0 or not below the usable length.
bool Ext2Journal::ReadSuperblock() {
    scratch_.assign(geo_.blockSize, 0);
    if (!ReadLog(0, 1, scratch_.data())) return false;
    const std::uint8_t* sb = scratch_.data();
    std::uint32_t type = Be32(sb + 4);
    if (Be32(sb) != kMagic || (type != kSuperblockV1 && type != kSuperblockV2)) return false;
    if (Be32(sb + 0xC) != geo_.blockSize) return false;
    std::uint64_t mapped = runs_.empty() ? 0 : runs_.back().logicalBlock + runs_.back().blockCount;
    // The length the superblock claims, capped by the log blocks the runs map.
    std::uint64_t maxLength = std::min<std::uint64_t>(Be32(sb + 0x10), mapped);
    std::uint32_t incompat = type == kSuperblockV2 ? Be32(sb + 0x28) : 0;
    if (incompat & kIncompatFastCommit) {
        // The fast-commit area at the end holds no block copies.
        std::uint32_t fast = Be32(sb + 0x54);
        if (fast == 0) fast = kDefaultFastCommitBlocks;
        // Example: a length of 32768 with 256 fast-commit blocks leaves 32512 blocks for
        // transactions.
        maxLength = maxLength > fast ? maxLength - fast : 0;
    }
    first_ = Be32(sb + 0x14);
    if (first_ == 0 || first_ >= maxLength) return false;
    end_ = static_cast<std::uint32_t>(maxLength);
    sixtyFourBit_ = (incompat & kIncompat64Bit) != 0;
    checksumV2_ = (incompat & kIncompatChecksumV2) != 0;
    checksumV3_ = (incompat & kIncompatChecksumV3) != 0;
    (void)kIncompatRevoke;
    return true;
}

// Resets all state, maps the journal inode's runs and reads the superblock, then feeds every block
// from first_ to end_ to Process in chunks. The keep and committed callbacks are only referenced
// during the call.
bool Ext2Journal::Read(const std::uint8_t* journalInode, const Ext2DirRules& directoryRules,
                       const KeepBlock& keep, const CommittedBlock& committed,
                       const std::function<bool()>& stop) {
    copies_.clear();
    runs_.clear();
    stats_ = {};
    open_ = {};
    directoryRules_ = directoryRules;
    // Removed-record search is off, so only the live chain decides whether a logged block looks
    // like a directory block.
    directoryRules_.removed = false;
    const std::uint64_t bs = geo_.blockSize;
    if (!volume_.HasSource() || bs == 0) return false;
    Ext2BlockMap map(volume_, geo_);
    // The inode's size rounded up to whole blocks, capped below at the volume's block count.
    std::uint64_t blocks = (ext2inode::Size(journalInode) + bs - 1) / bs;
    map.ForEachRun(journalInode, std::min<std::uint64_t>(blocks, geo_.blockCount),
                   [this](const Ext2DataRun& run) {
                       runs_.push_back(run);
                       return true;
                   });
    if (runs_.empty() || !ReadSuperblock()) return false;
    keep_ = &keep;
    committed_ = &committed;

    // One pass over the log in order.
    const std::uint64_t perChunk = std::max<std::uint64_t>(1, kChunkBytes / bs);
    std::vector<std::uint8_t> chunk;
    bool stopped = false;
    for (std::uint64_t at = first_; at < end_ && !stopped; at += perChunk) {
        std::uint64_t n = std::min<std::uint64_t>(perChunk, end_ - at);
        chunk.resize(n * bs);
        // The read result is not checked; unmapped blocks arrive as zeros.
        ReadLog(at, n, chunk.data());
        stats_.blocksRead += n;
        for (std::uint64_t i = 0; i < n; ++i) {
            // Checked at absolute positions that are multiples of 1024, so the first check can
            // come before 1024 blocks are read.
            if ((at + i) % kStopEvery == 0 && stop && stop()) {
                stopped = true;
                break;
            }
            Process(static_cast<std::uint32_t>(at + i), chunk.data() + i * bs);
        }
    }
    // A transaction that runs past the end of the log continues at its start.
    std::vector<std::uint8_t> one(bs);
    // Rereads from first_ one block at a time, only while a transaction stays open; it stops when
    // that transaction commits or is dropped.
    for (std::uint64_t p = first_; open_.open && !stopped && p < end_; ++p) {
        ReadLog(p, 1, one.data());
        ++stats_.blocksRead;
        Process(static_cast<std::uint32_t>(p), one.data());
    }
    // A transaction still open here counts as broken.
    Drop();
    // Orders the copies by block, then sequence, then log position, so CopiesOf gets each block's
    // copies oldest first.
    std::sort(copies_.begin(), copies_.end(),
              [](const Ext2JournalCopy& a, const Ext2JournalCopy& b) {
                  return a.block != b.block         ? a.block < b.block
                         : a.sequence != b.sequence ? a.sequence < b.sequence
                                                    : a.position < b.position;
              });
    keep_ = nullptr;
    committed_ = nullptr;
    return true;
}

// While tags wait for data, the next non-header block is their data. Otherwise only headers
// matter: commit, descriptor and revoke move the open transaction forward, and anything else drops
// it.
void Ext2Journal::Process(std::uint32_t position, const std::uint8_t* block) {
    const std::size_t bs = geo_.blockSize;
    if (open_.open && open_.nextTag < open_.tags.size()) {
        // A data block of the open transaction. One that starts with the
        // magic was written over by a later transaction (data blocks that do
        // are stored escaped).
        if (!IsHeader(block)) {
            const Tag& tag = open_.tags[open_.nextTag++];
            // A tag naming block 0, or a block past the file system, uses up its data block but
            // keeps no copy.
            if (tag.block == 0 || tag.block >= geo_.blockCount) return;
            Ext2JournalCopy copy;
            copy.block = tag.block;
            copy.sequence = open_.sequence;
            copy.position = position;
            copy.escaped = tag.escaped;
            const std::uint8_t* data = block;
            // An escaped block was logged without its leading magic; the magic is put back before
            // any test or hold.
            if (tag.escaped) {
                scratch_.assign(block, block + bs);
                scratch_[0] = 0xC0;
                scratch_[1] = 0x3B;
                scratch_[2] = 0x39;
                scratch_[3] = 0x98;
                data = scratch_.data();
            }
            if (LooksLikeDirectoryBlock(data, bs, directoryRules_)) {
                copy.directory = true;
                // When the first record's name is "." with a length of 1, its inode field gives
                // the folder's own inode number.
                if (data[6] == 1 && data[8] == '.') copy.dotInode = Le32(data);
            }
            // Only blocks the caller asks for are held in full. A block logged twice in one
            // transaction keeps its last data.
            if ((*keep_)(tag.block)) Hold(tag.block, data);
            open_.blocks.push_back(copy);
            return;
        }
        // A header where data was awaited ends the open transaction as broken, and the header is
        // then handled as usual.
        Drop();
    }
    if (!IsHeader(block)) {
        // Neither a header nor an awaited data block: what was open was cut.
        Drop();
        return;
    }
    const std::uint32_t type = Be32(block + 4);
    const std::uint32_t sequence = Be32(block + 8);
    if (type == kCommit) {
        // Commits only when the sequence matches and every tag has met its data block; any other
        // commit drops the open transaction.
        if (open_.open && open_.sequence == sequence && open_.nextTag == open_.tags.size())
            Commit();
        else
            Drop();
        return;
    }
    // A journal superblock type inside the log ends the open transaction.
    if (type != kDescriptor && type != kRevoke) {
        Drop();
        return;
    }
    // A descriptor or revoke block with a new sequence drops the unfinished transaction and opens
    // a new one. Further descriptors with the same sequence add tags.
    if (open_.open && open_.sequence != sequence) Drop();
    if (!open_.open) {
        open_.open = true;
        open_.sequence = sequence;
    }
    if (type == kDescriptor) {
        ParseDescriptor(block);
        return;
    }
    // Revoke records: the count of bytes used, bounded by the block.
    const std::size_t tail = (checksumV2_ || checksumV3_) ? 4 : 0;
    std::size_t used = std::min<std::size_t>(Be32(block + kHeader), bs - tail);
    const std::size_t record = sixtyFourBit_ ? 8 : 4;
    if (used > kHeader + 4) stats_.revoked += (used - kHeader - 4) / record;
}

// Appends one tag per entry until the last-tag flag or the end of the block. Each tag is followed
// by a 16-byte UUID unless it has the same-UUID flag.
void Ext2Journal::ParseDescriptor(const std::uint8_t* block) {
    const std::size_t bs = geo_.blockSize;
    // Tags take 16 bytes with checksum v3; otherwise 8, plus 2 with checksum v2, plus 4 with
    // 64-bit block numbers.
    std::size_t tagBytes = checksumV3_ ? 16 : 8 + (checksumV2_ ? 2 : 0) + (sixtyFourBit_ ? 4 : 0);
    if (checksumV3_) tagBytes = 16;
    // With checksums, the block's last 4 bytes hold a checksum tail and no tags.
    const std::size_t limit = bs - ((checksumV2_ || checksumV3_) ? 4 : 0);
    // No transaction holds more blocks than the log.
    const std::size_t most = end_ - first_;
    for (std::size_t at = kHeader; at + tagBytes <= limit && open_.tags.size() < most;) {
        const std::uint8_t* t = block + at;
        std::uint64_t number = Be32(t);
        // The flags are 32 bits at offset 4 with checksum v3, else 16 bits at offset 6.
        std::uint32_t flags = checksumV3_ ? Be32(t + 4) : Be16(t + 6);
        if (sixtyFourBit_) number |= static_cast<std::uint64_t>(Be32(t + 8)) << 32;
        open_.tags.push_back({number, (flags & kTagEscaped) != 0});
        at += tagBytes;
        if (!(flags & kTagSameUuid)) at += kUuid;
        if (flags & kTagLast) break;
    }
}

// Keeps one copy per block, with heldAt mapping a block to its index in held, and records the
// largest held count seen.
void Ext2Journal::Hold(std::uint64_t block, const std::uint8_t* data) {
    auto [at, added] = open_.heldAt.try_emplace(block, open_.held.size());
    if (added) {
        open_.held.push_back({block, {}});
        stats_.mostHeld = std::max<std::uint64_t>(stats_.mostHeld, open_.held.size());
    }
    open_.held[at->second].second.assign(data, data + geo_.blockSize);
}

// Appends the transaction's copies to copies_ and calls committed for each held block in
// first-held order. Then it clears the transaction.
void Ext2Journal::Commit() {
    ++stats_.committed;
    copies_.insert(copies_.end(), open_.blocks.begin(), open_.blocks.end());
    for (const auto& [block, data] : open_.held) (*committed_)(block, open_.sequence, data.data());
    open_ = {};
}

// Counts the transaction as broken only if one was open.
void Ext2Journal::Drop() {
    if (open_.open) ++stats_.broken;
    open_ = {};
}

// Returns the half-open range of copies of the block, which is empty when there are none. It
// relies on copies_ being sorted by block, as Read leaves it.
std::pair<const Ext2JournalCopy*, const Ext2JournalCopy*> Ext2Journal::CopiesOf(
    std::uint64_t block) const {
    auto lo =
        std::lower_bound(copies_.begin(), copies_.end(), block,
                         [](const Ext2JournalCopy& c, std::uint64_t b) { return c.block < b; });
    auto hi = lo;
    while (hi != copies_.end() && hi->block == block) ++hi;
    return {copies_.data() + (lo - copies_.begin()), copies_.data() + (hi - copies_.begin())};
}

// Rereads the copy from its log position and restores the magic an escaped copy was logged
// without. It returns false if that position is unmapped or the read fails.
bool Ext2Journal::ReadCopy(const Ext2JournalCopy& copy, std::vector<std::uint8_t>& into) const {
    into.assign(geo_.blockSize, 0);
    if (!ReadLog(copy.position, 1, into.data())) return false;
    if (copy.escaped) {
        into[0] = 0xC0;
        into[1] = 0x3B;
        into[2] = 0x39;
        into[3] = 0x98;
    }
    return true;
}

}  // namespace tarnwick
