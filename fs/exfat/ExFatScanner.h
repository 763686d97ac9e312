// The exFAT family as the shared scan logic sees it: the worker sequence of
// the scan page around Fat64Class, and the record lookups of the result tree,
// file list, saving and search.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "fs/FileSystemScanner.h"
#include "fs/exfat/Fat64Class.h"

namespace tarnwick {

class ExFatScanner : public FileSystemScanner {
  public:
    ExFatScanner(const ScanTarget& target, const ScanContext& context);

    WorkerResult RunWorker(RecoveryMode mode) override;

    EntryKey RootEntry() const override { return 0; }
    std::vector<EntryKey> Children(EntryKey folder) const override;
    bool HasChildren(EntryKey folder) const override;
    bool IsFolder(EntryKey entry) const override;
    bool IsSaveFolder(EntryKey entry) const override;
    bool IsDeleted(EntryKey entry) const override;
    bool ShowRed(EntryKey entry, EntryKey folder) const override;
    std::string Note(EntryKey entry) const override;
    std::string Name(EntryKey entry) const override;
    EntryColumns Columns(EntryKey entry) const override;
    std::uint64_t Size(EntryKey entry) const override;
    EntryTimes Times(EntryKey entry) const override;
    std::optional<EntryIdentity> Identity(EntryKey entry) const override;
    EntryAttributeBits AttributeBits(EntryKey entry) const override;
    void SaveEntry(EntryKey entry, RecoveredFile& out) override;
    std::optional<std::vector<std::uint8_t>> ReadSmallFile(EntryKey entry,
                                                           std::size_t limit) override;
    void Rename(EntryKey entry, const std::string& name) override;

    Fat64Class& Parser() { return parser_; }
    // The list FindEntries returned; names and sizes are looked up here.
    const std::vector<ExFatEntry>& Published() const { return published_; }

  private:
    const ExFatEntry* Entry(EntryKey entry) const;
    WorkerResult RunAdvanced(Reporter& reporter);

    ScanTarget target_;
    ScanContext context_;
    // Mutable: working out a note reads through the parser's caches.
    mutable Fat64Class parser_;
    std::vector<ExFatEntry> published_;
};

}  // namespace tarnwick
