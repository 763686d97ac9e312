#include "scan/TreeDoubleClick.h"

namespace tarnwick {

std::optional<std::vector<FileRow>> DoubleClickFolder(TreeCtrl& tree, IconLookup* icons,
                                                      const FileSystemScanner& scanner,
                                                      TreeItem item, int folderIcon) {
    EntryKey folder = ItemEntry(tree, item);
    if (folder == kNoEntry || !scanner.IsFolder(folder)) return std::nullopt;
    // A lazy marker counts as a child: such a folder is left to the opening.
    if (tree.GetChildItem(item) == kNoItem && scanner.HasChildren(folder)) {
        FillOnDemand(tree, icons, scanner, item, false);
        for (TreeItem child = tree.GetChildItem(item); child != kNoItem;
             child = tree.GetNextSiblingItem(child)) {
            if (tree.GetChildItem(child) == kNoItem) continue;
            // Opening a folder fills it; filled here too, so that the level
            // below exists whoever handles the opening.
            FillOnDemand(tree, icons, scanner, child, false);
            tree.Expand(child, ExpandAction::Expand);
            tree.Expand(child, ExpandAction::Collapse);
        }
    }
    if (tree.GetChildItem(item) == kNoItem) return std::nullopt;
    std::vector<FileRow> rows;
    for (TreeItem child = tree.GetChildItem(item); child != kNoItem;
         child = tree.GetNextSiblingItem(child)) {
        if (tree.GetItemImage(child) == folderIcon || ItemEntry(tree, child) == kNoEntry) continue;
        FileRow row;
        row.item = child;
        row.entry = ItemEntry(tree, child);
        row.text = tree.GetItemText(child);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace tarnwick
