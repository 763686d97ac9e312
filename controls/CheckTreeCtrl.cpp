// The check tree model: item slab, tick propagation, expansion and input.
#include "controls/CheckTreeCtrl.h"

#include <algorithm>
#include <climits>

namespace tarnwick {

namespace {

// Tags stay below 2^31 so that no handle can equal one of the reserved values
// (kTreeRoot, kInsertLast, kInsertFirst), whose upper half is all ones.
constexpr std::uint32_t kMaxTag = 0x7FFFFFFFu;
// Slot indices must fit the lower half of a handle and leave kNone free.
constexpr std::size_t kMaxSlots = 0xFFFFFFF0u;

// Clamps a signed count into [0, upper]: 3 with a change of -5 gives 0, so counts never wrap below
// zero.
std::uint32_t ClampCount(std::int64_t value, std::uint32_t upper) {
    if (value < 0) return 0;
    if (value > upper) return upper;
    return static_cast<std::uint32_t>(value);
}

}  // namespace

// The root is added directly rather than through AllocateSlot, so it gets no tag and is not
// counted among live items; texts_ is kept the same length as nodes_.
CCheckTreeCtrl::CCheckTreeCtrl(int controlId) : controlId_(controlId), itemLimit_(kMaxSlots - 1) {
    nodes_.emplace_back();  // the invisible root
    texts_.emplace_back();
}

void CCheckTreeCtrl::Initialise() {
    DeleteAllItems();
    checkBoxes_ = true;
    toolTips_ = true;
    smartCheck_ = false;
    selectFollowsCheck_ = true;
    checkImageSize_ = 16;
}

void CCheckTreeCtrl::SetSmartCheck(bool on) {
    if (deleting_) return;  // the counts are being rewritten
    // Counts are not maintained while smart check is off, so switching it on recounts the whole
    // tree; switching it off only drops the flag.
    if (on && !smartCheck_) {
        smartCheck_ = true;
        RecountAll();
    }
    smartCheck_ = on;
}

void CCheckTreeCtrl::SetItemLimit(std::size_t limit) {
    // Larger limits are cut down so slot indices keep fitting the lower half of a handle.
    itemLimit_ = std::min(limit, kMaxSlots - 1);
}

// ---- handles and slots ----

std::uint32_t CCheckTreeCtrl::SlotOf(TreeItem item) const {
    // Nothing is found while items are being deleted, so handlers raised by
    // a deletion never see half-removed records.
    if (deleting_ || item == kNoItem) return kNone;
    // A handle holds the slot in its low 32 bits and the slot's tag in its high 32 bits: an item
    // at slot 3 with tag 5 is deleted, slot 3 is reused with tag 9, and the old handle now fails
    // the tag test and resolves to kNone.
    const auto slot = static_cast<std::uint32_t>(item & 0xFFFFFFFFu);
    const auto tag = static_cast<std::uint32_t>(item >> 32);
    if (slot == kRootSlot || slot >= nodes_.size() || tag == 0 || nodes_[slot].tag != tag) {
        return kNone;
    }
    return slot;
}

std::uint32_t CCheckTreeCtrl::ParentSlotOf(TreeItem parent) const {
    // kTreeRoot resolves to the root only where a parent is expected; SlotOf rejects the root, so
    // item calls on it return their defaults.
    if (parent == kTreeRoot) return deleting_ ? kNone : kRootSlot;
    return SlotOf(parent);
}

TreeItem CCheckTreeCtrl::HandleOf(std::uint32_t slot) const {
    // The root and kNone both map to kNoItem, so the parent of a top-level item, or a missing
    // sibling or child, reads as no item.
    if (slot == kNone || slot == kRootSlot) return kNoItem;
    return (static_cast<TreeItem>(nodes_[slot].tag) << 32) | slot;
}

CCheckTreeCtrl::Node* CCheckTreeCtrl::NodeOf(TreeItem item) {
    const std::uint32_t slot = SlotOf(item);
    return slot == kNone ? nullptr : &nodes_[slot];
}

const CCheckTreeCtrl::Node* CCheckTreeCtrl::NodeOf(TreeItem item) const {
    const std::uint32_t slot = SlotOf(item);
    return slot == kNone ? nullptr : &nodes_[slot];
}

std::uint32_t CCheckTreeCtrl::AllocateSlot() {
    std::uint32_t slot;
    if (!freeSlots_.empty()) {
        // Freed slots are reused last-freed first and reset to a fresh node; a new slot gets a
        // matching empty text entry.
        slot = freeSlots_.back();
        freeSlots_.pop_back();
        nodes_[slot] = Node{};
    } else {
        slot = static_cast<std::uint32_t>(nodes_.size());
        nodes_.emplace_back();
        texts_.emplace_back();
    }
    nodes_[slot].tag = nextTag_;
    // Tags run from 1 to kMaxTag and then wrap to 1, skipping 0, which marks a free slot.
    nextTag_ = nextTag_ == kMaxTag ? 1 : nextTag_ + 1;
    ++liveCount_;
    return slot;
}

void CCheckTreeCtrl::Link(std::uint32_t slot, std::uint32_t parent, std::uint32_t after,
                          bool first) {
    Node& node = nodes_[slot];
    Node& up = nodes_[parent];
    node.parent = parent;
    // Otherwise the item goes after `after`, or last when it is kNone: with children A and B,
    // after = A gives A, new, B and after = kNone gives A, B, new; an empty parent takes it as
    // both first and last child.
    if (first || up.firstChild == kNone) {
        node.prevSibling = kNone;
        node.nextSibling = up.firstChild;
        if (up.firstChild != kNone) nodes_[up.firstChild].prevSibling = slot;
        up.firstChild = slot;
        if (up.lastChild == kNone) up.lastChild = slot;
        return;
    }
    if (after == kNone) after = up.lastChild;
    node.prevSibling = after;
    node.nextSibling = nodes_[after].nextSibling;
    nodes_[after].nextSibling = slot;
    if (node.nextSibling != kNone) {
        nodes_[node.nextSibling].prevSibling = slot;
    } else {
        up.lastChild = slot;
    }
}

void CCheckTreeCtrl::Unlink(std::uint32_t slot) {
    Node& node = nodes_[slot];
    Node& up = nodes_[node.parent];
    if (node.prevSibling != kNone) {
        nodes_[node.prevSibling].nextSibling = node.nextSibling;
    } else {
        up.firstChild = node.nextSibling;
    }
    if (node.nextSibling != kNone) {
        nodes_[node.nextSibling].prevSibling = node.prevSibling;
    } else {
        up.lastChild = node.prevSibling;
    }
    // The parent link is left in place; FreeSubtree reads it after unlinking to know whose counts
    // to lower.
    node.prevSibling = node.nextSibling = kNone;
}

// Next slot in display order below `top`, skipping the children of `slot`.
std::uint32_t CCheckTreeCtrl::NextPreOrder(std::uint32_t slot, std::uint32_t top) const {
    // Climbs until some ancestor has a next sibling, stopping at `top`: below top with children A
    // (child A1) and B, the slot after A1 is B, and after B it is kNone.
    while (slot != top && slot != kNone) {
        if (nodes_[slot].nextSibling != kNone) return nodes_[slot].nextSibling;
        slot = nodes_[slot].parent;
    }
    return kNone;
}

bool CCheckTreeCtrl::SubtreeContains(std::uint32_t top, std::uint32_t slot) const {
    for (; slot != kNone; slot = nodes_[slot].parent) {
        if (slot == top) return true;
    }
    return false;
}

bool CCheckTreeCtrl::HasChildrenSlot(std::uint32_t slot) const {
    return nodes_[slot].firstChild != kNone || nodes_[slot].childrenHint;
}

// Walks from `from` up to the root: counts change by `countChange`, ticked
// counts by `tickedChange`, and every ancestor whose own tick follows from
// its counts passes its change on. An item that loses its last descendant
// keeps the tick it had.
void CCheckTreeCtrl::WalkAncestors(std::uint32_t from, std::int64_t countChange,
                                   std::int64_t tickedChange) {
    for (std::uint32_t slot = from; slot != kNone; slot = nodes_[slot].parent) {
        CHECKTREEDATA& data = nodes_[slot].data;
        // The ticked count is clamped to the new total, so the pair stays consistent even when a
        // change exceeds the counts.
        data.descendantCount = ClampCount(data.descendantCount + countChange, UINT32_MAX);
        data.checkedDescendantCount =
            ClampCount(data.checkedDescendantCount + tickedChange, data.descendantCount);
        if (data.descendantCount == 0) continue;
        const bool nowChecked = data.checkedDescendantCount == data.descendantCount;
        if (nowChecked != data.checked) {
            // An ancestor whose own tick flips adds itself to the change passed upward: folder F
            // has two children, one ticked; ticking the other gives F 2 of 2, F becomes ticked and
            // its parent receives +2, the child plus F.
            tickedChange += nowChecked ? 1 : -1;
            data.checked = nowChecked;
        }
    }
}

// Recounts every item from its children, deepest first, without recursion.
void CCheckTreeCtrl::RecountAll() {
    // Starts at the deepest first child and visits each item only after all its children, ending
    // with the root; an empty tree visits only the root.
    std::uint32_t slot = kRootSlot;
    while (nodes_[slot].firstChild != kNone) slot = nodes_[slot].firstChild;
    while (slot != kNone) {
        Node& node = nodes_[slot];
        std::uint32_t count = 0;
        std::uint32_t ticked = 0;
        for (std::uint32_t c = node.firstChild; c != kNone; c = nodes_[c].nextSibling) {
            count += nodes_[c].data.descendantCount + 1;
            ticked += nodes_[c].data.checkedDescendantCount + (nodes_[c].data.checked ? 1 : 0);
        }
        node.data.descendantCount = count;
        node.data.checkedDescendantCount = ticked;
        // An item without children keeps its own tick, the leaf state the counts are built from.
        if (count > 0) node.data.checked = ticked == count;
        if (slot == kRootSlot) break;
        if (node.nextSibling != kNone) {
            slot = node.nextSibling;
            while (nodes_[slot].firstChild != kNone) slot = nodes_[slot].firstChild;
        } else {
            slot = node.parent;
        }
    }
}

// ---- insertion and deletion ----

TreeItem CCheckTreeCtrl::InsertItem(const std::string& text, int image, int selectedImage,
                                    TreeItem parent) {
    TreeInsert insert;
    insert.parent = parent;
    insert.text = text;
    insert.image = image;
    insert.selectedImage = selectedImage;
    return InsertItemFull(insert);
}

TreeItem CCheckTreeCtrl::InsertItemFull(const TreeInsert& insert) {
    const std::uint32_t parent = ParentSlotOf(insert.parent);
    // Fails on a bad parent handle or once liveCount_ reaches the item limit.
    if (parent == kNone || liveCount_ >= itemLimit_) return kNoItem;
    std::uint32_t after = kNone;
    bool first = insert.insertAfter == kInsertFirst;
    if (!first && insert.insertAfter != kInsertLast) {
        after = SlotOf(insert.insertAfter);
        // A position that is not a child of the parent means "last".
        if (after != kNone && nodes_[after].parent != parent) after = kNone;
    }
    const std::uint32_t slot = AllocateSlot();
    Node& node = nodes_[slot];
    // With images turned off, the given images are ignored and kNoImage stored.
    node.image = useImages_ ? insert.image : kNoImage;
    node.selectedImage = useImages_ ? insert.selectedImage : kNoImage;
    node.itemData = insert.data;
    node.childrenHint = insert.hasChildrenHint;
    texts_[slot] = insert.text;
    Link(slot, parent, after, first);
    // A new item is never ticked, so only the counts grow; a ticked parent
    // stops being ticked.
    if (smartCheck_) WalkAncestors(parent, 1, 0);
    return HandleOf(slot);
}

bool CCheckTreeCtrl::DeleteItem(TreeItem item) {
    if (item == kTreeRoot && !deleting_) {
        DeleteAllItems();
        return true;
    }
    const std::uint32_t slot = SlotOf(item);
    if (slot == kNone) return false;
    const std::uint32_t parent = nodes_[slot].parent;

    // Where the selection goes if it is inside the deleted subtree, as the
    // platform tree moves it: next sibling, previous sibling, else the parent.
    const std::uint32_t selectedSlot = SlotOf(selected_);
    const bool selectionGoes = selectedSlot != kNone && SubtreeContains(slot, selectedSlot);
    // The fallback is chosen before unlinking, while the siblings are still linked; a top-level
    // item with no siblings falls back to the root, which HandleOf turns into kNoItem.
    std::uint32_t newSelection = nodes_[slot].nextSibling;
    if (newSelection == kNone) newSelection = nodes_[slot].prevSibling;
    if (newSelection == kNone) newSelection = parent;
    const TreeItem newSelected = HandleOf(newSelection);
    if (SubtreeContains(slot, SlotOf(hot_))) hot_ = kNoItem;

    // deleting_ blocks every handle lookup during the removal, so an itemDeleted_ handler cannot
    // read or change records being freed; the selection handler runs only after it is cleared.
    deleting_ = true;
    Unlink(slot);
    FreeSubtree(slot);
    deleting_ = false;
    if (selectionGoes) {
        selected_ = newSelected;
        if (selectionChanged_) selectionChanged_(selected_);
    }
    return true;
}

void CCheckTreeCtrl::FreeSubtree(std::uint32_t top) {
    const std::uint32_t parent = nodes_[top].parent;
    std::int64_t removed = 0;
    std::int64_t ticked = 0;
    // Children before parents, so every slot is freed after its last use.
    std::uint32_t slot = top;
    while (nodes_[slot].firstChild != kNone) slot = nodes_[slot].firstChild;
    for (;;) {
        std::uint32_t next = kNone;
        if (slot != top) {
            // The next slot is found before this one is wiped, since Node{} erases its links;
            // after a parent's last child comes the parent itself, and top ends the walk.
            next = nodes_[slot].nextSibling;
            if (next != kNone) {
                while (nodes_[next].firstChild != kNone) next = nodes_[next].firstChild;
            } else {
                next = nodes_[slot].parent;
            }
        }
        ++removed;
        if (nodes_[slot].data.checked) ++ticked;
        // The handler gets the handle while the tag is still set, but cannot resolve it because
        // deleting_ is on.
        if (itemDeleted_) itemDeleted_(HandleOf(slot));
        nodes_[slot] = Node{};
        // Swapping with an empty string releases the text's memory, not just its contents.
        std::string().swap(texts_[slot]);
        freeSlots_.push_back(slot);
        --liveCount_;
        if (slot == top) break;
        slot = next;
    }
    // Removing a subtree of three items, one ticked, lowers each ancestor's count by 3 and its
    // ticked count by 1.
    if (smartCheck_) WalkAncestors(parent, -removed, -ticked);
}

void CCheckTreeCtrl::DeleteChildren(std::uint32_t slot) {
    // Each pass removes the current first child with its whole subtree until none is left, with
    // deleting_ set around each removal as in DeleteItem.
    while (nodes_[slot].firstChild != kNone) {
        const std::uint32_t child = nodes_[slot].firstChild;
        deleting_ = true;
        Unlink(child);
        FreeSubtree(child);
        deleting_ = false;
    }
}

void CCheckTreeCtrl::DeleteAllItems() {
    // Does nothing when called from within a deletion.
    if (deleting_) return;
    for (std::uint32_t s = nodes_[kRootSlot].firstChild; s != kNone;) {
        const std::uint32_t next = nodes_[s].nextSibling;
        const TreeItem handle = HandleOf(s);
        Expand(handle, ExpandAction::Collapse);
        // A handler may have changed the tree; start over from what is left.
        s = SlotOf(handle) == kNone ? kNone : next;
    }
    SelectItem(GetChildItem(kTreeRoot));
    deleting_ = true;
    if (itemDeleted_) {
        // Every live slot, marked by a non-zero tag, is reported before the storage goes.
        for (std::size_t s = 1; s < nodes_.size(); ++s) {
            if (nodes_[s].tag != 0) itemDeleted_(HandleOf(static_cast<std::uint32_t>(s)));
        }
    }
    // Fresh vectors release their memory and leave a new root with zero counts, so smart-check
    // counts need no recount.
    std::vector<Node>(1).swap(nodes_);
    std::vector<std::string>(1).swap(texts_);
    std::vector<std::uint32_t>().swap(freeSlots_);
    liveCount_ = 0;
    hot_ = kNoItem;
    const bool hadSelection = selected_ != kNoItem;
    selected_ = kNoItem;
    // A selection change is reported only when something was selected.
    if (hadSelection && selectionChanged_) selectionChanged_(kNoItem);
    deleting_ = false;
}

// ---- item fields ----

std::string CCheckTreeCtrl::GetItemText(TreeItem item) const {
    const std::uint32_t slot = SlotOf(item);
    return slot == kNone ? std::string() : texts_[slot];
}

void CCheckTreeCtrl::SetItemText(TreeItem item, const std::string& text) {
    const std::uint32_t slot = SlotOf(item);
    if (slot != kNone) texts_[slot] = text;
}

std::int64_t CCheckTreeCtrl::GetItemData(TreeItem item) const {
    const Node* node = NodeOf(item);
    return node ? node->itemData : 0;
}

void CCheckTreeCtrl::SetItemData(TreeItem item, std::int64_t data) {
    if (Node* node = NodeOf(item)) node->itemData = data;
}

int CCheckTreeCtrl::GetItemImage(TreeItem item) const {
    const Node* node = NodeOf(item);
    return node ? node->image : 0;
}

int CCheckTreeCtrl::GetItemSelectedImage(TreeItem item) const {
    const Node* node = NodeOf(item);
    return node ? node->selectedImage : 0;
}

void CCheckTreeCtrl::SetItemImage(TreeItem item, int image, int selectedImage) {
    if (Node* node = NodeOf(item)) {
        node->image = image;
        node->selectedImage = selectedImage;
    }
}

bool CCheckTreeCtrl::GetChildrenHint(TreeItem item) const {
    const Node* node = NodeOf(item);
    return node && node->childrenHint;
}

void CCheckTreeCtrl::SetChildrenHint(TreeItem item, bool hint) {
    if (Node* node = NodeOf(item)) node->childrenHint = hint;
}

std::int32_t CCheckTreeCtrl::GetItemTextColour(TreeItem item) const {
    const Node* node = NodeOf(item);
    return node ? node->data.textColour : -1;
}

void CCheckTreeCtrl::SetItemTextColour(TreeItem item, std::int32_t colour) {
    if (Node* node = NodeOf(item)) node->data.textColour = colour;
}

std::int32_t CCheckTreeCtrl::MarkItemRed(TreeItem item) {
    Node* node = NodeOf(item);
    if (!node) return 0;
    const std::int32_t previous = node->data.textColour;
    // The previous colour is returned so the caller can restore it.
    node->data.textColour = kRedTextColour;
    return previous;
}

void CCheckTreeCtrl::SetTextRightEdge(TreeItem item, std::int32_t edge) {
    if (Node* node = NodeOf(item)) node->data.textRightEdge = edge;
}

const CHECKTREEDATA* CCheckTreeCtrl::FindRecord(TreeItem item) const {
    const Node* node = NodeOf(item);
    return node ? &node->data : nullptr;
}

// ---- navigation ----

TreeItem CCheckTreeCtrl::GetChildItem(TreeItem item) const {
    const std::uint32_t slot = ParentSlotOf(item);
    return slot == kNone ? kNoItem : HandleOf(nodes_[slot].firstChild);
}

TreeItem CCheckTreeCtrl::GetNextSiblingItem(TreeItem item) const {
    const Node* node = NodeOf(item);
    return node ? HandleOf(node->nextSibling) : kNoItem;
}

TreeItem CCheckTreeCtrl::GetPrevSiblingItem(TreeItem item) const {
    const Node* node = NodeOf(item);
    return node ? HandleOf(node->prevSibling) : kNoItem;
}

TreeItem CCheckTreeCtrl::GetParentItem(TreeItem item) const {
    const Node* node = NodeOf(item);
    return node ? HandleOf(node->parent) : kNoItem;
}

bool CCheckTreeCtrl::ItemHasChildren(TreeItem item) const {
    const std::uint32_t slot = ParentSlotOf(item);
    return slot != kNone && HasChildrenSlot(slot);
}

bool CCheckTreeCtrl::IsExpanded(TreeItem item) const {
    const Node* node = NodeOf(item);
    return node && node->data.expanded;
}

// ---- ticks ----

bool CCheckTreeCtrl::GetCheck(TreeItem item) const {
    const Node* node = NodeOf(item);
    if (!node || !checkBoxes_) return false;
    // Under smart check a folder reads as ticked exactly when all its descendants are, whatever
    // its stored tick says.
    if (smartCheck_ && node->data.descendantCount > 0) {
        return node->data.checkedDescendantCount == node->data.descendantCount;
    }
    return node->data.checked;
}

void CCheckTreeCtrl::SetCheck(TreeItem item, bool tick) {
    const std::uint32_t slot = SlotOf(item);
    if (slot == kNone || !checkBoxes_) return;
    CHECKTREEDATA& data = nodes_[slot].data;
    const bool old = data.checked;
    data.checked = tick;
    // Clearing a partly ticked folder clears its descendants too, although
    // the folder's own tick was already clear.
    const std::uint32_t wantedBelow = tick ? data.descendantCount : 0;
    // A folder with 3 descendants, 1 ticked, being cleared: old equals tick, yet 1 differs from 0,
    // so delta is -1; ticking that folder instead gives delta 3 - 1 + 1 = 3.
    if (smartCheck_ && (old != tick || data.checkedDescendantCount != wantedBelow)) {
        // How many items of the subtree change their tick, the item included.
        std::int64_t delta = std::int64_t{wantedBelow} - data.checkedDescendantCount;
        if (old != tick) delta += tick ? 1 : -1;
        data.checkedDescendantCount = wantedBelow;
        // Every descendant takes the tick; a subtree that already has it
        // throughout (its counts say so) is skipped.
        std::uint32_t s = nodes_[slot].firstChild;
        while (s != kNone) {
            CHECKTREEDATA& d = nodes_[s].data;
            const std::uint32_t wanted = tick ? d.descendantCount : 0;
            // A descendant already at the wanted tick with matching counts has nothing below to
            // change, so NextPreOrder skips its subtree.
            const bool settled = d.checked == tick && d.checkedDescendantCount == wanted;
            d.checked = tick;
            d.checkedDescendantCount = wanted;
            if (!settled && nodes_[s].firstChild != kNone) {
                s = nodes_[s].firstChild;
            } else {
                s = NextPreOrder(s, slot);
            }
        }
        // Ancestors receive the change from the parent up, since this item's own counts are
        // already set.
        WalkAncestors(nodes_[slot].parent, 0, delta);
    }
    // The handler runs on every call with a valid item, even when nothing changed and without
    // smart check.
    if (checkboxClicked_) checkboxClicked_(Notify(item), tick);
}

int CCheckTreeCtrl::CountChecked() const {
    if (!checkBoxes_) return 0;
    std::size_t count = 0;
    if (smartCheck_) {
        // With smart check every item's tick is counted in the root's count.
        count = nodes_[kRootSlot].data.checkedDescendantCount;
    } else {
        // Without smart check each slot is tested, with free slots skipped by their zero tag.
        for (std::size_t s = 1; s < nodes_.size(); ++s) {
            if (nodes_[s].tag != 0 && nodes_[s].data.checked) ++count;
        }
    }
    // Clamped so a count above INT_MAX cannot turn negative.
    return static_cast<int>(std::min<std::size_t>(count, INT_MAX));
}

int CCheckTreeCtrl::GetStateImage(TreeItem item) const {
    const Node* node = NodeOf(item);
    if (!node || !checkBoxes_) return 0;
    const CHECKTREEDATA& data = node->data;
    int state;
    if (smartCheck_ && data.descendantCount > 0) {
        // Under smart check a folder with some but not all descendants ticked shows partly ticked;
        // the hot item carries kStateHot on top of its state.
        state = data.checkedDescendantCount == 0                      ? kStateUnchecked
                : data.checkedDescendantCount == data.descendantCount ? kStateChecked
                                                                      : kStatePartly;
    } else {
        state = data.checked ? kStateChecked : kStateUnchecked;
    }
    return item == hot_ ? state | kStateHot : state;
}

}  // namespace tarnwick
