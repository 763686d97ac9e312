// What the FAT12/16 and FAT32 parsers share: the directory walk that builds
// the entry list, linking, the first tree level and extraction. The two
// classes add their boot-sector test, where the root lies and their naming
// and end-of-directory rules.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/TreeCtrl.h"
#include "core/WorkerControl.h"
#include "disk/VolumeView.h"
#include "fs/FileSystemScanner.h"
#include "fs/fat/DeletedLayout.h"
#include "fs/fat/DeletedLayoutPlan.h"
#include "fs/fat/FatBootSector.h"
#include "fs/fat/FatEntry.h"
#include "fs/fat/FatNames.h"
#include "fs/fat/FatTable.h"

namespace tarnwick {

class IconLookup;
class RecoveredFile;
class Reporter;

class FatParser {
  public:
    virtual ~FatParser() = default;

    // Who watches: reporter, stop gate, tree and icons; any may be left out.
    void Attach(const ScanContext& context);
    void SetDriveFormatted(bool formatted) { driveFormatted_ = formatted; }

    // Reads the volume through `volume` and puts the top item into the tree
    // when one is attached.
    bool Init(const VolumeView& volume, const std::string& rootName = "ROOT");

    // Accepts the volume when its boot sector has a sound BPB of this parser's type.
    virtual bool CheckBootSector() = 0;

    // Walks the root and every folder reachable from it (live folders first,
    // then deleted ones) and returns the entry list.
    const std::vector<FatEntry>& FindEntries();
    virtual void LinkTree();
    // The first tree level: every file and folder of the root but volume labels.
    void CreateTree();

    // Writes a file's contents into `out` with its access and modification
    // times; a chain that ends before the file's size makes it incomplete.
    void SaveEntry(RecoveredFile& out, const FatEntry& entry);
    // A file's contents when it has at most `limit` bytes.
    std::optional<std::vector<std::uint8_t>> ReadContents(const FatEntry& entry, std::size_t limit);
    // What keeps a file from coming back as the volume once held it: a
    // deleted file rebuilt from fragments or overwritten, a chain that is
    // free or too short; "" when nothing is known against it.
    std::string Note(const FatEntry& entry);

    // Advanced mode, for volumes whose boot sector or FAT is damaged: the
    // sectors that look like the start of a FAT (at most `maximum`, 3 when it
    // is 0 or less), byte offsets in the volume.
    std::vector<std::int64_t> FindFatCandidates(std::int64_t maximum);
    // Cluster size from the user's choice (sectors of 512 bytes); 0 keeps the
    // boot sector's.
    void SetAdvancedGeometry(int sectorsPerCluster);
    // Takes the FAT at `offset` and derives the layout around it.
    virtual void LoadCandidateFat(std::int64_t offset) = 0;
    // Every slot of the volume that looks like a directory entry.
    void ScanForEntries();
    // The entry list from the entry candidates: "DUMMY ENTRY", "ORPHAN ENTRY",
    // then every entry with the folders walked; what has no parent goes under
    // "ORPHAN ENTRY".
    std::vector<FatEntry> BuildFromCandidates();
    const std::vector<std::int64_t>& FatCandidates() const { return fatCandidates_; }
    // The candidates a search run elsewhere found (the options page's).
    void SetFatCandidates(std::vector<std::int64_t> fats) { fatCandidates_ = std::move(fats); }
    const std::vector<std::int64_t>& EntryCandidates() const { return entryCandidates_; }
    // The last CheckBootSector accepted the boot sector; its sectors per cluster.
    bool BootValid() const { return bootValid_; }
    int BootSectorsPerCluster() const { return bootSector_[13]; }

    const std::vector<FatEntry>& Entries() const { return entries_; }
    std::vector<FatEntry>& Entries() { return entries_; }
    const FatGeometry& Geometry() const { return geometry_; }
    TreeItem RootItem() const { return rootItem_; }
    bool Stopped() const { return stopped_; }

  protected:
    // Walks the root listing with WalkSlots / WalkChain.
    virtual void WalkRoot() = 0;
    // A slot with first byte 0 ends its folder.
    virtual bool StopsAtEndMark() const = 0;
    // Short file names lose trailing blanks and dots.
    virtual bool TrimsShortNames() const = 0;

    // Reads the boot sector and accepts it when its type is one of `types`.
    bool LoadBootSector(bool wantFat32);
    // FAT32 layout rules in advanced mode (else FAT12/16).
    virtual bool Fat32Layout() const = 0;
    // Gives `entry` its name and deleted flag: the pending long name when it
    // belongs to this slot, else the short name.
    void NameShortEntry(const std::uint8_t* slot, LongNameCollector& names, FatEntry& entry) const;

    struct Listing {
        std::uint32_t folderIndex = 0;
        bool isRoot = false;
        bool deleted = false;            // the folder is deleted: so is everything in it
        std::uint32_t firstCluster = 0;  // the folder's (0 for the root)
        LongNameCollector names;
        std::unordered_map<std::uint32_t, std::uint32_t> folderByCluster;
    };
    // Processes the slots of one buffer; false when the folder ended.
    bool WalkSlots(const std::uint8_t* data, std::size_t bytes, Listing& listing);
    // Walks a folder's cluster chain. A deleted folder (`deleted`) is walked
    // only where its first cluster is free and still lists it under
    // `parentCluster` (its ".." entry).
    void WalkChain(std::uint32_t folderIndex, std::uint32_t firstCluster, bool isRoot,
                   bool deleted = false, std::uint32_t parentCluster = 0);
    void ReadCluster(std::uint32_t cluster, std::vector<std::uint8_t>& buffer);
    // Byte offset of a data cluster in the volume.
    std::uint64_t ClusterOffset(std::uint32_t cluster) const;
    bool StopRequested();

    VolumeView volume_;
    Reporter* reporter_ = nullptr;
    StopCheck stop_;
    TreeCtrl* tree_ = nullptr;
    IconLookup* icons_ = nullptr;
    TreeItem rootItem_ = kNoItem;
    bool driveFormatted_ = false;
    std::int64_t volumeSize_ = 0;
    std::uint8_t bootSector_[512] = {};
    FatGeometry geometry_;
    FatTable table_;
    std::vector<FatEntry> entries_;
    bool bootValid_ = false;
    int advancedMode_ = 0;
    // FAT12/16: where the fixed root starts; FAT32: the data start. 0 while unknown.
    std::uint64_t advancedRoot_ = 0;
    // FAT12/16: the entry scan found the data start on the volume.
    bool dataStartFound_ = false;

  private:
    // The advanced next-cluster lookup; 0 when the chain ends.
    std::uint32_t AdvancedNext(std::uint32_t cluster);
    // Walks a folder found by the advanced build, its subfolders depth first.
    void WalkDirectoryAdvanced(std::uint32_t folderIndex, std::uint32_t firstCluster,
                               int furtherClusters);
    bool AdvancedFull() const;
    // FAT12/16: the data area starts at `dataStart`, the fixed root right before it.
    void PlaceFixedRoot(std::uint64_t dataStart);
    using Sink = std::function<bool(const std::uint8_t*, std::size_t)>;
    // Streams a file's contents; `whole` says whether every byte up to its
    // size was found, `problem` why not (or what is doubtful about a deleted
    // file's). False when the sink refused bytes.
    bool StreamContents(const FatEntry& entry, const Sink& sink, bool& whole, std::string& problem);
    bool StreamChain(const FatEntry& entry, const Sink& sink, bool& whole);
    bool StreamDeleted(const FatEntry& entry, const Sink& sink, bool& whole, std::string& problem);
    bool ProcessSlot(const std::uint8_t* slot, Listing& listing);
    // The ".." entry of a folder's first cluster names `parentCluster`.
    bool ListsParent(const std::uint8_t* cluster, std::uint32_t parentCluster) const;
    // Marks live files whose chain is free at its start or ends before their
    // size as deleted, and notes every entry's first cluster.
    void CheckChains();
    void NoteFirstClusters();
    // The clusters a deleted file may take: free, and no other entry's first.
    DeletedLayoutFinder LayoutFinder();
    bool Taken(std::uint32_t cluster);
    // The layout the plan of all deleted files gives `entry` (null: none).
    const DeletedLayout* PlannedLayout(const FatEntry& entry);
    // The planned layout checked against the file's format (the one saved),
    // worked out once per entry: the listing's note and the save agree.
    const DeletedLayout& ChosenLayout(const FatEntry& entry);
    std::uint32_t EntriesStartingAt(std::uint32_t cluster) const;
    // The chain from `first` holds exactly `clusters` clusters and ends.
    bool ChainIsWhole(std::uint32_t first, std::uint64_t clusters);

    struct PendingFolder {
        std::uint32_t index;
        std::uint32_t cluster;
        bool deleted = false;
        std::uint32_t parentCluster = 0;
    };
    std::vector<PendingFolder> liveFolders_;
    std::vector<PendingFolder> deletedFolders_;
    std::unordered_set<std::uint32_t> visited_;
    // The first cluster of every entry (files and folders), sorted; a
    // cluster appears once per entry that starts there.
    std::vector<std::uint32_t> firstClusters_;
    // Made the first time a deleted file is read or noted.
    DeletedLayoutPlan plan_;
    std::unordered_map<std::uint32_t, DeletedLayout> chosen_;
    DeletedLayout unlisted_;
    std::vector<std::uint8_t> cluster_;
    bool stopped_ = false;

    std::vector<std::int64_t> fatCandidates_;
    std::vector<std::int64_t> entryCandidates_;
    // Slots already taken by the advanced build (absolute offsets).
    std::unordered_set<std::int64_t> processed_;
    // Clusters looked up by the FAT32 advanced walk: a second lookup ends a chain.
    std::unordered_set<std::uint32_t> lookups_;
    // Bytes the advanced walks may still read: a crafted volume cannot make
    // them read much more than the volume itself.
    std::uint64_t walkBudget_ = 0;
};

}  // namespace tarnwick
