// The ext2/3/4 family as the shared scan logic sees it: the "extX" worker
// sequence over ext2Class, and the records, columns and saving it offers.
#pragma once

#include <memory>

#include "fs/FileSystemScanner.h"
#include "fs/ext2/ext2Class.h"

namespace tarnwick {

class Ext2Scanner : public FileSystemScanner {
  public:
    Ext2Scanner(const ScanTarget& target, const ScanContext& context);

    // AttachReader, the volume size, FindSuperblock, ReadGroupDescriptors,
    // then ReadInodeTables, WalkDirectories, BuildEntryMap, LinkEntries and
    // FillTree. A failed step ends the steps; the common tail follows anyway.
    WorkerResult RunWorker(RecoveryMode mode) override;

    EntryKey RootEntry() const override { return kExt2RootKey; }
    std::vector<EntryKey> Children(EntryKey folder) const override;
    bool HasChildren(EntryKey folder) const override;
    bool IsFolder(EntryKey entry) const override;
    bool IsSaveFolder(EntryKey entry) const override { return IsFolder(entry); }
    bool IsSaveable(EntryKey entry) const override;
    bool IsDeleted(EntryKey entry) const override;
    // Deleted records are red wherever they are shown (records inside a
    // deleted folder are deleted themselves).
    bool ShowRed(EntryKey entry, EntryKey) const override { return IsDeleted(entry); }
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

    ext2Class& Parser() { return *parser_; }

  private:
    ScanTarget target_;
    // Column texts read the inode again, through the parser's reader.
    std::unique_ptr<ext2Class> parser_;
};

}  // namespace tarnwick
