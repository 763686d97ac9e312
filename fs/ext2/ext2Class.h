// The ext2/3/4 parser: one record per name from the inode tables and every
// directory's entries, linked into a first-child/next-sibling tree under a
// synthetic "ROOT" record. Live files and folders come with every name they
// have (hard links), links and special files are listed; deleted files come
// from removed directory records, deleted inodes whose maps survive and
// earlier copies of inodes and directory blocks in the journal. A deleted
// inode nobody names goes under "ORPHAN ENTRY". It fills the first level of
// the result tree, renders the file-list columns and extracts files.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/TreeCtrl.h"
#include "core/WorkerControl.h"
#include "disk/VolumeView.h"
#include "fs/FileSystemScanner.h"
#include "fs/ext2/Ext2BlockMap.h"
#include "fs/ext2/Ext2DirectoryBlock.h"
#include "fs/ext2/Ext2Entry.h"
#include "fs/ext2/Ext2Layout.h"

namespace tarnwick {

class Ext2Journal;
class Ext2Ownership;
class IconLookup;
class RecoveredFile;
class Reporter;

// Name bytes from a directory entry as UTF-8 for display, file names and
// search: kept when they are UTF-8 already, else read as Windows-1252.
std::string Ext2NameToUtf8(const std::string& bytes);
// A name from a folder encrypted with fscrypt is ciphertext: arbitrary bytes
// (slashes, NULs, line breaks). It is shown as the base64url text of those
// bytes (no padding), as the kernel shows names without the key, but without
// the kernel's directory-hash prefix; distinct names stay distinct.
std::string Ext2CiphertextName(const std::string& bytes);

class ext2Class {
  public:
    ext2Class();
    ~ext2Class();
    ext2Class(const ext2Class&) = delete;
    ext2Class& operator=(const ext2Class&) = delete;

    // Who watches: reporter, stop gate, tree and icons; any may be left out.
    // A stop ends the running step, once; the following steps run on what
    // was gathered.
    void Attach(const ScanContext& context);

    // The worker's steps, in order. AttachReader takes the volume; false
    // without a source.
    bool AttachReader(const VolumeView& volume);
    bool FindSuperblock();
    bool ReadGroupDescriptors();
    void ReadInodeTables();
    // ext3/ext4: earlier copies of inodes and directory blocks in the journal.
    void ReadJournal();
    void WalkDirectories();
    void BuildEntryMap();
    void LinkEntries();
    void FillTree();

    // File-list columns: change, access and modification time, then the
    // permission letters.
    std::array<std::string, 4> FormatEntryDates(const Ext2Entry& entry);
    std::string FormatEntrySize(const Ext2Entry& entry) const;
    // Writes the file's data into `out`, every block at its logical position,
    // holes as zeros, with its access and modification times as recorded. A
    // link is saved as a file holding its target. Bytes that cannot be had
    // (unreadable, overwritten, encrypted) mark it incomplete; a record with
    // nothing to give is failed.
    void SaveEntry(RecoveredFile& out, const Ext2Entry& entry);
    // A file's contents in memory, when it is no larger than `limit` bytes.
    std::optional<std::vector<std::uint8_t>> ReadSmallFile(const Ext2Entry& entry,
                                                           std::size_t limit);
    // What keeps a record from coming back whole ("" when nothing does).
    std::string Note(const Ext2Entry& entry);
    // The inode's bytes as the table holds them (inode size of the volume).
    bool InodeBytes(const Ext2Entry& entry, std::vector<std::uint8_t>& out) {
        return entry.inTable && ReadInodeNumber(entry.inode, out);
    }
    // Gives a record a new name (bytes).
    void RenameEntry(std::int64_t key, const std::string& name);

    // The record's name as UTF-8 for display, file names and search.
    std::string DisplayName(const Ext2Entry& entry) const;

    // The entry map, in key order; nullptr when no record has that key.
    const Ext2Entry* FindEntry(std::int64_t key) const;
    const std::vector<Ext2Entry>& Entries() const { return entryMap_; }
    // A folder's listed children in child order: every named record (files,
    // folders, links, devices, FIFOs, sockets; live and deleted).
    std::vector<const Ext2Entry*> Children(const Ext2Entry& folder) const;
    // Live inodes before BuildEntryMap empties the list.
    const std::vector<Ext2Entry>& InodeList() const { return inodeList_; }
    const Ext2Geometry& Geometry() const { return geo_; }
    TreeItem RootItem() const { return rootItem_; }

    static bool IsFolder(const Ext2Entry& entry) { return (entry.mode & 0xF000) == 0x4000; }
    static bool IsFile(const Ext2Entry& entry) { return (entry.mode & 0xF000) == 0x8000; }
    static bool IsLink(const Ext2Entry& entry) { return (entry.mode & 0xF000) == 0xA000; }
    // Devices, FIFOs and sockets: listed, never saved.
    static bool IsSpecial(const Ext2Entry& entry);

  private:
    struct DirectoryInode {
        std::uint32_t key = 0;
        std::vector<std::uint8_t> inode;
    };
    // A name that is not a live directory's live record: removed records,
    // records of deleted folders, journal copies of directory blocks.
    struct DeletedName {
        std::int32_t parentKey = -1;
        std::uint32_t inode = 0;
        std::uint8_t fileType = 0;
        bool fromJournal = false;
        std::string name;
    };
    // One state of a deleted inode: the inode table's, or an earlier copy.
    struct Version {
        std::int32_t copy = -1;
        std::uint16_t mode = 0;
        bool measured = false;
        std::uint64_t dataBlocks = 0;
        std::uint64_t usedBlocks = 0;   // marked in use by the block bitmaps
        std::uint64_t ownedBlocks = 0;  // now owned by live files
        std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;  // physical, count
    };
    struct DeletedInode {
        std::uint32_t inode = 0;
        // The inode table's bytes, kept from the table pass (empty: read again).
        std::vector<std::uint8_t> tableBytes;
        std::vector<Version> versions;  // newest first
        int chosen = -1;
        bool collected = false;
        bool named = false;
    };

    bool StopNow();
    // Keeps the file-list columns of a live inode read from its table in its record.
    void KeepColumns(Ext2Entry& entry, const std::uint8_t* inode) const;
    // The times the file list shows: change, access, modification.
    static const ext2inode::TimeField kColumnTimes[3];
    // scratch_, at least `bytes` long.
    std::uint8_t* Scratch(std::size_t bytes);
    // FormatLocalDateTime(seconds), kept for the next rows.
    const std::string& LocalTimeText(std::int64_t seconds);
    bool ReadInode(std::uint64_t tableBlock, std::uint32_t index, std::vector<std::uint8_t>& out);
    bool ReadInodeNumber(std::uint64_t inode, std::vector<std::uint8_t>& out) {
        return inode >= 1 && geo_.inodesPerGroup &&
               ReadInode(TableBlockOf(inode), (inode - 1) % geo_.inodesPerGroup, out);
    }
    // The group whose inode table starts at `tableBlock`; the group count
    // when none does.
    std::uint64_t FindTableGroup(std::uint64_t tableBlock) const;
    // The bytes an entry is read from: its inode table slot or its copy.
    bool InodeOf(const Ext2Entry& entry, std::vector<std::uint8_t>& out);
    Ext2Entry* FindInode(std::uint64_t key);
    bool IsLive(std::uint64_t inode) const;
    std::uint64_t TableBlockOf(std::uint64_t inode) const;
    // A block map whose map blocks come from the journal copies current at
    // `copy`'s transaction (the volume's own for the inode table's version).
    Ext2BlockMap MapFor(std::int32_t copy);
    // Hands the file's data to `sink` (offset, bytes, count) run by run, each
    // piece at its logical offset; holes are left out. `missing` is told of
    // bytes that could not be had.
    bool CopyData(
        const Ext2Entry& entry, const std::uint8_t* inode,
        const std::function<bool(std::uint64_t, const std::uint8_t*, std::uint64_t)>& sink,
        std::string* missing);
    Ext2DirRules DirectoryRules() const;
    // Walks one folder's records (blocks or inline), telling `visit` of each
    // with its folder's key.
    void WalkFolder(std::uint32_t folderKey, const std::uint8_t* inode, std::int32_t copy,
                    bool deletedFolder);
    void AddLiveName(const Ext2DirRecord& record, std::int32_t parentKey);
    void AddDeletedName(const Ext2DirRecord& record, std::int32_t parentKey, bool fromJournal);
    void WalkDeletedFolders();
    void WalkJournalFolderCopies(std::vector<bool>& done);
    // Deleted inodes: candidates from the tables and the journal, their
    // versions and which one a record reads.
    DeletedInode& DeletedFor(std::uint32_t inode);
    void CollectVersions(DeletedInode& d);
    bool VersionBytes(const DeletedInode& d, const Version& v, std::vector<std::uint8_t>& out);
    bool TableBytes(const DeletedInode& d, std::vector<std::uint8_t>& out);
    void MeasureVersion(const std::vector<std::uint8_t>& inode, Version& v);
    // The newest version whose blocks are free in the bitmaps, else the newest.
    int ChooseFolderVersion(DeletedInode& d);
    // Which live files own the blocks deleted files' versions share with them.
    void MarkLiveOwners();
    void ChooseVersions();
    void AddDeletedRecords(std::vector<Ext2Entry>& extra);
    std::uint32_t NextKey();

    TreeCtrl* tree = nullptr;
    IconLookup* icons = nullptr;
    Reporter* reporter;
    StopCheck stop_;
    VolumeView volume_;
    // Volume size in bytes, as the volume record gives it.
    std::int64_t volumeSize = 0;
    Ext2Geometry geo_;
    std::vector<Ext2GroupDescriptor> descriptors_;
    std::vector<Ext2Entry> inodeList_;
    // Position + 1 in inodeList_ by key (0: none), while names are gathered
    // and when the keys are dense enough for a table.
    std::vector<std::uint32_t> inodeSlot_;
    // Inode slots covered by the tables read (used or not): the "record count"
    // that directory entries are checked against.
    std::uint64_t inodeSlots_ = 0;
    // One bit per inode slot: in use now.
    std::vector<bool> live_;
    std::vector<DirectoryInode> directories_;
    // Further names of live inodes (hard links), keyed like the entry map.
    std::vector<Ext2Entry> extraNames_;
    std::vector<DeletedName> deletedNames_;
    std::map<std::uint32_t, DeletedInode> deleted_;  // by inode number
    // Bytes of deleted inodes' table states still allowed to be kept.
    std::uint64_t keepBudget_ = 0;
    std::unordered_set<std::string> deletedSeen_;
    // Directory blocks still allowed to be read (no volume holds more).
    std::uint64_t walkBudget_ = 0;
    // Blocks of deleted files' versions still allowed to be measured.
    std::uint64_t measureBudget_ = 0;
    // Earlier copies of inodes (from the journal): inode number, transaction, bytes.
    struct InodeCopy {
        std::uint32_t inode = 0;
        std::uint32_t sequence = 0;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<InodeCopy> copies_;
    std::unique_ptr<Ext2Journal> journal_;
    std::unique_ptr<Ext2Ownership> ownership_;
    // Directory blocks walked, by block number, for journal copies of them.
    std::unordered_map<std::uint64_t, std::uint32_t> folderOfBlock_;
    std::vector<std::uint32_t> pendingFolders_;
    std::vector<bool> folderWalked_;
    // Folders (by the key their records name as parent) whose walked inode
    // carries the encrypt flag: their records' names are ciphertext.
    std::unordered_set<std::int32_t> encryptedFolders_;
    std::vector<Ext2Entry> entryMap_;
    std::vector<std::uint32_t> keys_;  // entryMap_'s keys, in the same order
    // Key -> position in entryMap_ + 1 (0: none), when keys are dense.
    std::vector<std::uint32_t> slotOfKey_;
    std::uint32_t nextKey_ = 0;
    std::uint32_t orphanKey_ = 0;
    TreeItem rootItem_ = kNoItem;
    // Inode-table blocks read last by ReadInode, from inodeWindowBlock_ on.
    std::vector<std::uint8_t> inodeWindow_;
    std::uint64_t inodeWindowBlock_ = 0;
    std::vector<std::uint8_t> columnInode_;
    // Local-time texts of the last times shown.
    struct TimeText {
        bool valid = false;
        std::int64_t seconds = 0;
        const char* zoneNames[2] = {nullptr, nullptr};
        long zoneOffset = 0;
        std::string text;
    };
    std::array<TimeText, 4> timeTexts_;
    std::size_t nextTimeText_ = 0;
    // The read buffer of the steps, which use it one at a time.
    std::vector<std::uint8_t> scratch_;
    // Where each group's inode table starts, sorted: (block, group).
    std::vector<std::pair<std::uint64_t, std::uint32_t>> tableStarts_;
};

}  // namespace tarnwick
