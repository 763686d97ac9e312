// Walks over the ext2 parser's records below a folder: child lists for the
// on-demand tree filling, counting and saving a folder's subtree, and name
// search. Explicit stacks, so a deep or crafted tree cannot overflow the stack.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "controls/TreeCtrl.h"
#include "fs/ext2/Ext2Entry.h"

namespace tarnwick {

class IconLookup;
class Reporter;
class ext2Class;

namespace ext2tree {

// The folder's children in child order.
std::vector<const Ext2Entry*> Children(const ext2Class& parser, const Ext2Entry& folder);

// Files at any depth below `folder` (folders are descended into, not counted).
std::uint64_t CountFiles(const ext2Class& parser, const Ext2Entry& folder);

// Inserts the children of `item` (whose data is a folder's key) under it: the
// folder icon for folders, the name's icon for files, a lazy child marker
// under each folder that has children. Does nothing when it has children.
void FillChildren(const ext2Class& parser, TreeCtrl& tree, IconLookup* icons, TreeItem item);

// Recreates `folder`'s subtree inside `outputFolder`: a folder per folder
// with a name (one without a name is merged into its parent's), each file
// through SaveEntry. Names become safe single components, so nothing is
// written outside `outputFolder`. Stops when `stop` is set.
struct DumpResult {
    std::uint64_t files = 0;   // files handled
    std::uint64_t failed = 0;  // files that could not be written
};
DumpResult DumpFolder(ext2Class& parser, const Ext2Entry& folder,
                      const std::filesystem::path& outputFolder, Reporter& reporter,
                      const std::atomic<bool>* stop = nullptr);

// Tests the name of every file below `folder` against `pattern` (a match
// anywhere in the name); `found` gets the path (folder names joined with
// "\" below `basePath`) and the record.
void SearchNames(const ext2Class& parser, const Ext2Entry& folder, const std::string& basePath,
                 const std::regex& pattern,
                 const std::function<void(const std::string&, const Ext2Entry&)>& found,
                 const std::atomic<bool>* stop = nullptr);

}  // namespace ext2tree
}  // namespace tarnwick
