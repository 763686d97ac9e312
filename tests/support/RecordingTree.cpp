/*
 * A TreeCtrl test double that keeps every item in memory. Each item is a Node in a map keyed by
 * its handle, with its children listed in order in the parent's node, or in top_ for top-level
 * items. Handles come from a counter that only grows, so the map's key order is also the order of
 * insertion. Navigation, check marks, expand state and red marks all read and write those nodes.
 * Tests can inspect the result through Get, ChildrenOf, ChildTexts and Items.
 */
#include "tests/support/RecordingTree.h"

#include <algorithm>

namespace tarnwick::test {

// Every lookup of a handle goes through here. An unknown handle gives nullptr rather than adding
// an entry, which operator[] would do.
const RecordingTree::Node* RecordingTree::Find(TreeItem item) const {
    auto it = nodes_.find(item);
    return it == nodes_.end() ? nullptr : &it->second;
}

// Only the fields the short form takes are filled in; data stays at the TreeInsert default.
TreeItem RecordingTree::InsertItem(const std::string& text, int image, int selectedImage,
                                   TreeItem parent) {
    TreeInsert insert;
    insert.text = text;
    insert.image = image;
    insert.selectedImage = selectedImage;
    insert.parent = parent;
    return InsertItemFull(insert);
}

TreeItem RecordingTree::InsertItemFull(const TreeInsert& insert) {
    // An unknown parent is refused before a handle is taken, so a failed insert does not use up a
    // number.
    if (insert.parent != kTreeRoot && !Find(insert.parent)) return kNoItem;
    // The first insert gets 1 and the next gets 2. DeleteAllItems does not reset next_, so a
    // handle is never used twice.
    TreeItem item = next_++;
    Node node;
    node.text = insert.text;
    node.image = insert.image;
    node.data = insert.data;
    node.parent = insert.parent;
    // The item goes into the map first, then onto the end of its parent's child list. Map
    // insertion leaves the parent's entry in place, so the lookup that follows still finds it.
    nodes_[item] = node;
    (insert.parent == kTreeRoot ? top_ : nodes_[insert.parent].children).push_back(item);
    return item;
}

// The subtree is deleted from the bottom up. After that the item is unlinked from its parent's
// list, and finally its node is removed.
bool RecordingTree::DeleteItem(TreeItem item) {
    const Node* node = Find(item);
    if (!node) return false;
    // The children are copied, because each recursive call erases itself from this node's children
    // list while the loop runs.
    std::vector<TreeItem> children = node->children;
    for (TreeItem child : children) DeleteItem(child);
    auto& siblings = node->parent == kTreeRoot ? top_ : nodes_[node->parent].children;
    std::erase(siblings, item);
    nodes_.erase(item);
    return true;
}

// Handles are not reset, so items inserted later keep getting new numbers.
void RecordingTree::DeleteAllItems() {
    nodes_.clear();
    top_.clear();
}

// The getters return empty or zero values for unknown handles, and the setters ignore unknown
// handles.
std::string RecordingTree::GetItemText(TreeItem item) const {
    const Node* node = Find(item);
    return node ? node->text : "";
}
void RecordingTree::SetItemText(TreeItem item, const std::string& text) {
    if (Find(item)) nodes_[item].text = text;
}
std::int64_t RecordingTree::GetItemData(TreeItem item) const {
    const Node* node = Find(item);
    return node ? node->data : 0;
}
void RecordingTree::SetItemData(TreeItem item, std::int64_t data) {
    if (Find(item)) nodes_[item].data = data;
}
int RecordingTree::GetItemImage(TreeItem item) const {
    const Node* node = Find(item);
    return node ? node->image : 0;
}
void RecordingTree::SetItemImage(TreeItem item, int image, int selectedImage) {
    (void)selectedImage;
    if (Find(item)) nodes_[item].image = image;
}

// kTreeRoot is treated as the parent of the top-level items. For any other handle, the first child
// is returned, or kNoItem if there is none.
TreeItem RecordingTree::GetChildItem(TreeItem item) const {
    if (item == kTreeRoot) return top_.empty() ? kNoItem : top_.front();
    const Node* node = Find(item);
    return node && !node->children.empty() ? node->children.front() : kNoItem;
}

// The item's position is searched for in its parent's list, and the entry after it is returned.
// For the last child, or an unknown handle, the result is kNoItem.
TreeItem RecordingTree::GetNextSiblingItem(TreeItem item) const {
    const Node* node = Find(item);
    if (!node) return kNoItem;
    const auto& siblings = node->parent == kTreeRoot ? top_ : Find(node->parent)->children;
    auto it = std::find(siblings.begin(), siblings.end(), item);
    return (it == siblings.end() || it + 1 == siblings.end()) ? kNoItem : *(it + 1);
}

// Top-level items report kNoItem as their parent, not kTreeRoot.
TreeItem RecordingTree::GetParentItem(TreeItem item) const {
    const Node* node = Find(item);
    return !node || node->parent == kTreeRoot ? kNoItem : node->parent;
}

bool RecordingTree::ItemHasChildren(TreeItem item) const {
    return GetChildItem(item) != kNoItem;
}
// Only ExpandAction::Expand adds to expands. Toggle flips the flag without counting it, and both
// collapse actions just clear the flag.
void RecordingTree::Expand(TreeItem item, ExpandAction action) {
    if (!Find(item)) return;
    Node& node = nodes_[item];
    switch (action) {
        case ExpandAction::Expand:
            ++node.expands;
            node.expanded = true;
            break;
        case ExpandAction::Toggle:
            node.expanded = !node.expanded;
            break;
        case ExpandAction::Collapse:
        case ExpandAction::CollapseReset:
            node.expanded = false;
            break;
    }
}
void RecordingTree::ExpandAll(TreeItem) {}
// The item is marked in its node, and the call returns 0 whether or not the handle was found.
std::int32_t RecordingTree::MarkItemRed(TreeItem item) {
    if (Find(item)) nodes_[item].red = true;
    return 0;
}
bool RecordingTree::GetCheck(TreeItem item) const {
    const Node* node = Find(item);
    return node && node->checked;
}
void RecordingTree::SetCheck(TreeItem item, bool checked) {
    if (Find(item)) nodes_[item].checked = checked;
}
// All recorded items are counted, at any depth.
int RecordingTree::CountChecked() const {
    return static_cast<int>(std::count_if(nodes_.begin(), nodes_.end(),
                                          [](const auto& n) { return n.second.checked; }));
}
bool RecordingTree::IsRed(TreeItem item) const {
    const Node* node = Find(item);
    return node && node->red;
}
// The walk uses the same GetChildItem and GetNextSiblingItem steps that code under test uses.
std::vector<std::string> RecordingTree::ChildTexts(TreeItem item) const {
    std::vector<std::string> out;
    for (TreeItem c = GetChildItem(item); c != kNoItem; c = GetNextSiblingItem(c))
        out.push_back(GetItemText(c));
    return out;
}

const RecordingTree::Item& RecordingTree::Get(TreeItem item) const {
    // The empty Item is static, so a reference returned for an unknown handle stays valid.
    static const Item none;
    const Node* node = Find(item);
    return node ? *node : none;
}

std::vector<TreeItem> RecordingTree::ChildrenOf(TreeItem item) const {
    if (item == kTreeRoot) return top_;
    const Node* node = Find(item);
    return node ? node->children : std::vector<TreeItem>{};
}

// The loop runs in key order, which is insertion order because handles only increase.
std::vector<RecordingTree::Item> RecordingTree::Items() const {
    std::vector<Item> out;
    for (const auto& [handle, node] : nodes_) out.push_back(node);
    return out;
}

}  // namespace tarnwick::test
