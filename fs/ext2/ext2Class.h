// The ext2/3/4 parser: one record per in-use inode from the inode tables,
// named and parented from every directory's entries, linked into a
// first-child/next-sibling tree under a synthetic "ROOT" record. It fills the
// first level of the result tree, renders the file-list columns and extracts
// files. Deleted files are not looked for: a name exists only while a
// directory entry points to the inode.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/TreeCtrl.h"
#include "core/WorkerControl.h"
#include "disk/VolumeView.h"
#include "fs/FileSystemScanner.h"
#include "fs/ext2/Ext2Entry.h"
#include "fs/ext2/Ext2Layout.h"

namespace tarnwick {

class IconLookup;
class RecoveredFile;
class Reporter;

// Name bytes from a directory entry as UTF-8 for display, file names and
// search: kept when they are UTF-8 already, else read as Windows-1252.
std::string Ext2NameToUtf8(const std::string& bytes);

class ext2Class {
  public:
    ext2Class();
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
    void WalkDirectories();
    void BuildEntryMap();
    void LinkEntries();
    void FillTree();

    // File-list columns: change, access and modification time, then the
    // permission letters.
    std::array<std::string, 4> FormatEntryDates(const Ext2Entry& entry);
    std::string FormatEntrySize(const Ext2Entry& entry) const;
    // Writes the file's data into `out`, every block at its logical position,
    // holes as zeros, with its access and modification times as recorded.
    void SaveEntry(RecoveredFile& out, const Ext2Entry& entry);
    // A file's contents in memory, when it is no larger than `limit` bytes.
    std::optional<std::vector<std::uint8_t>> ReadSmallFile(const Ext2Entry& entry,
                                                           std::size_t limit);
    // The inode's bytes as the table holds them (inode size of the volume).
    bool InodeBytes(const Ext2Entry& entry, std::vector<std::uint8_t>& out) {
        return ReadInode(entry.tableBlock, entry.indexInGroup, out);
    }
    // Gives a record a new name (bytes).
    void RenameEntry(std::int64_t key, const std::string& name);

    // The entry map, in key order; nullptr when no record has that key.
    const Ext2Entry* FindEntry(std::int64_t key) const;
    const std::vector<Ext2Entry>& Entries() const { return entryMap_; }
    // A folder's listed children in child order: folders and regular files
    // with a name. Links, devices, pipes and sockets have no data to recover
    // and are left out.
    std::vector<const Ext2Entry*> Children(const Ext2Entry& folder) const;
    // In-use inodes before BuildEntryMap empties the list.
    const std::vector<Ext2Entry>& InodeList() const { return inodeList_; }
    const Ext2Geometry& Geometry() const { return geo_; }
    TreeItem RootItem() const { return rootItem_; }

    static bool IsFolder(const Ext2Entry& entry) { return (entry.mode & 0xF000) == 0x4000; }
    static bool IsFile(const Ext2Entry& entry) { return (entry.mode & 0xF000) == 0x8000; }

  private:
    struct DirectoryInode {
        std::uint32_t key = 0;
        std::array<std::uint8_t, 128> inode{};
    };

    bool StopNow();
    bool ReadInode(std::uint64_t tableBlock, std::uint32_t index, std::vector<std::uint8_t>& out);
    Ext2Entry* FindInode(std::uint64_t key);
    // Hands the file's data to `sink` (offset, bytes, count) run by run, each
    // piece at its logical offset; holes are left out.
    bool CopyData(
        const Ext2Entry& entry, const std::uint8_t* inode,
        const std::function<bool(std::uint64_t, const std::uint8_t*, std::uint64_t)>& sink);
    void WalkDirectoryBlock(const std::uint8_t* block, std::uint32_t parentKey);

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
    // Inode slots covered by the tables read (used or not): the "record count"
    // that directory entries are checked against.
    std::uint64_t inodeSlots_ = 0;
    std::vector<DirectoryInode> directories_;
    std::vector<Ext2Entry> entryMap_;
    TreeItem rootItem_ = kNoItem;
    // The inode-table block read last by ReadInode.
    std::vector<std::uint8_t> inodeBlock_;
    std::uint64_t inodeBlockNumber_ = 0;
};

}  // namespace tarnwick
