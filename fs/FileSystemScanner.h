// What the shared scan logic (worker tail, tree filling, file list, saving,
// search, recycle-bin names) needs from one file-system family. Each family
// implements this once and registers its descriptor (FamilyRegistry.h); the
// scan logic never names a family.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "disk/VolumeView.h"
#include "fs/AdvancedChoice.h"
#include "fs/EntryFacts.h"

namespace tarnwick {

class RecoveredFile;
class readWriteInterface;
struct VolumeRecord;
struct VolumeKind;
class Reporter;
class WorkerControl;
class TreeCtrl;
class IconLookup;

enum class RecoveryMode { Standard = 1, Advanced = 2, Deep = 3 };

// One record of a scanner's result: an entry index, inode key or catalog id.
// It is the tree items' data. Keys are never negative.
using EntryKey = std::int64_t;
inline constexpr EntryKey kNoEntry = -1;

// The volume a scanner reads.
struct ScanTarget {
    VolumeView volume;       // where the volume lies on its source, in bytes
    std::string fileSystem;  // the volume's label, as the volume list has it
    // What the volume holds, as its probe or the user's choice named it;
    // null: the label decides.
    const VolumeKind* kind = nullptr;
    bool driveFormatted = false;  // contents taken as consecutive clusters, FAT ignored
    // The user's picks for an advanced run; without them the advanced worker
    // ends at once.
    std::optional<AdvancedChoice> advanced;
};

// The target for a volume of the volume list on `source`: its label, and its
// place and size in bytes from the record.
ScanTarget ScanTargetFor(readWriteInterface* source, const VolumeRecord& volume,
                         bool driveFormatted = false);

// Whoever watches the scan. reporter and control are never null (use
// NullReporter() and a local WorkerControl); tree and icons may be null.
struct ScanContext {
    Reporter* reporter = nullptr;
    WorkerControl* control = nullptr;
    TreeCtrl* tree = nullptr;
    IconLookup* icons = nullptr;
    std::string rootName = "ROOT";
};

// How a family's worker steps ended and what of the common tail follows.
struct WorkerResult {
    // False: the worker stopped on a failure it has already reported (for
    // example a boot sector that is not of this family); no tail runs.
    bool completed = true;
    // The tail restores recycle-bin names.
    bool restoreRecycleNames = false;
    // The tail shows "Scanning processing done...." as message and status; a
    // worker that already showed it, or ends with its own status, clears this.
    bool completionMessage = true;
    // Status set at the end when not empty (a worker with its own ending text).
    std::string finalStatus;
};

// The five column texts of a file-list row, in column order.
struct EntryColumns {
    std::string created;
    std::string accessed;
    std::string modified;
    std::string size;
    std::string attributes;
};

class FileSystemScanner {
  public:
    virtual ~FileSystemScanner() = default;

    // Runs this family's worker sequence for `mode` with its status texts and
    // messages, up to (not including) the common tail. Polls the context's
    // WorkerControl for stop and pause. Fills the first tree level when the
    // context has a tree.
    virtual WorkerResult RunWorker(RecoveryMode mode) = 0;

    // The record that the tree's top item stands for.
    virtual EntryKey RootEntry() const = 0;
    // A folder's children in child order (first child, then next siblings).
    // For RootEntry() exactly the records the first tree level shows.
    virtual std::vector<EntryKey> Children(EntryKey folder) const = 0;
    virtual bool HasChildren(EntryKey folder) const = 0;
    // Folder test of the tree and file list (folder icon, lazy markers, rows).
    virtual bool IsFolder(EntryKey entry) const = 0;
    // Folder test of saving and search (what is descended into and counted).
    virtual bool IsSaveFolder(EntryKey entry) const = 0;
    // Whether saving a folder takes this entry along. False for what a volume
    // keeps for itself (the NTFS metadata files): listed, and saved when
    // chosen alone or with a folder that is itself left out so.
    virtual bool SavedWithFolder(EntryKey entry) const {
        (void)entry;
        return true;
    }
    // Whether saving a folder writes this entry: false for entries listed
    // but without contents to save (device nodes, FIFOs, sockets), which a
    // folder's save passes over and does not count.
    virtual bool IsSaveable(EntryKey entry) const {
        (void)entry;
        return true;
    }
    // Deleted entries (listed with a marker, shown red where the rules say).
    virtual bool IsDeleted(EntryKey entry) const = 0;
    // Whether a label-click fill of `folder` shows its child `entry` red.
    virtual bool ShowRed(EntryKey entry, EntryKey folder) const = 0;

    // What keeps an entry from coming back whole, said before it is saved:
    // "overwritten", "partly overwritten", a compression or encryption this
    // reader cannot undo, a feature it does not follow. "" when nothing is
    // known against it.
    virtual std::string Note(EntryKey entry) const {
        (void)entry;
        return {};
    }

    // Display name, UTF-8.
    virtual std::string Name(EntryKey entry) const = 0;
    // Name a saved file gets before it is made a safe path component.
    virtual std::string SaveName(EntryKey entry) const { return Name(entry); }
    virtual EntryColumns Columns(EntryKey entry) const = 0;
    virtual std::uint64_t Size(EntryKey entry) const = 0;

    // For listings that programs read (JSON, body files, reports): the time
    // stamps as recorded, the entry's number on the volume and its raw
    // attribute bits. A family without them gives nothing.
    virtual EntryTimes Times(EntryKey entry) const {
        (void)entry;
        return {};
    }
    virtual std::optional<EntryIdentity> Identity(EntryKey entry) const {
        (void)entry;
        return std::nullopt;
    }
    virtual EntryAttributeBits AttributeBits(EntryKey entry) const {
        (void)entry;
        return {};
    }

    // Creates `out` when `entry` is a file this volume can give, streams its
    // contents into it and gives it its time stamps; marks it incomplete where
    // bytes could not be had. A record that cannot be read leaves `out`
    // uncreated, which reports it failed.
    virtual void SaveEntry(EntryKey entry, RecoveredFile& out) = 0;
    // The first bytes of a file's contents, at most `limit` (recycle-bin
    // information files); nullopt when the file is larger than `limit`.
    virtual std::optional<std::vector<std::uint8_t>> ReadSmallFile(EntryKey entry,
                                                                   std::size_t limit) = 0;
    // Gives a record a new display and save name (recycle-bin restoration).
    virtual void Rename(EntryKey entry, const std::string& name) = 0;
};

}  // namespace tarnwick
