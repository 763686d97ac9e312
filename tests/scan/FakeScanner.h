// An in-memory file system behind the scanner interface, for the shared scan
// logic's tests.
#pragma once

#include <string>
#include <vector>

#include "core/OutputFiles.h"
#include "core/RecoveredFile.h"
#include "fs/FileSystemScanner.h"
#include "tests/support/TestSupport.h"

namespace tarnwick::test {

// Keeps every entry in one flat vector indexed by EntryKey. Key 0 is the root made by the
// constructor, and each Add appends a node and records its key with its parent, so keys grow in
// the order of the Add calls and children keep that order.
class FakeScanner : public FileSystemScanner {
  public:
    struct Node {
        std::string name;
        bool folder = false;
        bool deleted = false;
        std::vector<std::uint8_t> contents;
        std::vector<EntryKey> children;
    };

    // The root has an empty name, is a live folder and has no contents.
    FakeScanner() { nodes.push_back({"", true, false, {}, {}}); }

    // The parent's key indexes the vector unchecked, so it must be 0 or a key an earlier Add
    // returned.
    EntryKey Add(EntryKey parent, const std::string& name, bool folder, bool deleted = false,
                 std::vector<std::uint8_t> contents = {}) {
        nodes.push_back({name, folder, deleted, std::move(contents), {}});
        EntryKey key = static_cast<EntryKey>(nodes.size() - 1);
        nodes[static_cast<std::size_t>(parent)].children.push_back(key);
        return key;
    }
    const Node& At(EntryKey key) const { return nodes[static_cast<std::size_t>(key)]; }

    WorkerResult RunWorker(RecoveryMode) override { return {}; }
    EntryKey RootEntry() const override { return 0; }
    std::vector<EntryKey> Children(EntryKey folder) const override { return At(folder).children; }
    bool HasChildren(EntryKey folder) const override { return !At(folder).children.empty(); }
    bool IsFolder(EntryKey entry) const override { return At(entry).folder; }
    // Every folder counts as a save folder here, deleted or not.
    bool IsSaveFolder(EntryKey entry) const override { return At(entry).folder; }
    bool IsDeleted(EntryKey entry) const override { return At(entry).deleted; }
    // Red when the entry itself is deleted, or when it is a file inside a deleted folder; a live
    // subfolder of a deleted folder stays uncoloured.
    bool ShowRed(EntryKey entry, EntryKey folder) const override {
        return At(entry).deleted || (!At(entry).folder && At(folder).deleted);
    }
    std::string Name(EntryKey entry) const override { return At(entry).name; }
    // Only the size column varies: the byte count as decimal text, so a one-byte file shows "1".
    EntryColumns Columns(EntryKey entry) const override {
        return {"c", "a", "m", std::to_string(At(entry).contents.size()), "-A"};
    }
    std::uint64_t Size(EntryKey entry) const override { return At(entry).contents.size(); }
    void SaveEntry(EntryKey entry, RecoveredFile& out) override {
        // Nothing is written when the output cannot be created; otherwise the whole contents go
        // out in one Append.
        if (!out.Create()) return;
        out.Append(At(entry).contents.data(), At(entry).contents.size());
    }
    std::optional<std::vector<std::uint8_t>> ReadSmallFile(EntryKey entry,
                                                           std::size_t limit) override {
        // Contents exactly as long as the limit are still returned.
        if (At(entry).contents.size() > limit) return std::nullopt;
        return At(entry).contents;
    }
    void Rename(EntryKey entry, const std::string& name) override {
        nodes[static_cast<std::size_t>(entry)].name = name;
    }

    // Public, so tests can read or change nodes directly.
    std::vector<Node> nodes;
};

}  // namespace tarnwick::test
