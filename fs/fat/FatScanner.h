// The FAT12/16 and FAT32 parsers behind the shared scan logic: their worker
// sequences with status texts and messages, and their entries as tree, list,
// save and search see them.
#pragma once

#include <memory>

#include "fs/FileSystemScanner.h"
#include "fs/fat/FatParser.h"

namespace tarnwick {

// Owns one parser and maps each EntryKey directly to an index in that parser's entry list, so keys
// stay valid until a worker run rebuilds the list.
class FatScanner : public FileSystemScanner {
  public:
    FatScanner(bool fat32, const ScanTarget& target, const ScanContext& context);

    WorkerResult RunWorker(RecoveryMode mode) override;

    // The root is always the first entry.
    EntryKey RootEntry() const override { return 0; }
    std::vector<EntryKey> Children(EntryKey folder) const override;
    bool HasChildren(EntryKey folder) const override;
    bool IsFolder(EntryKey entry) const override;
    // Saving treats exactly the entries IsFolder accepts as folders, root included.
    bool IsSaveFolder(EntryKey entry) const override { return IsFolder(entry); }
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

    // Hands out the parser itself; the reference lives as long as the scanner.
    FatParser& Parser() { return *parser_; }
    const FatEntry* Entry(EntryKey entry) const;

  private:
    WorkerResult RunAdvanced(Reporter& reporter);

    // Chooses the parser class, the worker's steps and its status texts.
    bool fat32_;
    // Kept by value from construction; both worker modes read the volume and the advanced choice
    // from here.
    ScanTarget target_;
    ScanContext context_;
    std::unique_ptr<FatParser> parser_;
};

}  // namespace tarnwick
