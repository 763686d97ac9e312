// The result tree below its first level and the file list: lazy child
// markers, on-demand filling of a folder's children, file-list rows.
#pragma once

#include <string>
#include <vector>

#include "core/TreeCtrl.h"
#include "fs/FileSystemScanner.h"

namespace tarnwick {

class IconLookup;

// Text of the placeholder child that gives an unfilled folder an expand button.
inline constexpr const char* kLazyMarkerText = "..DUMY..";

// One file-list row: the entry it stands for, its text and the column texts.
struct FileRow {
    TreeItem item = kNoItem;  // the tree item (kNoItem for search rows)
    EntryKey entry = kNoEntry;
    std::string text;
    EntryColumns columns;
};

// Inserts one entry item under `parent` with its icon and data, red when asked.
TreeItem InsertEntryItem(TreeCtrl& tree, IconLookup* icons, const FileSystemScanner& scanner,
                         TreeItem parent, EntryKey entry, bool red);

// After a scan: a lazy marker under every first-level item whose record has children.
void FinishTree(TreeCtrl& tree, const FileSystemScanner& scanner, TreeItem rootItem);

// Creates a folder item's children once (removing its lazy marker); red
// colouring only for the label-click fill.
void FillOnDemand(TreeCtrl& tree, IconLookup* icons, const FileSystemScanner& scanner,
                  TreeItem item, bool labelClick);

// What a click on an item's label puts into the file list: a folder's file
// children (after filling it), or the file itself.
std::vector<FileRow> LabelClickRows(TreeCtrl& tree, IconLookup* icons,
                                    const FileSystemScanner& scanner, TreeItem item);

// The record an item stands for (kNoEntry for the top item and markers).
EntryKey ItemEntry(const TreeCtrl& tree, TreeItem item);

}  // namespace tarnwick
