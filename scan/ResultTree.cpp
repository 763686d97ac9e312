/*
 * Builds the result tree lazily. A folder with children gets a placeholder child so the control
 * shows an expand button, and its real children are inserted only when FillOnDemand runs. Each
 * item's data holds its entry key, while markers hold kNoEntry and the marker text. LabelClickRows
 * fills a clicked folder and turns its file children into file-list rows.
 */
#include "scan/ResultTree.h"

#include "core/IconLookup.h"

namespace tarnwick {
namespace {

void InsertMarker(TreeCtrl& tree, TreeItem parent) {
    TreeInsert insert;
    insert.parent = parent;
    insert.text = kLazyMarkerText;
    insert.image = 1;
    insert.selectedImage = 1;
    insert.data = kNoEntry;
    tree.InsertItemFull(insert);
}

// Both the kNoEntry data and the marker text must match, so a real entry whose name equals the
// marker text is not taken for a marker.
bool IsMarker(const TreeCtrl& tree, TreeItem item) {
    return item != kNoItem && tree.GetItemData(item) == kNoEntry &&
           tree.GetItemText(item) == kLazyMarkerText;
}

FileRow RowFor(const FileSystemScanner& scanner, TreeItem item, EntryKey entry,
               const std::string& text) {
    FileRow row;
    row.item = item;
    row.entry = entry;
    row.text = text;
    row.columns = scanner.Columns(entry);
    return row;
}

}  // namespace

EntryKey ItemEntry(const TreeCtrl& tree, TreeItem item) {
    if (item == kNoItem || item == kTreeRoot) return kNoEntry;
    std::int64_t data = tree.GetItemData(item);
    // Any negative item data is read as kNoEntry, so only non-negative values count as entry keys.
    return data < 0 ? kNoEntry : data;
}

TreeItem InsertEntryItem(TreeCtrl& tree, IconLookup* icons, const FileSystemScanner& scanner,
                         TreeItem parent, EntryKey entry, bool red) {
    TreeInsert insert;
    insert.parent = parent;
    insert.text = scanner.Name(entry);
    int image = 0;
    // Without an icon lookup, every item gets image 0.
    if (icons)
        image = scanner.IsFolder(entry) ? icons->GetFolderIconIndex()
                                        : icons->GetFileIconIndex(insert.text);
    insert.image = image;
    insert.selectedImage = image;
    insert.data = entry;
    TreeItem item = tree.InsertItemFull(insert);
    if (red && item != kNoItem) tree.MarkItemRed(item);
    return item;
}

void FinishTree(TreeCtrl& tree, const FileSystemScanner& scanner, TreeItem rootItem) {
    if (rootItem == kNoItem) return;
    for (TreeItem child = tree.GetChildItem(rootItem); child != kNoItem;
         child = tree.GetNextSiblingItem(child)) {
        EntryKey entry = ItemEntry(tree, child);
        // Only first-level items get markers here; deeper folders get theirs when their parent is
        // filled.
        if (entry == kNoEntry || !scanner.IsFolder(entry) || !scanner.HasChildren(entry)) continue;
        if (IsMarker(tree, tree.GetChildItem(child))) continue;
        // An item that already has a marker or real children is skipped, so a second call adds
        // nothing.
        if (tree.GetChildItem(child) != kNoItem) continue;
        InsertMarker(tree, child);
    }
}

void FillOnDemand(TreeCtrl& tree, IconLookup* icons, const FileSystemScanner& scanner,
                  TreeItem item, bool labelClick) {
    // The marker is removed first, so a folder counts as filled exactly when it has another child;
    // a repeat call then returns at the next check without duplicating children.
    TreeItem first = tree.GetChildItem(item);
    if (IsMarker(tree, first)) tree.DeleteItem(first);
    if (tree.GetChildItem(item) != kNoItem) return;
    EntryKey folder = ItemEntry(tree, item);
    if (folder == kNoEntry || !scanner.IsFolder(folder)) return;
    for (EntryKey child : scanner.Children(folder)) {
        // The scanner is asked for red only on a label click; fills done on expansion insert
        // uncoloured items.
        bool red = labelClick && scanner.ShowRed(child, folder);
        TreeItem added = InsertEntryItem(tree, icons, scanner, item, child, red);
        if (added != kNoItem && scanner.IsFolder(child) && scanner.HasChildren(child))
            InsertMarker(tree, added);
    }
}

std::vector<FileRow> LabelClickRows(TreeCtrl& tree, IconLookup* icons,
                                    const FileSystemScanner& scanner, TreeItem item) {
    std::vector<FileRow> rows;
    EntryKey entry = ItemEntry(tree, item);
    if (entry == kNoEntry) return rows;
    if (!scanner.IsFolder(entry)) {
        rows.push_back(RowFor(scanner, item, entry, tree.GetItemText(item)));
        return rows;
    }
    FillOnDemand(tree, icons, scanner, item, true);
    // Only file children become rows; subfolders are skipped.
    for (TreeItem child = tree.GetChildItem(item); child != kNoItem;
         child = tree.GetNextSiblingItem(child)) {
        EntryKey key = ItemEntry(tree, child);
        if (key == kNoEntry || scanner.IsFolder(key)) continue;
        rows.push_back(RowFor(scanner, child, key, tree.GetItemText(child)));
    }
    return rows;
}

}  // namespace tarnwick
