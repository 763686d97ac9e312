// HFS Plus parser: lists the catalog B-tree's nodes (or, in Deep mode, finds
// catalog leaf nodes anywhere on the volume), takes one record per folder and
// file, indexes the extents-overflow tree, links the records into
// first-child/next-sibling chains, fills the first tree level, renders the
// file-list columns and extracts files. Every on-disk field is big-endian.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/IconLookup.h"
#include "core/Reporter.h"
#include "core/TreeCtrl.h"
#include "core/WorkerControl.h"
#include "disk/VolumeView.h"
#include "fs/FileSystemScanner.h"
#include "fs/hfsplus/HfsFork.h"
#include "fs/hfsplus/HfsNodeProbe.h"
#include "fs/hfsplus/HfsRecord.h"

namespace tarnwick {

class RecoveredFile;

class HFSP {
  public:
    // Who watches: reporter, stop gate, tree, icons and the root's name; any
    // may be left out. A stop ends the running step, once; the following
    // steps run on what was gathered.
    void Attach(const ScanContext& context);

    // The worker's steps, in this order. AttachReader takes the volume and
    // adds the top item; false without a source.
    bool AttachReader(const VolumeView& volume);
    bool ReadVolumeHeader();
    bool LoadCatalogNodes();   // Standard: the catalog's nodes through its fork
    bool DeepSearchCatalog();  // Deep: every block tested for a catalog leaf node
    bool LoadExtentsOverflow();
    // The attributes B-tree's "com.apple.decmpfs" records (compressed files).
    bool LoadAttributes();
    void WalkCatalog();
    // Hard links to their iNode records, compressed files to their type and
    // size. Runs after the walk, before linking.
    void ResolveSpecialFiles();
    void LinkRecords();
    void FillTree();

    // File-list columns: creation, access, modification, permission tokens.
    std::array<std::string, 4> FormatEntryDates(const HfsRecord& record) const;
    std::string FormatEntrySize(const HfsRecord& record) const;
    // Writes the record's data fork into `out` with its times; leaves `out`
    // uncreated for a folder or a file without extents.
    void SaveEntry(RecoveredFile& out, const HfsRecord& record);
    // Appends the extents of the overflow records of file `fileId` from block
    // `blocksSoFar` until `totalBlocks` are known. True when all were found.
    bool ExtendFromOverflow(std::uint32_t fileId, std::uint64_t blocksSoFar,
                            std::uint64_t totalBlocks, bool resourceFork = false);
    // Writes a file's resource fork into `out` (saved beside the file).
    void SaveResourceFork(RecoveredFile& out, const HfsRecord& record);
    // The record whose contents a record stands for: a hard link's iNode
    // record, else the record itself; null for a link whose iNode is missing.
    const HfsRecord* ContentRecord(const HfsRecord& record) const;
    // The file's size as it is saved (a compressed file's uncompressed size).
    std::uint64_t ContentSize(const HfsRecord& record) const;
    // Why a file cannot come back whole ("" when nothing is known against it).
    std::string Note(const HfsRecord& record) const;
    // The resource fork is a file of its own beside this one (not the
    // compressed data of a decmpfs file).
    bool HasOwnResourceFork(const HfsRecord& record) const;

    // Reads the first bytes of a file's data fork, at most `limit`; nullopt when
    // the file is larger than `limit` or is not a file.
    std::optional<std::vector<std::uint8_t>> ReadSmallFile(const HfsRecord& record,
                                                           std::size_t limit);
    // Gives a record a new name (the scan page's renaming of recovered items).
    void RenameRecord(std::uint32_t cnid, const std::u16string& name);

    const std::map<std::uint32_t, HfsRecord>& Records() const { return records; }
    const HfsRecord* FindRecord(std::int64_t cnid) const;
    TreeItem TopItem() const { return topItem; }
    bool DeepMode() const { return deepMode; }
    std::uint64_t BlockSize() const { return blockSize; }
    const std::vector<BTreeNodeEntry>& CatalogNodes() const { return catalogNodes; }
    const std::vector<BTreeNodeEntry>& ExtentsNodes() const { return extentsNodes; }
    std::size_t OverflowCount() const { return overflowMap.size(); }

  private:
    bool StopNow() { return stop_(); }
    void Progress(std::int64_t position);
    void ProgressMax(std::int64_t maximum);
    void Status(const std::string& text);

    // Volume geometry from the header, with the bound every extent is clipped to.
    bool TakeBlockSize();
    HfsFork ForkFromHeader(int forkOffset) const;
    // Reads the descriptor and record offsets of a node held in `node`.
    bool ParseNode(const std::vector<std::uint8_t>& node, std::uint64_t nodeNumber,
                   BTreeNodeEntry& entry) const;
    // Lists the nodes of a B-tree whose file is `fork`; false on an unusable
    // header. With `probe`, a header that is not a usable header node gives
    // way to the node size read from the tree's leaves (`probed` says so).
    bool ListTreeNodes(const HfsFork& fork, std::uint64_t& nodeSize, std::uint64_t& perNode,
                       std::vector<BTreeNodeEntry>& nodes, bool zeroNodeSizeFails,
                       std::optional<HfsTreeKind> probe = std::nullopt, bool* probed = nullptr);
    // The node size of the tree in `fork` from its leaves (0: none found).
    std::uint64_t ProbeForkNodeSize(const HfsFork& fork, HfsTreeKind kind) const;
    void IndexOverflowLeaves();
    void AddCatalogOverflow();
    bool TakeCatalogRecord(const std::vector<std::uint8_t>& node, std::uint32_t offset,
                           std::uint64_t nodeBlock);
    // A folder thread record (key: the folder's ID, no name): the folder's
    // name and parent, kept to stand in for a folder record that was lost.
    bool TakeThreadRecord(const std::uint8_t* key, const std::uint8_t* data, std::uint64_t room);
    // Records whose folder record was lost (an unreadable or overwritten leaf
    // node): the folder comes back from its thread record, up to the root;
    // what still has no folder goes under the orphan folder.
    void RestoreLostFolders();
    // A folder record made by the reader (no dates, no node of its own).
    void AddFolder(std::uint32_t cnid, std::uint32_t parentId, std::u16string name);
    // "ORPHAN_ENTRY" under the root, with the ID after the largest (kept in
    // orphanId); 0 when no ID is left.
    std::uint32_t AddOrphanFolder();
    void LinkDeep();
    // Takes out of its folder's chain each record at which a loop of parents closes.
    void BreakParentLoops(const std::unordered_map<std::uint32_t, std::uint32_t>& linkedUnder);
    // Streams the record's data fork (past the overflow records) to `sink`, in
    // bounded chunks, up to its logical size. False when `sink` refused bytes.
    bool StreamData(const HfsRecord& record,
                    const std::function<bool(const std::uint8_t*, std::uint64_t)>& sink,
                    bool* whole = nullptr);
    // The same for any fork: its size, blocks and first extents.
    bool StreamFork(std::uint32_t fileId, bool resourceFork, std::uint64_t size,
                    std::uint32_t totalBlocks, const std::vector<HfsExtent>& extents,
                    const std::function<bool(const std::uint8_t*, std::uint64_t)>& sink,
                    bool* whole = nullptr);
    // A compressed file's contents through its decmpfs attribute.
    void SaveCompressed(RecoveredFile& out, const HfsRecord& record);
    // A fork of the volume header at `headerOffset` continues in overflow
    // records under `fileId` past its eight extents.
    void AddForkOverflow(HfsFork& fork, std::uint32_t fileId, int headerOffset);
    void TakeAttributeRecord(const std::vector<std::uint8_t>& node, std::uint32_t offset);

    VolumeView volume;
    TreeCtrl* tree = nullptr;
    IconLookup* icons = nullptr;
    Reporter* reporter = nullptr;
    StopCheck stop_;
    std::string rootName = "ROOT";
    TreeItem topItem = kNoItem;

    std::array<std::uint8_t, 512> volumeHeader{};
    std::uint64_t blockSize = 0;
    std::uint64_t volumeBlocks = 0;  // bound for extents: blocks past it are not read
    std::uint64_t catalogNodeSize = 0;
    std::uint64_t catalogBlocksPerNode = 0;
    std::uint64_t extentsNodeSize = 0;
    std::uint64_t extentsBlocksPerNode = 0;
    bool deepMode = false;
    std::uint64_t orphanId = 0;
    HfsFork catalogFork;
    HfsFork extentsFork;
    bool overflowIndexed = false;

    std::vector<BTreeNodeEntry> catalogNodes;
    std::vector<BTreeNodeEntry> extentsNodes;
    std::vector<std::uint64_t> catalogNodeOffsets;  // volume byte offset of each listed node
    std::map<std::uint32_t, HfsRecord> records;
    struct FolderThread {
        std::uint32_t parentId = 0;
        std::u16string name;
    };
    std::unordered_map<std::uint32_t, FolderThread> folderThreads;
    std::map<std::pair<std::uint32_t, std::uint32_t>, OverflowRef> overflowMap;
    // Resource-fork overflow records, by the same key.
    std::map<std::pair<std::uint32_t, std::uint32_t>, OverflowRef> resourceOverflowMap;
    HfsFork attributesFork;
    // The decmpfs attributes, by file ID.
    std::unordered_map<std::uint32_t, DecmpfsAttribute> decmpfs;
    // The extents SaveEntry reads, in file order (the file's blocks, run by run).
    std::vector<HfsExtent> blockList;
    std::vector<std::uint8_t> readBuffer;  // extraction chunk, at most 1 MiB
};

}  // namespace tarnwick
