// Deleted files and folders: the states of each deleted inode that still say
// where its data was (the inode table's own, earlier copies from the
// journal), which of them a record reads, and whether live files own its
// blocks by now.
#include <algorithm>
#include <string>
#include <vector>

#include "core/Bytes.h"
#include "core/Reporter.h"
#include "fs/ext2/Ext2Journal.h"
#include "fs/ext2/Ext2Limits.h"
#include "fs/ext2/Ext2Ownership.h"
#include "fs/ext2/ext2Class.h"

namespace tarnwick {

namespace {
using ext2limits::kChunkBytes;
using ext2limits::kStatusEvery;

// Accepts regular files and folders that still have a data map, or are linked and empty; any other
// state has nothing to recover.
bool Usable(const std::uint8_t* inode) {
    const std::uint16_t type = ext2inode::Mode(inode) & ext2inode::kTypeMask;
    if (type != ext2inode::kRegular && type != ext2inode::kDirectory) return false;
    const bool empty = ext2inode::LinksCount(inode) > 0 && ext2inode::Size(inode) == 0;
    return ext2inode::HasDataMap(inode) || empty;
}

// Runs of more than this many pieces are not kept (a real file has far fewer).
constexpr std::size_t kMaxRuns = 1 << 20;
}  // namespace

ext2Class::DeletedInode& ext2Class::DeletedFor(std::uint32_t inode) {
    // The first request creates the entry and stamps its inode number; later requests return the
    // same entry.
    auto [it, inserted] = deleted_.try_emplace(inode);
    if (inserted) it->second.inode = inode;
    return it->second;
}

Ext2BlockMap ext2Class::MapFor(std::int32_t copy) {
    Ext2BlockMap map(volume_, geo_);
    // The table's own state, or a copy index with no journal behind it, reads map blocks straight
    // from the volume.
    if (copy < 0 || !journal_ || static_cast<std::size_t>(copy) >= copies_.size()) return map;
    // Indirect blocks and extent nodes as they were when the inode was
    // copied: the newest copy from that transaction or before; the volume's
    // own when the journal has none.
    const std::uint32_t sequence = copies_[static_cast<std::size_t>(copy)].sequence;
    map.SetMapBlockSource([this, sequence](std::uint64_t block, std::vector<std::uint8_t>& into) {
        auto [first, last] = journal_->CopiesOf(block);
        // Walks the block's journal copies from the end backwards and takes the first one not
        // later than the inode copy's transaction.
        for (const Ext2JournalCopy* c = last; c != first;) {
            --c;
            if (c->sequence <= sequence) return journal_->ReadCopy(*c, into);
        }
        into.assign(geo_.blockSize, 0);
        return volume_.Read(static_cast<std::int64_t>(block * geo_.blockSize), into.data(),
                            geo_.blockSize);
    });
    return map;
}

void ext2Class::CollectVersions(DeletedInode& d) {
    // Runs once per inode. The table's state comes first, then journal copies, so version order is
    // the table's state followed by copies, newest to oldest.
    if (d.collected) return;
    d.collected = true;
    std::vector<std::uint8_t> bytes;
    // A live inode's table entry belongs to another file, so only a free one counts as a state of
    // the deleted file.
    if (!IsLive(d.inode) && TableBytes(d, bytes) && Usable(bytes.data())) {
        Version v;
        v.mode = ext2inode::Mode(bytes.data());
        d.versions.push_back(std::move(v));
    }
    // The journal's copies, newest first.
    auto lo = std::lower_bound(copies_.begin(), copies_.end(), d.inode,
                               [](const InodeCopy& c, std::uint32_t n) { return c.inode < n; });
    auto hi = lo;
    while (hi != copies_.end() && hi->inode == d.inode) ++hi;
    for (auto it = hi; it != lo;) {
        --it;
        if (!Usable(it->bytes.data())) continue;
        Version v;
        v.copy = static_cast<std::int32_t>(it - copies_.begin());
        v.mode = ext2inode::Mode(it->bytes.data());
        d.versions.push_back(std::move(v));
    }
}

bool ext2Class::VersionBytes(const DeletedInode& d, const Version& v,
                             std::vector<std::uint8_t>& out) {
    if (v.copy >= 0) {
        // A journal copy always has its bytes, so only the table read can fail.
        out = copies_[static_cast<std::size_t>(v.copy)].bytes;
        return true;
    }
    return TableBytes(d, out);
}

bool ext2Class::TableBytes(const DeletedInode& d, std::vector<std::uint8_t>& out) {
    if (!d.tableBytes.empty()) {
        out = d.tableBytes;
        return true;
    }
    // The slot within the group's table: with 8192 inodes per group, inode 8193 is slot 0 of its
    // block.
    return ReadInode(TableBlockOf(d.inode), (d.inode - 1) % geo_.inodesPerGroup, out);
}

void ext2Class::MeasureVersion(const std::vector<std::uint8_t>& inode, Version& v) {
    // Runs once per version. An unmeasured version, including one over budget or with inline data,
    // keeps no runs and zero counts, so it looks unowned later.
    if (v.measured) return;
    v.measured = true;
    if (ext2inode::Flags(inode.data()) & ext2inode::kInlineDataFlag) return;
    const std::uint64_t bs = geo_.blockSize;
    // Whole blocks covering the size, capped at the volume: 10000 bytes at 4096 per block gives 3.
    std::uint64_t limit =
        std::min<std::uint64_t>((ext2inode::Size(inode.data()) + bs - 1) / bs, geo_.blockCount);
    // A bound on the work hostile sizes can ask for.
    if (limit > measureBudget_) return;
    // measureBudget_ is shared by all versions of all inodes, so a few huge sizes cannot use up
    // the work for the rest.
    measureBudget_ -= limit;
    Ext2BlockMap map = MapFor(v.copy);
    map.ForEachRun(inode.data(), limit, [&](const Ext2DataRun& run) {
        if (run.zeros) return true;
        // Past kMaxRuns the walk stops, and the runs kept so far are what the ownership checks
        // see.
        if (v.runs.size() >= kMaxRuns) return false;
        v.runs.push_back({run.physicalBlock, run.blockCount});
        v.dataBlocks += run.blockCount;
        std::uint64_t used = ownership_->UsedBlocks(run.physicalBlock, run.blockCount);
        v.usedBlocks += used;
        // Blocks that allocated data also claims are contested here, before ChooseVersions seals
        // the ownership state.
        if (used) ownership_->Contest(run.physicalBlock, run.blockCount);
        return true;
    });
}

int ext2Class::ChooseFolderVersion(DeletedInode& d) {
    // Picks the first directory version none of whose blocks are allocated now. Failing that, it
    // picks the first directory version it could read. It returns -1 when there is none. The
    // choice is cached in d.chosen, and ChooseVersions keeps it.
    CollectVersions(d);
    if (d.chosen >= 0) return d.chosen;
    int fallback = -1;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < d.versions.size(); ++i) {
        Version& v = d.versions[i];
        if ((v.mode & ext2inode::kTypeMask) != ext2inode::kDirectory) continue;
        if (!VersionBytes(d, v, bytes)) continue;
        MeasureVersion(bytes, v);
        if (fallback < 0) fallback = static_cast<int>(i);
        if (v.usedBlocks == 0) {
            d.chosen = static_cast<int>(i);
            return d.chosen;
        }
    }
    d.chosen = fallback;
    return d.chosen;
}

void ext2Class::MarkLiveOwners() {
    // Marks every block that live regular files, folders and symlinks use, data and map blocks
    // alike (through the visitor), as owned.
    reporter->SetStatus("checking deleted files against live files....");
    // Reads the inode table in chunks of whole inodes, at least one even when an inode is larger
    // than a chunk.
    const std::uint32_t perChunk = std::max<std::uint32_t>(1, kChunkBytes / geo_.inodeSize);
    Ext2BlockMap map(volume_, geo_);
    map.SetMapBlockVisitor([this](std::uint64_t block) { ownership_->Own(block, 1); });
    std::uint64_t seen = 0;
    for (std::size_t g = 0; g < descriptors_.size(); ++g) {
        const std::uint64_t firstSlot = static_cast<std::uint64_t>(g) * geo_.inodesPerGroup;
        if (firstSlot >= inodeSlots_) break;
        // Only the first usedInodes slots of a group are read, bounded by the group size and the
        // slots the volume has.
        std::uint64_t used = std::min<std::uint64_t>(
            {descriptors_[g].usedInodes, geo_.inodesPerGroup, inodeSlots_ - firstSlot});
        for (std::uint64_t i = 0; i < used; i += perChunk) {
            if (StopNow()) return;
            std::uint64_t n = std::min<std::uint64_t>(perChunk, used - i);
            std::uint8_t* chunk = Scratch(n * geo_.inodeSize);
            volume_.Read(static_cast<std::int64_t>(
                             descriptors_[g].inodeTableBlock * geo_.blockSize + i * geo_.inodeSize),
                         chunk, static_cast<std::int64_t>(n * geo_.inodeSize));
            for (std::uint64_t k = 0; k < n; ++k) {
                const std::uint8_t* inode = chunk + k * geo_.inodeSize;
                // Inode numbers start at 1, so slot firstSlot + i + k holds inode firstSlot + i +
                // k + 1.
                if (!IsLive(firstSlot + i + k + 1)) continue;
                const std::uint16_t type = ext2inode::Mode(inode) & ext2inode::kTypeMask;
                const std::uint32_t flags = ext2inode::Flags(inode);
                if (flags & ext2inode::kInlineDataFlag) continue;
                // A fast link keeps its target where a map would be.
                const bool fastLink = type == ext2inode::kSymlink && Le32(inode + 28) == 0;
                if (fastLink || (type != ext2inode::kRegular && type != ext2inode::kDirectory &&
                                 type != ext2inode::kSymlink))
                    continue;
                if (++seen % kStatusEvery == 0 && StopNow()) return;
                // Walks the whole map with the volume size as limit, since only ownership matters
                // here, not the file's size.
                map.ForEachRun(inode, geo_.blockCount, [this](const Ext2DataRun& run) {
                    if (!run.zeros) ownership_->Own(run.physicalBlock, run.blockCount);
                    return true;
                });
            }
        }
    }
}

void ext2Class::ChooseVersions() {
    // Order matters: every version must be measured (which records contested blocks) before Seal.
    // Live owners are marked only when something is contested. Owned counts are taken only after
    // Finish.
    std::vector<std::uint8_t> bytes;
    for (auto& [number, d] : deleted_) {
        CollectVersions(d);
        for (Version& v : d.versions)
            if (VersionBytes(d, v, bytes)) MeasureVersion(bytes, v);
    }
    ownership_->Seal();
    if (ownership_->HasContested()) MarkLiveOwners();
    ownership_->Finish();
    for (auto& [number, d] : deleted_) {
        for (Version& v : d.versions) {
            v.ownedBlocks = 0;
            for (const auto& [start, count] : v.runs)
                v.ownedBlocks += ownership_->OwnedBlocks(start, count);
        }
        if (d.chosen >= 0) continue;  // a folder already walked as this version
        // The first version none of whose blocks live files own wins; when every version is partly
        // owned the table's or newest state, version 0, is used.
        for (std::size_t i = 0; i < d.versions.size() && d.chosen < 0; ++i)
            if (d.versions[i].ownedBlocks == 0) d.chosen = static_cast<int>(i);
        if (d.chosen < 0 && !d.versions.empty()) d.chosen = 0;
    }
}

void ext2Class::AddDeletedRecords(std::vector<Ext2Entry>& extra) {
    if (deleted_.empty() && deletedNames_.empty()) return;
    // Ownership is built only when there are deleted records to judge.
    if (!ownership_) ownership_ = std::make_unique<Ext2Ownership>(volume_, geo_, descriptors_);
    ChooseVersions();
    std::vector<std::uint8_t> bytes;
    // A record reads its inode's chosen state; without one its contents are lost.
    auto fill = [&](Ext2Entry& e, DeletedInode& d, std::uint16_t expectedType) {
        e.deleted = true;
        e.inTable = true;
        e.size = 0;
        e.condition = Ext2Condition::Lost;
        // Records start as Lost with size 0 and keep that when no state was chosen or its bytes
        // cannot be read.
        if (d.chosen < 0) return;
        const Version& v = d.versions[static_cast<std::size_t>(d.chosen)];
        if (!VersionBytes(d, v, bytes)) return;
        const std::uint16_t mode = ext2inode::Mode(bytes.data());
        // The inode was used for another kind of file since.
        if (expectedType && (mode & ext2inode::kTypeMask) != expectedType) {
            e.condition = Ext2Condition::InodeReused;
            return;
        }
        e.mode = mode;
        e.size = ext2inode::Size(bytes.data());
        e.version = v.copy;
        // The bytes the record is read from later (a table at block 0 is not).
        if (v.copy >= 0 || TableBlockOf(d.inode) != 0) KeepColumns(e, bytes.data());
        e.condition = Ext2Condition::Whole;
        // With 10 data blocks, 10 owned gives Overwritten and 3 owned gives PartlyOverwritten;
        // encryption is noted only when no block is lost.
        if (v.dataBlocks > 0 && v.ownedBlocks >= v.dataBlocks)
            e.condition = Ext2Condition::Overwritten;
        else if (v.ownedBlocks > 0)
            e.condition = Ext2Condition::PartlyOverwritten;
        else if (ext2inode::Flags(bytes.data()) & ext2inode::kEncryptFlag)
            e.condition = Ext2Condition::Encrypted;
    };

    // Keys taken so far, one bit each: inode numbers, then the keys NextKey
    // handed out, so no more than the records made.
    std::vector<bool> taken(std::max<std::uint64_t>(nextKey_, kExt2RootKey + 1), false);
    auto has = [&taken](std::uint32_t key) { return key < taken.size() && taken[key]; };
    auto take = [&taken](std::uint32_t key) {
        // Grows by half the current size beyond the key, so keys arriving in rising order do not
        // resize each time: at size 100, key 150 gives 201.
        if (key >= taken.size()) taken.resize(std::uint64_t{key} + 1 + taken.size() / 2, false);
        taken[key] = true;
    };
    // Live records keep their keys; only named live records take one.
    for (const Ext2Entry& e : inodeList_)
        if (!e.name.empty()) take(e.entryKey);
    take(kExt2RootKey);
    for (const DeletedName& n : deletedNames_) {
        Ext2Entry e;
        e.name = n.name;
        e.inode = n.inode;
        e.parentKey = n.parentKey;
        e.mode = ext2inode::TypeOfEntry(n.fileType);
        if (IsLive(n.inode)) {
            // A removed name whose inode another file has taken since.
            e.deleted = true;
            e.condition = Ext2Condition::InodeReused;
            e.entryKey = NextKey();
        } else {
            DeletedInode& d = DeletedFor(n.inode);
            d.named = true;
            fill(e, d, e.mode);
            // A record's key is its inode number minus one when free; a second name for the same
            // inode gets a fresh key instead.
            e.entryKey = has(n.inode - 1) ? NextKey() : n.inode - 1;
        }
        // A key of 0, from NextKey or from inode 1, makes no record.
        if (e.entryKey == 0) continue;
        take(e.entryKey);
        extra.push_back(std::move(e));
    }
    // Deleted inodes nobody names, and deleted folders known only by their
    // files' records, go under "ORPHAN ENTRY" by inode number.
    auto orphanFolder = [&]() {
        // The folder is made once, on first need; when NextKey has no key left, no orphan records
        // are made.
        if (orphanKey_ == 0) {
            orphanKey_ = NextKey();
            if (orphanKey_ == 0) return false;
            Ext2Entry folder;
            folder.name = "ORPHAN ENTRY";
            folder.entryKey = orphanKey_;
            folder.parentKey = kExt2RootKey;
            folder.mode = 0x4000;
            take(orphanKey_);
            extra.push_back(std::move(folder));
        }
        return true;
    };
    for (auto& [number, d] : deleted_) {
        // Skips named inodes, those with no chosen state, and those whose key a record already
        // holds.
        if (d.named || d.chosen < 0 || has(number - 1)) continue;
        if (!orphanFolder()) break;
        Ext2Entry e;
        e.name = std::to_string(number);
        e.inode = number;
        e.entryKey = number - 1;
        e.parentKey = static_cast<std::int32_t>(orphanKey_);
        fill(e, d, 0);
        take(e.entryKey);
        extra.push_back(std::move(e));
    }
    // Deleted records whose parent key no record holds get a placeholder deleted folder under the
    // orphan folder. Folders added in this loop are not themselves scanned.
    const std::size_t count = extra.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t parent = extra[i].parentKey;
        if (!extra[i].deleted || parent < 0 || has(static_cast<std::uint32_t>(parent))) continue;
        if (!orphanFolder()) break;
        Ext2Entry folder;
        // Keys are inode numbers minus one, so parent key 41 makes folder 42 for inode 42; take
        // stops a second folder for the same parent.
        folder.name = std::to_string(parent + 1);
        folder.inode = static_cast<std::uint32_t>(parent + 1);
        folder.entryKey = static_cast<std::uint32_t>(parent);
        folder.parentKey = static_cast<std::int32_t>(orphanKey_);
        folder.mode = 0x4000;
        folder.deleted = true;
        folder.inTable = true;
        take(folder.entryKey);
        extra.push_back(std::move(folder));
    }
}

}  // namespace tarnwick
