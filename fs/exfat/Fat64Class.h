// The exFAT parser: lists the live and deleted entry sets of a volume as one
// flat entry list, links it into a first-child/next-sibling tree, fills the
// tree's first level and extracts single files with their time stamps.
#pragma once

#include <array>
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
#include "fs/exfat/ExFatBitmap.h"
#include "fs/exfat/ExFatEntry.h"
#include "fs/exfat/ExFatGeometrySolver.h"
#include "fs/fat/DeletedLayout.h"
#include "fs/fat/DeletedLayoutPlan.h"

namespace tarnwick {

class RecoveredFile;
class Reporter;
class IconLookup;

class Fat64Class {
  public:
    Fat64Class() = default;
    Fat64Class(const Fat64Class&) = delete;
    Fat64Class& operator=(const Fat64Class&) = delete;

    // Who watches: reporter, stop gate, tree, icons and the root's name; any
    // may be left out.
    void Attach(const ScanContext& context);
    void SetDriveFormatted(bool formatted) { driveFormatted = formatted; }

    // Reads the volume through `volume` from here on; adds the "ROOT" item.
    bool Init(const VolumeView& volume);

    bool CheckBootSector();
    bool ReadRootDirectory();
    std::vector<ExFatEntry> FindEntries();
    void LinkTree();
    void CreateTree();

    // Writes the file's contents into `out` with its times.
    void SaveEntry(RecoveredFile& out, const ExFatEntry& entry);
    // The whole contents of a file of at most `limit` bytes.
    std::optional<std::vector<std::uint8_t>> ReadSmallFile(const ExFatEntry& entry,
                                                           std::size_t limit);
    // Hands a file's contents to `sink` in bounded chunks; false when the sink
    // refused. `whole`, when given, says whether every byte up to the file's
    // size was found (a chain can end early).
    using ContentSink = std::function<bool(const std::uint8_t*, std::size_t)>;
    // `problem`, when given, says why the contents are not as they were.
    bool ReadContents(const ExFatEntry& entry, const ContentSink& sink, bool* whole = nullptr,
                      std::string* problem = nullptr);
    // created, accessed, modified, attributes.
    std::array<std::string, 4> FormatEntryDates(const ExFatEntry& entry) const;
    std::string FormatEntrySize(const ExFatEntry& entry) const;

    // Advanced mode, for volumes whose boot sector or FAT is damaged: byte
    // offsets of sectors that look like the start of a FAT (F8 FF FF FF FF FF
    // FF FF) and of the cluster heap (eight 0xFF bytes), at most `maximum`
    // FAT candidates and `maximum` + 1 heap candidates.
    std::vector<std::int64_t> FindFatCandidates(std::int64_t maximum);
    std::vector<std::int64_t> FindHeapCandidates(std::int64_t maximum);
    // 512-byte sectors, 2^shift sectors per cluster; false for a shift that
    // would make clusters larger than 32 MiB.
    bool SetAdvancedGeometry(int shift);
    // Notes the offset of every complete, plausible entry set on the volume.
    void ScanForEntries();
    // The entry list from the noted sets, with the heap and FAT the user chose.
    std::vector<ExFatEntry> BuildFromCandidates(std::int64_t heapOffset, std::int64_t fatOffset);
    const std::vector<std::int64_t>& FatCandidates() const { return fatCandidates_; }
    const std::vector<std::int64_t>& HeapCandidates() const { return heapCandidates_; }
    // A sound boot sector knows the heap: it stands in for the first candidate.
    void ReplaceFirstHeapCandidate(std::int64_t offset) {
        if (!heapCandidates_.empty()) heapCandidates_[0] = offset;
    }
    // Reads the volume for the root folder's bitmap and up-case entries and
    // the up-case table, and solves the heap offset and cluster size from
    // them. A solution is put in front of the heap candidates.
    std::optional<ExFatGeometry> SolveGeometry();
    const std::optional<ExFatGeometry>& FoundGeometry() const { return found_; }
    // What keeps a file from coming back as it was: "rebuilt from fragments",
    // "overwritten", ...; "" when nothing is known against it.
    std::string Note(const ExFatEntry& entry);
    const std::vector<std::int64_t>& EntryCandidates() const { return entryCandidates_; }
    bool BootAccepted() const { return bootAccepted_; }
    int BootClusterShift() const { return sectorsPerClusterShift_; }
    std::int64_t BootHeapStart() const { return heapStart_; }
    std::int64_t advancedRootOffset = 0;

    // The next cluster of `c` in the FAT; 0xFFFFFFFF ends a chain.
    std::uint32_t NextCluster(std::uint32_t c);

    const std::vector<ExFatEntry>& Entries() const { return entries_; }
    std::vector<ExFatEntry>& Entries() { return entries_; }
    TreeItem RootItem() const { return rootItem_; }
    std::uint32_t ClusterSize() const { return clusterSize_; }
    std::int64_t ClusterOffset(std::uint32_t c) const;

    // Records in one list (and candidates noted); beyond this a crafted volume
    // (a File entry in every 32 bytes) would only exhaust memory.
    static constexpr std::size_t kMaxEntries = 10'000'000;

    bool driveFormatted = false;
    std::int64_t volumeSize = 0;
    // NextCluster calls since it was last cleared.
    std::uint64_t lookupCounter = 0;
    std::uint32_t nextCluster = 0;
    std::uint32_t advancedMode = 0;

  private:
    // How the clusters of one directory follow each other.
    enum class RunKind { Chain, Contiguous, Single, Empty };
    struct DirectoryFrame {
        std::uint32_t parent = 0;
        bool isRoot = false;
        RunKind kind = RunKind::Empty;
        std::uint32_t firstCluster = 0;
        std::uint32_t lastCluster = 0;
        std::uint64_t lookups = 0;
        std::uint64_t lookupLimit = 0;
        std::uint64_t clustersLeft = 0;
        bool ended = false;
        std::vector<std::int64_t> clusterOffsets;
        std::uint64_t slot = 0;
        bool deleted = false;  // a deleted folder: so is everything in it
        // First-cluster offset of each folder taken in this listing.
        std::unordered_map<std::int64_t, std::uint32_t> folders;
    };

    DirectoryFrame FolderFrame(const ExFatEntry& folder) const;
    bool SlotAt(DirectoryFrame& frame, std::uint64_t slot, std::uint8_t* out);
    void ExtendDirectory(DirectoryFrame& frame);
    void ReadBytes(std::int64_t offset, std::uint8_t* out, std::size_t count);
    bool ClusterValid(std::uint32_t c) const;
    std::uint64_t ClusterLimit() const;
    // Walks folders depth first from `root`; `advanced` selects the rules of
    // the advanced build (its folder values, no duplicate map, taken sets noted).
    void WalkFrom(DirectoryFrame root, bool advanced = false);
    std::int64_t VolumeBytes() const;
    template <typename SectorTest>
    void ScanSectors(std::int64_t maximum, bool progress, SectorTest test);
    std::int64_t HeapStart() const { return advancedMode ? advancedHeapStart_ : heapStart_; }
    bool CopyRange(const ContentSink& sink, std::int64_t offset, std::uint64_t count);
    bool StopRequested();
    // Notes the root's allocation bitmap entry (Standard mode).
    void TakeBitmapEntry(const std::uint8_t* entry);
    void NoteFirstClusters();
    // A cluster a deleted file cannot have: in use (bitmap, else FAT) or the
    // first cluster of another entry.
    bool Taken(std::uint32_t cluster);
    DeletedLayoutFinder LayoutFinder();
    // The layout the plan of all deleted chained files gives `entry`.
    const DeletedLayout* PlannedLayout(const ExFatEntry& entry);
    // The planned layout checked against the file's format (the one saved),
    // worked out once per entry: the listing's note and the save agree.
    const DeletedLayout& ChosenLayout(const ExFatEntry& entry);
    // How a deleted file that kept a FAT chain is read: its chain while it
    // holds, else laid out over free clusters.
    enum class DeletedRead { Chain, Layout, Overwritten };
    DeletedRead HowDeletedReads(const ExFatEntry& entry);
    // The FAT entry of `c`, without counting a lookup.
    std::uint32_t FatEntryOf(std::uint32_t c);

    VolumeView volume_;
    Reporter* reporter_ = nullptr;
    TreeCtrl* tree_ = nullptr;
    IconLookup* icons_ = nullptr;
    StopCheck stop_;
    std::string rootName_ = "ROOT";
    TreeItem rootItem_ = kNoItem;

    std::uint32_t bytesPerSector_ = 512;
    std::uint64_t sectorsPerCluster_ = 1;
    std::uint8_t sectorsPerClusterShift_ = 0;
    std::int64_t fatStart_ = 0;
    std::int64_t heapStart_ = 0;
    std::int64_t advancedHeapStart_ = 0;
    std::uint32_t rootCluster_ = 0;
    std::uint32_t clusterCount_ = 0;
    std::uint32_t clusterSize_ = 0;
    bool bootAccepted_ = false;
    bool rootReady_ = false;

    std::vector<ExFatEntry> entries_;
    std::vector<std::int64_t> fatCandidates_;
    std::vector<std::int64_t> heapCandidates_;
    std::vector<std::int64_t> entryCandidates_;
    // Entry sets already in the list (advanced build): not listed twice.
    std::unordered_set<std::int64_t> processed_;
    std::unordered_set<std::int64_t> visited_;
    ExFatBitmap bitmap_;
    ExFatGeometrySolver solver_;
    std::optional<ExFatGeometry> found_;
    // The first cluster of every entry, sorted; a cluster appears once per
    // entry that starts there.
    std::vector<std::uint32_t> firstClusters_;
    DeletedLayoutPlan plan_;
    std::unordered_map<std::uint32_t, DeletedLayout> chosen_;
    DeletedLayout unlisted_;

    // Directory reads go through two small pages so that entry sets crossing
    // a cluster edge read as one, without a buffer the size of a cluster.
    static constexpr std::size_t kPageSize = 4096;
    struct Page {
        std::int64_t offset = -1;
        std::vector<std::uint8_t> bytes;
    };
    std::array<Page, 2> pages_;
    std::size_t nextPage_ = 0;
    std::int64_t fatSectorOffset_ = -1;
    std::array<std::uint8_t, 512> fatSector_{};
};

}  // namespace tarnwick
