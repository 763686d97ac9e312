// HFS+ behind the shared scan logic: runs the HFS+ worker sequence and answers
// the tree, list, saving and search questions from the parser's records.
#pragma once

#include "fs/FileSystemScanner.h"
#include "fs/hfsplus/HFSP.h"

namespace tarnwick {

class HfsScanner : public FileSystemScanner {
  public:
    // The top item stands for the first level (records whose parent is the
    // root folder), which is not the root folder's own chain; it gets a key
    // no catalog ID can have.
    static constexpr EntryKey kTopKey = EntryKey{1} << 32;
    // A file's resource fork is listed beside it as a file of its own,
    // "<name>.rsrc", under this bit and the file's catalog ID.
    static constexpr EntryKey kResourceBit = kResourceForkKey;

    HfsScanner(const ScanTarget& target, const ScanContext& context);

    WorkerResult RunWorker(RecoveryMode mode) override;
    EntryKey RootEntry() const override { return kTopKey; }
    std::vector<EntryKey> Children(EntryKey folder) const override;
    bool HasChildren(EntryKey folder) const override;
    bool IsFolder(EntryKey entry) const override;
    bool IsSaveFolder(EntryKey entry) const override { return IsFolder(entry); }
    bool IsDeleted(EntryKey) const override { return false; }
    bool ShowRed(EntryKey, EntryKey) const override { return false; }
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

    HFSP& Parser() { return parser_; }

  private:
    // The file whose resource fork `entry` is, or null.
    const HfsRecord* ResourceOwner(EntryKey entry) const;
    // `ids` with each file's resource fork entry after the file.
    std::vector<EntryKey> WithResourceForks(const std::vector<std::uint32_t>& ids) const;

    HFSP parser_;
    Reporter* reporter_;
    VolumeView volume_;
};

}  // namespace tarnwick
