// The check tree's expansion, selection, keyboard and mouse handling, and
// the tool-tip decisions a view asks for.
#include <vector>

#include "controls/CheckTreeCtrl.h"

namespace tarnwick {

// ---- visible order ----

TreeItem CCheckTreeCtrl::GetNextVisibleItem(TreeItem item) const {
    // An open item with children steps into its first child; any other item goes to NextPreOrder
    // walked over the whole tree, so a closed item's children are skipped.
    std::uint32_t slot = SlotOf(item);
    if (slot == kNone) return kNoItem;
    if (nodes_[slot].data.expanded && nodes_[slot].firstChild != kNone) {
        return HandleOf(nodes_[slot].firstChild);
    }
    return HandleOf(NextPreOrder(slot, kRootSlot));
}

TreeItem CCheckTreeCtrl::GetPrevVisibleItem(TreeItem item) const {
    std::uint32_t slot = SlotOf(item);
    if (slot == kNone) return kNoItem;
    // A first child's predecessor is its parent.
    if (nodes_[slot].prevSibling == kNone) return HandleOf(nodes_[slot].parent);
    slot = nodes_[slot].prevSibling;
    // Otherwise descend from the previous sibling through open last children: sibling A open with
    // last child B, B open with last child C, gives C.
    while (nodes_[slot].data.expanded && nodes_[slot].lastChild != kNone) {
        slot = nodes_[slot].lastChild;
    }
    return HandleOf(slot);
}

// ---- expansion ----

bool CCheckTreeCtrl::SetExpanded(std::uint32_t slot, bool open) {
    CHECKTREEDATA& data = nodes_[slot].data;
    // Nothing changes and no notification is raised when the state already matches, so callers may
    // repeat it harmlessly.
    if (data.expanded == open) return false;
    data.expanded = open;
    // everExpanded remembers that the item was opened once; only CollapseReset clears it below.
    if (open) data.everExpanded = true;
    // The handler runs synchronously and may change the tree, which is why callers re-check their
    // handles afterwards.
    if (itemExpanded_) itemExpanded_(Notify(HandleOf(slot)), open);
    return true;
}

void CCheckTreeCtrl::Expand(TreeItem item, ExpandAction action) {
    std::uint32_t slot = SlotOf(item);
    // Stale handles and items without children are never opened or closed.
    if (slot == kNone || !HasChildrenSlot(slot)) return;
    bool open = false;
    switch (action) {
        case ExpandAction::Expand:
            open = true;
            break;
        case ExpandAction::Toggle:
            open = !nodes_[slot].data.expanded;
            break;
        case ExpandAction::Collapse:
        case ExpandAction::CollapseReset:
            open = false;
            break;
    }
    SetExpanded(slot, open);
    slot = SlotOf(item);  // the handler may have deleted it
    if (slot == kNone || open) return;
    // Closing moves a selection that falls out of view to the closed item.
    const std::uint32_t selectedSlot = SlotOf(selected_);
    // Only a selection strictly inside the closed subtree moves; the closed item itself stays
    // selected.
    if (selectedSlot != kNone && selectedSlot != slot && SubtreeContains(slot, selectedSlot)) {
        SelectItem(item);
    }
    // The selection handler may have deleted the item, hence the second look-up.
    if (action == ExpandAction::CollapseReset && SlotOf(item) != kNone) {
        // The platform drops the children and forgets that it was ever open.
        slot = SlotOf(item);
        DeleteChildren(slot);
        nodes_[slot].data.everExpanded = false;
    }
}

void CCheckTreeCtrl::ExpandAll(TreeItem item) {
    // The root has no slot, so each top-level item is expanded in turn, its next sibling read
    // before the handlers run.
    if (item == kTreeRoot) {
        for (TreeItem top = GetChildItem(kTreeRoot); top != kNoItem;) {
            const TreeItem next = GetNextSiblingItem(top);
            ExpandAll(top);
            top = next;
        }
        return;
    }
    const std::uint32_t top = SlotOf(item);
    if (top == kNone) return;
    std::uint32_t slot = top;
    while (slot != kNone) {
        // The handle is taken before SetExpanded so that a deletion by the handler is detected.
        const TreeItem handle = HandleOf(slot);
        if (HasChildrenSlot(slot)) SetExpanded(slot, true);
        // A handler may fill the item (then its new children are opened too)
        // or delete parts of the tree (then the walk ends).
        if (SlotOf(handle) == kNone || SlotOf(item) == kNone) return;
        // Children are read after the handler ran, so a pre-order walk within top reaches every
        // descendant, including ones just added.
        slot = nodes_[slot].firstChild != kNone ? nodes_[slot].firstChild : NextPreOrder(slot, top);
    }
}

void CCheckTreeCtrl::EnsureVisible(TreeItem item) {
    std::uint32_t slot = SlotOf(item);
    if (slot == kNone) return;
    std::vector<TreeItem> closed;
    // Collects the closed ancestors from the item upward, stopping at the invisible root.
    for (slot = nodes_[slot].parent; slot != kRootSlot; slot = nodes_[slot].parent) {
        if (!nodes_[slot].data.expanded) closed.push_back(HandleOf(slot));
    }
    // Opens them outermost first; Expand ignores any handle an earlier handler made stale.
    for (auto it = closed.rbegin(); it != closed.rend(); ++it) Expand(*it, ExpandAction::Expand);
}

// ---- selection and input ----

bool CCheckTreeCtrl::SelectItem(TreeItem item) {
    // Selection changes are refused while items are being deleted.
    if (deleting_) return false;
    // kNoItem clears the selection; any other handle must be a live item.
    if (item != kNoItem && SlotOf(item) == kNone) return false;
    // The handler fires only on a real change; reselecting the same item returns true silently.
    if (item != selected_) {
        selected_ = item;
        if (selectionChanged_) selectionChanged_(item);
    }
    return true;
}

void CCheckTreeCtrl::LeftClick(TreeItem item, TreeHit hit) {
    const Node* node = NodeOf(item);
    // Stale handles and misses do nothing.
    if (!node || hit == TreeHit::Nowhere) return;
    switch (hit) {
        case TreeHit::CheckBox:
            // Read-only or box-less trees ignore clicks on the box, and such a click does not
            // select either.
            if (readOnly_ || !checkBoxes_) return;
            SetCheck(item, !node->data.checked);
            if (selectFollowsCheck_) SelectItem(item);
            // The hot item is set only if the item survived the SetCheck and selection handlers.
            if (SlotOf(item) != kNone) hot_ = item;
            return;
        case TreeHit::Button:
            // The expand button toggles without changing the selection.
            Expand(item, ExpandAction::Toggle);
            return;
        default:
            SelectItem(item);
            // The label message goes out only for Label hits, after selecting, and only if the
            // selection handler left the item alive.
            if (hit == TreeHit::Label && labelClick_ && SlotOf(item) != kNone) {
                labelClick_(kLabelHitFlags, item);
            }
            return;
    }
}

void CCheckTreeCtrl::RightClick(TreeItem item) {
    // Right clicks select a live item and raise nothing else.
    if (SlotOf(item) != kNone) SelectItem(item);
}

void CCheckTreeCtrl::DoubleClick(TreeItem item, TreeHit hit) {
    const std::uint32_t slot = SlotOf(item);
    // Only items with children toggle; Button, RightOfLabel and Nowhere hits do nothing here.
    if (slot == kNone || !HasChildrenSlot(slot)) return;
    if (hit == TreeHit::Icon || hit == TreeHit::Label || hit == TreeHit::Indent ||
        hit == TreeHit::CheckBox) {
        Expand(item, ExpandAction::Toggle);
    }
}

void CCheckTreeCtrl::PointerLeft() {
    hot_ = kNoItem;
}

void CCheckTreeCtrl::KeyDown(TreeKey key) {
    // Keys act on the selection; with none, or a stale one, they are ignored.
    const TreeItem item = selected_;
    const std::uint32_t slot = SlotOf(item);
    if (slot == kNone) return;
    // Read once, before any handler runs: a Right press that opens an item does not also move into
    // it.
    const bool hasChildren = HasChildrenSlot(slot);
    const bool open = nodes_[slot].data.expanded;
    switch (key) {
        case TreeKey::Space:
            // Space toggles the tick like a box click but leaves selection and hot item alone.
            if (!readOnly_ && checkBoxes_) SetCheck(item, !nodes_[slot].data.checked);
            break;
        case TreeKey::Right:
            if (hasChildren && !open) {
                Expand(item, ExpandAction::Expand);
            } else if (open && nodes_[slot].firstChild != kNone) {
                SelectItem(HandleOf(nodes_[slot].firstChild));
            }
            break;
        case TreeKey::Left:
            if (hasChildren && open) {
                Expand(item, ExpandAction::Collapse);
            } else if (nodes_[slot].parent != kRootSlot) {
                SelectItem(HandleOf(nodes_[slot].parent));
            }
            break;
        case TreeKey::Down:
            if (TreeItem next = GetNextVisibleItem(item); next != kNoItem) SelectItem(next);
            break;
        case TreeKey::Up:
            if (TreeItem prev = GetPrevVisibleItem(item); prev != kNoItem) SelectItem(prev);
            break;
        case TreeKey::NumpadMultiply:
            // Opens the whole subtree, then any closed ancestors so the item itself is shown.
            ExpandAll(item);
            EnsureVisible(item);
            break;
        case TreeKey::NumpadAdd:
            Expand(item, ExpandAction::Expand);
            break;
        case TreeKey::NumpadSubtract:
            Expand(item, ExpandAction::Collapse);
            break;
    }
}

bool CCheckTreeCtrl::BeginLabelEdit(TreeItem item) const {
    // Label editing is allowed only on live items of writable trees.
    return !readOnly_ && SlotOf(item) != kNone;
}

// ---- tool tips ----

int CCheckTreeCtrl::ToolTipMaxWidth(int controlWidth, int parentWidth) {
    // A tip may take three quarters of the control's width unless that is under 200: control 240
    // gives 180, so a parent of 1000 yields 500; control 400 yields 300.
    const int width = controlWidth * 3 / 4;
    return width < 200 ? parentWidth / 2 : width;
}

bool CCheckTreeCtrl::WantsToolTip(TreeItem item, int clientWidth) const {
    const Node* node = NodeOf(item);
    // A tip is wanted only when the text ends past clientWidth - 3: client 300, edge 297 gives
    // none, edge 298 gives one.
    if (!toolTips_ || !node || node->data.textRightEdge <= clientWidth - 3) return false;
    // The handler gets the last word; returning true suppresses the tip.
    return !(displayToolTip_ && displayToolTip_(Notify(item)));
}

}  // namespace tarnwick
