// The NTFS parser. Its steps read the boot sector (or its backup), the MFT
// through its own runlist and $Bitmap, then every file record once: live and
// deleted files with their names, streams, times and attributes. Folder
// indexes are read for what the records do not say (names whose record is
// damaged, names left in index slack whose record is gone). The tree is
// built from each name's parent reference, checked against the parent's
// sequence number, so a damaged index loses nothing; names whose folder
// cannot be reached go under "ORPHAN ENTRY".
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/TreeCtrl.h"
#include "core/WorkerControl.h"
#include "disk/VolumeView.h"
#include "fs/FileSystemScanner.h"
#include "fs/ntfs/NtfsBootSector.h"
#include "fs/ntfs/NtfsClusterBitmap.h"
#include "fs/ntfs/NtfsDataCopy.h"
#include "fs/ntfs/NtfsFile.h"
#include "fs/ntfs/NtfsMft.h"

namespace tarnwick {

class IconLookup;
class RecoveredFile;
class Reporter;

class NtfsClass {
  public:
    // The entries every tree has: the root folder and the orphans' folder.
    static constexpr std::int32_t kRootEntry = 0;
    static constexpr std::int32_t kOrphanEntry = 1;
    static constexpr std::uint64_t kRootRecord = 5;

    NtfsClass();
    NtfsClass(const NtfsClass&) = delete;
    NtfsClass& operator=(const NtfsClass&) = delete;

    // Who watches; a stop ends the running step, the following ones run on
    // what was gathered.
    void Attach(const ScanContext& context);

    // --- The worker's steps, in order ---
    void Init(const VolumeView& volume);
    // The boot sector, else its backup; false when neither is sound.
    bool CheckBootSector();
    // Takes a geometry found without a boot sector (advanced mode): the view
    // starts at the volume's first byte.
    void UseGeometry(const VolumeView& volume, const NtfsGeometry& geometry);
    // $MFT's runlist (from record 0, else its mirror copy), then $Bitmap.
    bool LoadMft();
    void FindEntries();
    void ReadIndexes();
    void LinkTree();
    void CreateTree();

    // What the steps found.
    const NtfsGeometry& Geometry() const { return geometry_; }
    bool UsedBackupBootSector() const { return usedBackup_; }
    const std::string& Problem() const { return problem_; }
    std::uint64_t DamagedRecords() const { return damagedRecords_; }

    // --- Entries ---
    const NtfsEntry* Entry(std::int64_t key) const;
    const NtfsFile* FileOf(const NtfsEntry& entry) const;
    std::vector<std::int64_t> Children(std::int64_t key) const;
    bool IsFolder(std::int64_t key) const;
    bool IsDeleted(std::int64_t key) const;
    // The volume's own metadata files ($MFT ... $Extend and what is below
    // $Extend): listed, saved only when chosen alone.
    bool IsSystem(std::int64_t key) const;
    std::u16string Name(std::int64_t key) const;
    // A named stream is saved beside its file as "name_stream".
    std::u16string SaveName(std::int64_t key) const;
    void Rename(std::int64_t key, const std::u16string& name);
    std::uint64_t Size(std::int64_t key) const;
    std::string Note(std::int64_t key) const;
    EntryColumns Columns(std::int64_t key) const;

    // Streams the entry's contents into `out` with its access and
    // modification times; marks it incomplete where bytes are missing.
    void SaveEntry(std::int64_t key, RecoveredFile& out);
    std::optional<std::vector<std::uint8_t>> ReadSmallFile(std::int64_t key, std::size_t limit);

    TreeItem RootItem() const { return rootItem_; }

  private:
    // Reads a record's facts into `file`; false when it holds no file.
    bool ParseRecord(const std::uint8_t* record, const NtfsRecordHeader& header,
                     std::uint64_t number, NtfsFile& file);
    // Takes one attribute of a base or extension record into `file`;
    // `clusters` counts the used and all clusters of each stream of a
    // deleted file.
    void TakeAttribute(const NtfsAttribute& attribute, NtfsFile& file,
                       std::vector<std::pair<std::uint64_t, std::uint64_t>>& clusters);
    void FinishFile(NtfsFile& file,
                    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& clusters);
    void MergeExtension(const std::uint8_t* record, const NtfsRecordHeader& header);
    NtfsFile* FindFile(std::uint64_t number);
    const NtfsFile* FindFile(std::uint64_t number) const;
    void WalkIndex(std::uint32_t folder);
    void WalkNode(std::uint32_t folder, const std::uint8_t* node, std::size_t size, bool slack);
    void CarveSlack(std::uint32_t folder, const std::uint8_t* from, std::size_t size);
    void TakeIndexEntry(std::uint32_t folder, std::uint64_t reference, const std::uint8_t* key,
                        std::size_t size, bool slack);
    std::int32_t AddEntry(std::uint32_t file, std::uint16_t name, std::int16_t stream);
    std::int32_t ParentEntry(const NtfsName& name) const;
    void BreakCycles();
    const NtfsStream* StreamOf(const NtfsEntry& entry) const;
    bool CopyEntry(std::int64_t key, const NtfsSink& sink, NtfsCopyResult& result);

    TreeCtrl* tree_ = nullptr;
    IconLookup* icons_ = nullptr;
    Reporter* reporter_;
    StopCheck stop_;
    std::string rootName_ = "ROOT";
    VolumeView volume_;
    NtfsGeometry geometry_;
    bool usedBackup_ = false;
    bool geometryKnown_ = false;
    std::string problem_;
    NtfsMft mft_;
    NtfsClusterBitmap bitmap_;
    std::uint64_t damagedRecords_ = 0;
    std::vector<std::uint64_t> damagedNumbers_;
    // Record files in record order first (looked up by number), then files
    // known only from index entries.
    std::vector<NtfsFile> files_;
    std::size_t recordFiles_ = 0;
    std::vector<NtfsEntry> entries_;
    // The entry of each file's first name (folders have one).
    std::vector<std::int32_t> fileEntry_;
    std::map<std::int64_t, std::u16string> renamed_;
    // Index names taken: record, folder, name.
    std::set<std::tuple<std::uint64_t, std::uint64_t, std::u16string>> indexNames_;
    // Metadata files and everything below $Extend, by entry.
    std::vector<bool> system_;
    // Records whose stored number is not where they lie.
    std::uint64_t misplacedRecords_ = 0;
    TreeItem rootItem_ = kNoItem;
};

}  // namespace tarnwick
