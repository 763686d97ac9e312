// NTFS behind the shared scan logic: the Standard and Advanced worker
// sequences over NtfsClass, and its entries as tree, list, save and search
// see them.
#pragma once

#include "fs/FileSystemScanner.h"
#include "fs/ntfs/NtfsClass.h"

namespace tarnwick {

// Adapts NtfsClass to the FileSystemScanner interface; every query takes an entry key, which is an
// index into the parser's entry list, and most calls go straight to the parser.
class NtfsScanner : public FileSystemScanner {
  public:
    NtfsScanner(const ScanTarget& target, const ScanContext& context);

    WorkerResult RunWorker(RecoveryMode mode) override;

    // Entry 0 is the root folder; entry 1 holds the orphans.
    EntryKey RootEntry() const override { return NtfsClass::kRootEntry; }
    std::vector<EntryKey> Children(EntryKey folder) const override {
        return parser_.Children(folder);
    }
    bool HasChildren(EntryKey folder) const override;
    bool IsFolder(EntryKey entry) const override { return parser_.IsFolder(entry); }
    // Stream entries are never folders, so they are saved as files even when their file is a
    // directory.
    bool IsSaveFolder(EntryKey entry) const override { return parser_.IsFolder(entry); }
    // Entries that LinkTree marks as system (metadata records and anything under $Extend) report
    // false, while all other entries report true.
    bool SavedWithFolder(EntryKey entry) const override { return !parser_.IsSystem(entry); }
    bool IsDeleted(EntryKey entry) const override { return parser_.IsDeleted(entry); }
    // The parent key is ignored; only the entry's own deleted state decides the colour.
    bool ShowRed(EntryKey entry, EntryKey) const override { return parser_.IsDeleted(entry); }
    std::string Note(EntryKey entry) const override { return parser_.Note(entry); }
    std::string Name(EntryKey entry) const override;
    std::string SaveName(EntryKey entry) const override;
    EntryColumns Columns(EntryKey entry) const override { return parser_.Columns(entry); }
    std::uint64_t Size(EntryKey entry) const override { return parser_.Size(entry); }
    void SaveEntry(EntryKey entry, RecoveredFile& out) override { parser_.SaveEntry(entry, out); }
    std::optional<std::vector<std::uint8_t>> ReadSmallFile(EntryKey entry,
                                                           std::size_t limit) override {
        return parser_.ReadSmallFile(entry, limit);
    }
    void Rename(EntryKey entry, const std::string& name) override;

    // Gives callers direct, mutable access to the parser beyond the interface.
    NtfsClass& Parser() { return parser_; }

  private:
    WorkerResult Fail(const std::string& message);
    // Where the volume lies without a boot sector, from the user's picks.
    bool PlaceFromChoice(Reporter& reporter);

    // Held as a copy; its advanced picks and volume are read when the worker runs.
    ScanTarget target_;
    // A copy, so the reporter default set in the constructor never changes the caller's context.
    ScanContext context_;
    NtfsClass parser_;
};

}  // namespace tarnwick
