// Names: every directory's records, live and removed, the records of deleted
// folders, and the journal's earlier copies of directory blocks.
#include <algorithm>

#include "core/Bytes.h"
#include "core/Reporter.h"
#include "core/Text.h"
#include "fs/ext2/Ext2InlineData.h"
#include "fs/ext2/Ext2Journal.h"
#include "fs/ext2/Ext2Limits.h"
#include "fs/ext2/Ext2Ownership.h"
#include "fs/ext2/ext2Class.h"

namespace tarnwick {

namespace {
using ext2limits::kMaxRecords;
using ext2limits::kStatusEvery;

// Gives the key that a folder's records carry as their parent. It is the folder's inode number
// minus one, so inode 12 gives key 11. The root inode 2 maps to kExt2RootKey instead, so top-level
// names end up under the synthetic record.
std::int32_t FolderKey(std::uint64_t inode) {
    // Entries of the root directory hang under the synthetic "ROOT" record.
    return inode == 2 ? static_cast<std::int32_t>(kExt2RootKey)
                      : static_cast<std::int32_t>(inode - 1);
}
}  // namespace

// These rules are shared by every walk of records. fileTypeFeature decides whether a record's type
// byte is used, inodeLimit rejects records naming inodes past the slots the tables cover, and
// removed asks for removed records as well, which visit tells apart by r.removed.
Ext2DirRules ext2Class::DirectoryRules() const {
    Ext2DirRules rules;
    rules.fileTypeFeature = geo_.fileTypeFeature;
    rules.inodeLimit = inodeSlots_;
    rules.removed = true;
    return rules;
}

// Expects ReadInodeTables and ReadJournal to have filled inodeList_, directories_, inodeSlots_ and
// copies_. It resets every piece of walk state, walks the live directories through their own block
// maps, then hands over to WalkDeletedFolders.
void ext2Class::WalkDirectories() {
    stop_.NextStep();
    // A block size of zero would divide by zero in WalkFolder and in the group arithmetic below.
    if (!volume_.HasSource() || geo_.blockSize == 0) return;
    const std::int64_t total = static_cast<std::int64_t>(inodeSlots_);
    reporter->SetProgressRange(0, total);
    ownership_ = std::make_unique<Ext2Ownership>(volume_, geo_, descriptors_);
    // This is indexed by inode number, from 1 to inodeSlots_, hence the extra slot.
    folderWalked_.assign(inodeSlots_ + 1, false);
    encryptedFolders_.clear();
    deletedSeen_.clear();
    deletedNames_.clear();
    extraNames_.clear();
    folderOfBlock_.clear();
    pendingFolders_.clear();
    // No volume holds more directory blocks than blocks.
    walkBudget_ = geo_.blockCount;
    // With 1,000,000 blocks this allows 17,048,576 measured blocks.
    measureBudget_ = 16 * geo_.blockCount + (1u << 20);
    // Every directory record looks up the inode it names.
    inodeSlot_.clear();
    // A lookup table from key to position is built only when slots are at most 8 times the live
    // count plus 1024. For example, 10,000 entries allow up to 81,024 slots. Values are position +
    // 1 so that 0 means none, and keys at or past inodeSlots_ are left out so that the index stays
    // in range.
    if (inodeSlots_ <= 8 * std::uint64_t{inodeList_.size()} + 1024) {
        inodeSlot_.assign(inodeSlots_, 0);
        for (std::size_t i = 0; i < inodeList_.size(); ++i)
            if (inodeList_[i].entryKey < inodeSlots_)
                inodeSlot_[inodeList_[i].entryKey] = static_cast<std::uint32_t>(i + 1);
    }
    // Every inode the journal has an earlier copy of is a deleted candidate.
    for (const InodeCopy& c : copies_) DeletedFor(c.inode);

    // The status changes only when the walk enters a new inode group. With 8192 inodes per group,
    // key 8192 is group 1 and shows inode 8193 as first.
    std::int64_t group = -1;
    for (const DirectoryInode& dir : directories_) {
        std::int64_t g = dir.key / geo_.inodesPerGroup;
        if (g != group) {
            group = g;
            std::int64_t first = g * geo_.inodesPerGroup + 1;
            reporter->SetStatus(Format("parsing inode entry %lld  of %lld ",
                                       static_cast<long long>(first),
                                       static_cast<long long>(total)));
            reporter->SetProgressPos(first);
        }
        // A stop skips the remaining directories, but the deleted folders are still walked on what
        // was gathered.
        if (StopNow()) break;
        // Copy -1 reads the block map from the volume itself. These are live folders, so their
        // live records become live names.
        WalkFolder(dir.key, dir.inode.data(), -1, false);
        if (walkBudget_ == 0) break;
    }
    WalkDeletedFolders();
    reporter->SetStatus(Format("parsed inode entry %lld  of %lld ", static_cast<long long>(total),
                               static_cast<long long>(total)));
    reporter->SetProgressPos(total);
}

// folderKey is the inode number minus one. The walked bit is set at the inode number, with a range
// check so that keys past the table are only walked, not marked.
void ext2Class::WalkFolder(std::uint32_t folderKey, const std::uint8_t* inode, std::int32_t copy,
                           bool deletedFolder) {
    if (folderKey < folderWalked_.size() - 1) folderWalked_[folderKey + 1] = true;
    const std::int32_t parentKey = FolderKey(folderKey + std::uint64_t{1});
    Ext2DirRules rules = DirectoryRules();
    // "." and ".." are skipped. Inside a deleted folder, every record becomes a deleted name, even
    // one not marked removed.
    auto visit = [&](const Ext2DirRecord& r) {
        if (r.IsDot() || r.IsDotDot()) return;
        if (r.removed || deletedFolder)
            AddDeletedName(r, parentKey, false);
        else
            AddLiveName(r, parentKey);
    };
    const std::uint32_t flags = ext2inode::Flags(inode);
    // The set is keyed by the key the children carry, so DisplayName can later render each child's
    // name as ciphertext.
    if (flags & ext2inode::kEncryptFlag) encryptedFolders_.insert(parentKey);
    // Inline directories have no blocks, so the walk returns after the inode itself.
    if (flags & ext2inode::kInlineDataFlag) {
        // The parent's inode number, then records over the rest of the block
        // map area and on in the "system.data" attribute.
        const std::uint8_t* area = inode + ext2inode::kBlockMapOffset;
        WalkDirectoryRecords(area + 4, ext2inode::kBlockMapBytes - 4, rules, visit);
        Ext2InlineTail tail = FindInlineTail(inode, geo_.inodeSize);
        if (tail.found && tail.size > 0)
            WalkDirectoryRecords(inode + tail.offset, tail.size, rules, visit);
        return;
    }
    // Copy -1 uses the volume's own map blocks. A journal copy index takes map blocks current at
    // that copy's transaction.
    Ext2BlockMap map = MapFor(copy);
    const std::uint64_t bs = geo_.blockSize;
    // A run's blocks are read together, up to a chunk at a time.
    const std::uint64_t perRead = std::max<std::uint64_t>(1, ext2limits::kChunkBytes / bs);
    std::uint64_t size = ext2inode::Size(inode);
    // Gives the number of blocks the directory size covers, at least one. Size 5000 with 4096-byte
    // blocks gives 2.
    std::uint64_t limit = std::max<std::uint64_t>(1, (size + bs - 1) / bs);
    std::uint64_t sinceCheck = 0;
    bool stopped = false;
    std::uint8_t* blocks = nullptr;
    map.ForEachRun(inode, limit, [&](const Ext2DataRun& run) {
        if (run.zeros) return true;  // unwritten blocks hold no entries
        for (std::uint64_t b = 0; b < run.blockCount; ++b) {
            if (walkBudget_ == 0) return false;
            // A new batch is read at every perRead boundary of the run. It is capped by what is
            // left of the run and of the budget, and each block is then found at its offset b %
            // perRead within the batch.
            if (b % perRead == 0) {
                const std::uint64_t n =
                    std::min<std::uint64_t>({perRead, run.blockCount - b, walkBudget_});
                blocks = Scratch(n * bs);
                volume_.Read(static_cast<std::int64_t>((run.physicalBlock + b) * bs), blocks,
                             static_cast<std::int64_t>(n * bs));
            }
            // The budget counts every block read, including deleted-folder blocks rejected just
            // below.
            --walkBudget_;
            // Stops are checked only every kStatusEvery blocks, keeping the check out of the
            // per-block cost.
            if (++sinceCheck % kStatusEvery == 0 && StopNow()) {
                stopped = true;
                return false;
            }
            const std::uint64_t number = run.physicalBlock + b;
            const std::uint8_t* block = blocks + (b % perRead) * bs;
            // A deleted folder's block may hold another file's data by now.
            if (deletedFolder && !LooksLikeDirectoryBlock(block, bs, rules)) continue;
            // When the journal holds a directory copy of this block, the owning inode number is
            // remembered so that WalkJournalFolderCopies can attribute that copy's records to this
            // folder.
            if (journal_) {
                auto [first, last] = journal_->CopiesOf(number);
                for (auto* c = first; c != last; ++c)
                    if (c->directory) folderOfBlock_[number] = folderKey + 1;
            }
            // Only logical block 0 of an indexed directory is flagged as the index root.
            rules.indexRoot = (flags & ext2inode::kIndexFlag) && run.logicalBlock + b == 0;
            WalkDirectoryRecords(block, bs, rules, visit);
        }
        return true;
    });
    (void)stopped;
}

// Inode 0 and numbers past the covered slots are ignored.
void ext2Class::AddLiveName(const Ext2DirRecord& record, std::int32_t parentKey) {
    const std::uint64_t number = record.inode;
    if (number < 1 || number > inodeSlots_) return;
    Ext2Entry* target = FindInode(number - 1);
    if (!target) {
        // A live record naming an inode not in use: what it named was deleted.
        AddDeletedName(record, parentKey, false);
        return;
    }
    // When the volume records file types, a record's type byte sets the inode's mode to folder or
    // regular file.
    if (geo_.fileTypeFeature) {
        if (record.fileType == 2) target->mode = 0x4000;
        if (record.fileType == 1) target->mode = 0x8000;
    }
    std::string name(record.name, record.nameLength);
    // The first name seen becomes the inode's own name and parent. Repeating the same parent and
    // name is ignored, and any other name becomes a hard-link record.
    if (target->name.empty()) {
        target->name = std::move(name);
        target->parentKey = parentKey;
        return;
    }
    if (target->parentKey == parentKey && target->name == name) return;
    // Another name of the same inode (a hard link).
    if (extraNames_.size() + inodeList_.size() >= kMaxRecords) return;
    // The link copies the inode's fields but starts with no tree links of its own. BuildEntryMap
    // gives it a fresh key.
    Ext2Entry link = *target;
    link.name = std::move(name);
    link.parentKey = parentKey;
    link.firstChild = -1;
    link.nextSibling = -1;
    extraNames_.push_back(std::move(link));
}

void ext2Class::AddDeletedName(const Ext2DirRecord& record, std::int32_t parentKey,
                               bool fromJournal) {
    const std::uint64_t number = record.inode;
    // Reserved inodes below firstInode are never taken as deleted files.
    if (number < geo_.firstInode || number > inodeSlots_) return;
    // A journal copy that names a file in use shows an earlier name of it.
    if (fromJournal && IsLive(number)) return;
    std::uint8_t type = record.fileType;
    // Without type bytes in records, the type comes from the inode table's mode. An unreadable
    // inode drops the name.
    if (!geo_.fileTypeFeature) {
        std::vector<std::uint8_t> inode;
        if (!ReadInode(TableBlockOf(number), (number - 1) % geo_.inodesPerGroup, inode)) return;
        std::uint16_t mode = ext2inode::Mode(inode.data()) & ext2inode::kTypeMask;
        type = mode == ext2inode::kRegular ? 1 : mode == ext2inode::kDirectory ? 2 : 0;
    }
    // Only files and folders come back; a removed link or device has nothing.
    if (type != 1 && type != 2) return;
    // The dedup key is the raw bytes of the parent key, the inode number and the name. The same
    // name seen in a removed record and again in a journal copy is therefore recorded once.
    std::string key(reinterpret_cast<const char*>(&parentKey), sizeof parentKey);
    key.append(reinterpret_cast<const char*>(&record.inode), sizeof record.inode);
    key.append(record.name, record.nameLength);
    if (deletedNames_.size() >= kMaxRecords || !deletedSeen_.insert(std::move(key)).second) return;
    DeletedName d;
    d.parentKey = parentKey;
    d.inode = record.inode;
    d.fileType = type;
    d.fromJournal = fromJournal;
    d.name.assign(record.name, record.nameLength);
    deletedNames_.push_back(std::move(d));
    // A live inode keeps the extra name but becomes no deletion candidate. Otherwise a candidate
    // is made, and a folder not walked yet is queued so that its own records are found.
    if (IsLive(number)) return;
    DeletedFor(record.inode);
    if (type == 2 && !folderWalked_[number]) pendingFolders_.push_back(record.inode);
}

// done marks journal copies already handled, across every round of the loop below.
void ext2Class::WalkDeletedFolders() {
    std::vector<bool> done(journal_ ? journal_->Copies().size() : 0, false);
    // Unnamed deleted folders are walked too: their files get names.
    for (auto& [number, d] : deleted_) {
        if (folderWalked_[number]) continue;
        CollectVersions(d);
        for (const Version& v : d.versions)
            if ((v.mode & ext2inode::kTypeMask) == ext2inode::kDirectory) {
                pendingFolders_.push_back(number);
                break;
            }
    }
    // Deleted folders found so far are walked; then journal copies of the
    // folder blocks known by now; each may find more deleted folders.
    do {
        while (!pendingFolders_.empty()) {
            if (StopNow()) return;
            std::uint32_t number = pendingFolders_.back();
            pendingFolders_.pop_back();
            if (folderWalked_[number] || IsLive(number)) continue;
            folderWalked_[number] = true;
            DeletedInode& d = DeletedFor(number);
            // No usable version means the folder is skipped. The mode check below rejects a chosen
            // state that is no longer a directory.
            int chosen = ChooseFolderVersion(d);
            if (chosen < 0) continue;
            std::vector<std::uint8_t> bytes;
            const Version& v = d.versions[static_cast<std::size_t>(chosen)];
            if (!VersionBytes(d, v, bytes)) continue;
            if ((ext2inode::Mode(bytes.data()) & ext2inode::kTypeMask) != ext2inode::kDirectory)
                continue;
            // The walk uses the chosen version's copy, so its map blocks match that state of the
            // inode.
            WalkFolder(number - 1, bytes.data(), v.copy, true);
        }
        WalkJournalFolderCopies(done);
    } while (!pendingFolders_.empty());
}

// A copy's owner is the folder whose walked block it copies, or else the inode named by the copy's
// own "." record. Copies with no known owner stay undone and are retried in the next round, once
// more blocks are known.
void ext2Class::WalkJournalFolderCopies(std::vector<bool>& done) {
    if (!journal_) return;
    const auto& copies = journal_->Copies();
    Ext2DirRules rules = DirectoryRules();
    std::vector<std::uint8_t> block;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        const Ext2JournalCopy& c = copies[i];
        if (done[i] || !c.directory) continue;
        std::uint64_t owner = 0;
        auto it = folderOfBlock_.find(c.block);
        if (it != folderOfBlock_.end())
            owner = it->second;
        else if (c.dotInode >= 1 && c.dotInode <= inodeSlots_)
            owner = c.dotInode;
        if (owner == 0) continue;
        // A copy is marked done before it is read, so one that cannot be read is not tried again.
        done[i] = true;
        if (!journal_->ReadCopy(c, block)) continue;
        // A deleted owner not yet walked is queued so that its current blocks are read as well.
        // The copy's records all go through AddDeletedName as journal names, which drops names of
        // inodes in use.
        if (!IsLive(owner) && !folderWalked_[owner])
            pendingFolders_.push_back(static_cast<std::uint32_t>(owner));
        const std::int32_t parentKey = FolderKey(owner);
        WalkDirectoryRecords(block.data(), block.size(), rules, [&](const Ext2DirRecord& r) {
            if (!r.IsDot() && !r.IsDotDot()) AddDeletedName(r, parentKey, true);
        });
    }
}

}  // namespace tarnwick
