/*
 * Forwards insertions and text changes to the wrapped tree first and notifies the observer
 * afterwards, so the observer sees the item as the inner tree now holds it.
 */
#include "app/ObservedTree.h"

namespace tarnwick {

void ObservedTree::Inserted(TreeItem item, TreeItem parent, const std::string& text) {
    // The notice fires only when the parent itself has no parent. An item under a top-level
    // category is reported, an item under that item is not, and insertions at the root never are.
    if (item == kNoItem || !onSecondLevelInsert || parent == kTreeRoot) return;
    if (inner_.GetParentItem(parent) == kNoItem) onSecondLevelInsert(item, text);
}

TreeItem ObservedTree::InsertItem(const std::string& text, int image, int selectedImage,
                                  TreeItem parent) {
    TreeItem item = inner_.InsertItem(text, image, selectedImage, parent);
    Inserted(item, parent, text);
    return item;
}

TreeItem ObservedTree::InsertItemFull(const TreeInsert& insert) {
    TreeItem item = inner_.InsertItemFull(insert);
    Inserted(item, insert.parent, insert.text);
    return item;
}

void ObservedTree::SetItemText(TreeItem item, const std::string& text) {
    inner_.SetItemText(item, text);
    if (onTextChanged) onTextChanged(item, text);
}

}  // namespace tarnwick
