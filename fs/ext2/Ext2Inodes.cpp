// The inode tables and the journal: which inodes are in use, which deleted
// ones still say where their data was, and the journal's earlier copies of
// inodes that are no longer in use.
#include <algorithm>
#include <unordered_map>

#include "core/Reporter.h"
#include "core/Text.h"
#include "fs/ext2/Ext2HugePages.h"
#include "fs/ext2/Ext2InlineData.h"
#include "fs/ext2/Ext2Journal.h"
#include "fs/ext2/Ext2Limits.h"
#include "fs/ext2/ext2Class.h"

namespace tarnwick {

namespace {
using ext2limits::kChunkBytes;
using ext2limits::kMaxRecords;

// Checks in order of rank: device, FIFO and socket types first, then encryption, then inline data
// longer than the block map area. Inline data is InlineElsewhere when its system.data value is
// missing, stored outside the inode, or too short to cover the rest of the size.
Ext2Condition ConditionOf(const std::uint8_t* inode, std::uint32_t inodeSize) {
    const std::uint16_t type = ext2inode::Mode(inode) & ext2inode::kTypeMask;
    if (type == ext2inode::kCharDevice || type == ext2inode::kBlockDevice ||
        type == ext2inode::kFifo || type == ext2inode::kSocket)
        return Ext2Condition::Special;
    const std::uint32_t flags = ext2inode::Flags(inode);
    if (flags & ext2inode::kEncryptFlag) return Ext2Condition::Encrypted;
    if ((flags & ext2inode::kInlineDataFlag) &&
        ext2inode::Size(inode) > static_cast<std::uint64_t>(ext2inode::kBlockMapBytes)) {
        Ext2InlineTail tail = FindInlineTail(inode, inodeSize);
        // Example: with a 60-byte map area, an inline file of 100 bytes needs a tail of at least
        // 40 bytes to be Whole.
        if (!tail.found || ext2inode::kBlockMapBytes + tail.size < ext2inode::Size(inode))
            return Ext2Condition::InlineElsewhere;
    }
    return Ext2Condition::Whole;
}

// Deleted inodes and journal copies are only kept for these two types.
bool IsFileOrFolder(std::uint16_t mode) {
    std::uint16_t type = mode & ext2inode::kTypeMask;
    return type == ext2inode::kRegular || type == ext2inode::kDirectory;
}
}  // namespace

// Inode numbers count from 1 and live_ holds one flag per slot. Inode 0, and numbers past the
// table, read as not live.
bool ext2Class::IsLive(std::uint64_t inode) const {
    return inode >= 1 && inode <= live_.size() && live_[inode - 1];
}

// Returns 0 for inode 0, for an unset inodesPerGroup, or for a group past the descriptors.
std::uint64_t ext2Class::TableBlockOf(std::uint64_t inode) const {
    if (inode < 1 || geo_.inodesPerGroup == 0) return 0;
    std::uint64_t group = (inode - 1) / geo_.inodesPerGroup;
    return group < descriptors_.size() ? descriptors_[group].inodeTableBlock : 0;
}

// Clears every table and rebuilds them in one pass over the groups. Live inodes become entries in
// rising key order. Deleted files and folders whose map still points at data are recorded, with
// their bytes while keepBudget_ lasts. Directory inodes with a first block or inline data are
// copied into directories_.
void ext2Class::ReadInodeTables() {
    stop_.NextStep();
    inodeList_.clear();
    inodeSlot_.clear();
    directories_.clear();
    deleted_.clear();
    keepBudget_ = ext2limits::kMaxKeptInodeBytes;
    inodeSlots_ = 0;
    live_.clear();
    if (!volume_.HasSource() || descriptors_.empty()) return;
    const std::uint32_t groups = static_cast<std::uint32_t>(descriptors_.size());
    reporter->SetProgressRange(0, groups);
    // Real inode tables fit inside the volume; more than that is a damaged count.
    std::uint64_t tableBudget = static_cast<std::uint64_t>(volumeSize) + (1 << 20);
    // Inodes per read. It is at least one, even when an inode is larger than a chunk.
    const std::uint32_t perChunk = std::max<std::uint32_t>(1, kChunkBytes / geo_.inodeSize);
    // Room for the inodes in use, as far as the volume can hold them.
    std::uint64_t expected = geo_.inodeCount - std::min(geo_.freeInodes, geo_.inodeCount);
    expected = std::min<std::uint64_t>(
        {expected, tableBudget / geo_.inodeSize, static_cast<std::uint64_t>(kMaxRecords)});
    // With room for a few more names (hard links, deleted files) merged in later.
    inodeList_.reserve(static_cast<std::size_t>(expected + expected / 8 + 64));
    AdviseHugePages(inodeList_.data(), inodeList_.capacity() * sizeof(Ext2Entry));
    // One flag per inode number, bounded by both the inode count and the slots the groups can
    // hold.
    live_.assign(std::min<std::uint64_t>(geo_.inodeCount,
                                         static_cast<std::uint64_t>(groups) * geo_.inodesPerGroup),
                 false);
    for (std::uint32_t g = 0; g < groups; ++g) {
        // inodeSlots_ counts the slots already covered, so the last group is cut short when
        // inodeCount is not a multiple of inodesPerGroup.
        if (StopNow() || inodeSlots_ >= geo_.inodeCount) break;
        reporter->SetStatus(Format("parsing group %u  of %u ", g + 1, groups));
        reporter->SetProgressPos(g + 1);
        std::uint64_t slots =
            std::min<std::uint64_t>(geo_.inodesPerGroup, geo_.inodeCount - inodeSlots_);
        // Only the first usedInodes slots of the group are read, and never more than the group's
        // slots.
        std::uint64_t used = std::min<std::uint64_t>(slots, descriptors_[g].usedInodes);
        // The key of the group's first slot, which is that inode's number - 1.
        const std::uint64_t firstKey = static_cast<std::uint64_t>(g) * geo_.inodesPerGroup;
        const std::uint64_t tableBlock = descriptors_[g].inodeTableBlock;
        for (std::uint64_t i = 0; i < used; i += perChunk) {
            std::uint64_t n = std::min<std::uint64_t>(perChunk, used - i);
            std::uint64_t bytes = n * geo_.inodeSize;
            // Too little budget is left for this chunk, so the group ends here. A later group can
            // still read if what remains covers its chunks.
            if (bytes > tableBudget) {
                used = i;
                break;
            }
            tableBudget -= bytes;
            std::uint8_t* chunk = Scratch(bytes);
            volume_.Read(
                static_cast<std::int64_t>(tableBlock * geo_.blockSize + i * geo_.inodeSize), chunk,
                static_cast<std::int64_t>(bytes));
            for (std::uint64_t k = 0; k < n; ++k) {
                const std::uint8_t* inode = chunk + k * geo_.inodeSize;
                const std::uint64_t key = firstKey + i + k;
                std::uint16_t mode = ext2inode::Mode(inode);
                // A zero mode marks the slot as neither live nor kept.
                if (mode == 0) continue;
                if (ext2inode::LinksCount(inode) == 0) {
                    // Deleted: kept when its map still says where its data was.
                    if (IsFileOrFolder(mode) && key + 1 >= geo_.firstInode &&
                        ext2inode::HasDataMap(inode) && deleted_.size() < kMaxRecords) {
                        DeletedInode& d = DeletedFor(static_cast<std::uint32_t>(key + 1));
                        // Later steps look at it several times.
                        if (keepBudget_ >= geo_.inodeSize) {
                            // Once keepBudget_ is spent, the deleted record is still made but
                            // holds no table bytes.
                            keepBudget_ -= geo_.inodeSize;
                            d.tableBytes.assign(inode, inode + geo_.inodeSize);
                        }
                    }
                    continue;
                }
                // The slot is marked live even when the entry list is full, so IsLive stays right
                // past kMaxRecords.
                if (key < live_.size()) live_[key] = true;
                if (inodeList_.size() >= kMaxRecords) continue;
                // Entries are appended in rising key order, which the binary search in FindInode
                // relies on.
                Ext2Entry& e = inodeList_.emplace_back();
                e.entryKey = static_cast<std::uint32_t>(key);
                e.inode = static_cast<std::uint32_t>(key + 1);
                e.mode = mode;
                e.size = ext2inode::Size(inode);
                e.inTable = true;
                e.condition = ConditionOf(inode, geo_.inodeSize);
                // A table at block 0 is not read for the columns later on.
                if (tableBlock != 0) KeepColumns(e, inode);
                // A folder with neither a first block pointer nor inline data has nothing to list
                // and is not copied.
                if ((mode & ext2inode::kTypeMask) == ext2inode::kDirectory &&
                    (ext2inode::FirstBlockPointer(inode) != 0 ||
                     (ext2inode::Flags(inode) & ext2inode::kInlineDataFlag))) {
                    DirectoryInode dir;
                    dir.key = static_cast<std::uint32_t>(key);
                    dir.inode.assign(inode, inode + geo_.inodeSize);
                    directories_.push_back(std::move(dir));
                }
            }
        }
        // Adds the group's full slot count even when fewer were read, keeping the check against
        // inodeCount aligned with the groups.
        inodeSlots_ += slots;
        // With the budget spent exactly, no later group could read anything.
        if (tableBudget == 0) break;
    }
}

// Uses inodeSlot_ when it is built (a 1-based position into inodeList_, 0 for none). Otherwise it
// binary-searches inodeList_, which must be sorted by entryKey.
Ext2Entry* ext2Class::FindInode(std::uint64_t key) {
    if (!inodeSlot_.empty()) {
        const std::uint32_t slot = key < inodeSlot_.size() ? inodeSlot_[key] : 0;
        return slot ? &inodeList_[slot - 1] : nullptr;
    }
    auto it = std::lower_bound(inodeList_.begin(), inodeList_.end(), key,
                               [](const Ext2Entry& e, std::uint64_t k) { return e.entryKey < k; });
    return it != inodeList_.end() && it->entryKey == key ? &*it : nullptr;
}

// Reads the journal inode from its table slot and hands the log to Ext2Journal with two callbacks.
// It gathers earlier copies of inodes that are not live now, and must run after ReadInodeTables,
// which fills live_ and inodeSlots_.
void ext2Class::ReadJournal() {
    stop_.NextStep();
    journal_.reset();
    copies_.clear();
    const std::uint32_t journalInode = geo_.journalInode;
    // A journal inode that is not marked live is not read, and journal_ stays empty.
    if (!volume_.HasSource() || journalInode == 0 || !IsLive(journalInode)) return;
    reporter->SetStatus("reading the journal....");
    std::vector<std::uint8_t> inode;
    if (!ReadInode(TableBlockOf(journalInode), (journalInode - 1) % geo_.inodesPerGroup, inode))
        return;

    // Inode-table blocks, by where each group's table starts.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> tables;
    for (std::uint32_t g = 0; g < descriptors_.size(); ++g)
        if (descriptors_[g].usedInodes > 0) tables.push_back({descriptors_[g].inodeTableBlock, g});
    std::sort(tables.begin(), tables.end());
    // Inodes per block; table blocks are mapped to slots in these steps.
    const std::uint64_t perBlock = geo_.blockSize / geo_.inodeSize;
    // The group and first slot of a table block, or false.
    auto locate = [&](std::uint64_t block, std::uint32_t& group, std::uint64_t& slot) {
        auto it = std::upper_bound(tables.begin(), tables.end(),
                                   std::pair<std::uint64_t, std::uint32_t>{block, ~0u});
        if (it == tables.begin()) return false;
        --it;
        slot = (block - it->first) * perBlock;
        group = it->second;
        return slot < descriptors_[group].usedInodes;
    };
    std::unordered_map<std::uint32_t, std::size_t> lastCopy;
    // Tells the journal to hold in full, until commit, only the logged blocks that fall inside a
    // table's used part.
    auto keep = [&](std::uint64_t block) {
        std::uint32_t group;
        std::uint64_t slot;
        return locate(block, group, slot);
    };
    // Called once for each held block of a committed transaction, in the order the journal held
    // them.
    auto committed = [&](std::uint64_t block, std::uint32_t sequence, const std::uint8_t* data) {
        std::uint32_t group;
        std::uint64_t slot;
        if (!locate(block, group, slot)) return;
        for (std::uint64_t k = 0; k < perBlock; ++k) {
            if (slot + k >= descriptors_[group].usedInodes) break;
            const std::uint64_t number =
                static_cast<std::uint64_t>(group) * geo_.inodesPerGroup + slot + k + 1;
            const std::uint8_t* bytes = data + k * geo_.inodeSize;
            // Earlier states of inodes that are not in use now, while they
            // were files or folders with data.
            if (number > inodeSlots_ || number < geo_.firstInode || IsLive(number)) continue;
            // A linked file of size 0 has no data map, yet its copy is still worth keeping.
            const bool empty = ext2inode::LinksCount(bytes) > 0 && ext2inode::Size(bytes) == 0;
            if (!IsFileOrFolder(ext2inode::Mode(bytes)) || !(ext2inode::HasDataMap(bytes) || empty))
                continue;
            // At kMaxInodeCopies this block stops, and each later block stops at once.
            if (copies_.size() >= ext2limits::kMaxInodeCopies) return;
            auto last = lastCopy.find(static_cast<std::uint32_t>(number));
            // Skips a copy equal to the inode's last kept one, so an inode logged again unchanged
            // adds nothing.
            if (last != lastCopy.end() &&
                std::equal(bytes, bytes + geo_.inodeSize, copies_[last->second].bytes.begin()))
                continue;
            InodeCopy copy;
            copy.inode = static_cast<std::uint32_t>(number);
            copy.sequence = sequence;
            copy.bytes.assign(bytes, bytes + geo_.inodeSize);
            lastCopy[copy.inode] = copies_.size();
            copies_.push_back(std::move(copy));
        }
    };
    journal_ = std::make_unique<Ext2Journal>(volume_, geo_);
    // A log with no mapped blocks or a bad superblock fails the read and leaves journal_ empty.
    if (!journal_->Read(inode.data(), DirectoryRules(), keep, committed,
                        [this] { return StopNow(); })) {
        journal_.reset();
        return;
    }
    // Puts the copies of one inode next to each other, oldest transaction first.
    std::sort(copies_.begin(), copies_.end(), [](const InodeCopy& a, const InodeCopy& b) {
        return a.inode != b.inode ? a.inode < b.inode : a.sequence < b.sequence;
    });
    const Ext2JournalStats& stats = journal_->Stats();
    reporter->SetStatus(Format("journal: %u transactions, %zu earlier inode copies",
                               stats.committed, copies_.size()));
}

}  // namespace tarnwick
