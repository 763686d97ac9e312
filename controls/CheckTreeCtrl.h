// The check tree model behind every result view: a tree of items with
// tri-state check boxes whose ticks propagate to descendants and ancestors,
// per-item text colours, expanded state, selection, and the input operations
// a view forwards (clicks, keys). A desktop view only draws it.
//
// Threads: the model takes no locks. It is thread-compatible: one thread at a
// time may use it (a scan worker fills it while the page keeps its hands off,
// then the user-interface thread takes over). Handlers run synchronously on
// the calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/TreeCtrl.h"

namespace tarnwick {

// Sent to the parent after a left click exactly on an item's label.
inline constexpr int kLabelClickMessage = 1141;
inline constexpr int kLabelHitFlags = 4;
// Names of the other notifications (a view may register them with its toolkit).
inline constexpr const char* kCheckboxClickedName = "WM_CHECKTREE_CHECKBOX_CLICKED";
inline constexpr const char* kItemExpandedName = "WM_CHECKTREE_ITEM_EXPANDED";
inline constexpr const char* kDisplayToolTipName = "WM_CHECKTREE_DISPLAY_TOOLTIP";
inline constexpr const char* kInitToolTipName = "WM_CHECKTREE_INIT_TOOLTIP";

// Red in the low byte, as the platform's colour values are stored.
inline constexpr std::int32_t kRedTextColour = 0x0000FF;

// State images: 1 unchecked, 2 checked, 3 partly checked; | 8 while hot.
inline constexpr int kStateUnchecked = 1;
inline constexpr int kStateChecked = 2;
inline constexpr int kStatePartly = 3;
inline constexpr int kStateHot = 8;

// Where a mouse click landed on an item (the hit test of the view).
enum class TreeHit { Nowhere, CheckBox, Icon, Label, Indent, Button, RightOfLabel };
// Keys the control handles itself.
enum class TreeKey { Space, Right, Left, Down, Up, NumpadAdd, NumpadSubtract, NumpadMultiply };

// The block every registered notification carries.
struct CheckTreeNotify {
    const class CCheckTreeCtrl* control = nullptr;
    int controlId = 0;
    TreeItem item = kNoItem;
};

class CCheckTreeCtrl : public TreeCtrl {
  public:
    using CheckboxClickedHandler = std::function<void(const CheckTreeNotify&, bool tick)>;
    using ItemExpandedHandler = std::function<void(const CheckTreeNotify&, bool expanded)>;
    // Message 1141: hit-test flags (always 4) and the item.
    using LabelClickHandler = std::function<void(int hitFlags, TreeItem item)>;
    using SelectionChangedHandler = std::function<void(TreeItem item)>;
    // Raised for every item as it is deleted; look-ups inside find nothing.
    using ItemDeletedHandler = std::function<void(TreeItem item)>;
    // A true answer suppresses the tip.
    using DisplayToolTipHandler = std::function<bool(const CheckTreeNotify&)>;

    explicit CCheckTreeCtrl(int controlId = 0);
    ~CCheckTreeCtrl() override = default;
    CCheckTreeCtrl(const CCheckTreeCtrl&) = delete;
    CCheckTreeCtrl& operator=(const CCheckTreeCtrl&) = delete;

    // Empties the tree and restores the settings a page starts from.
    void Initialise();

    // Settings.
    bool checkBoxes() const { return checkBoxes_; }
    bool smartCheck() const { return smartCheck_; }
    bool readOnly() const { return readOnly_; }
    bool selectFollowsCheck() const { return selectFollowsCheck_; }
    bool useImages() const { return useImages_; }
    bool toolTips() const { return toolTips_; }
    int checkImageSize() const { return checkImageSize_; }
    void SetCheckBoxes(bool on) { checkBoxes_ = on; }
    // Switching smart check on recounts the whole tree and derives every
    // parent's tick from its descendants.
    void SetSmartCheck(bool on);
    void SetReadOnly(bool on) { readOnly_ = on; }
    void SetSelectFollowsCheck(bool on) { selectFollowsCheck_ = on; }
    void SetUseImages(bool on) { useImages_ = on; }
    void SetToolTips(bool on) { toolTips_ = on; }
    void SetCheckImageSize(int size) { checkImageSize_ = size; }
    // Insertions beyond this many items fail (a bound for hostile volumes).
    void SetItemLimit(std::size_t limit);
    std::size_t GetCount() const { return liveCount_; }

    // TreeCtrl.
    TreeItem InsertItem(const std::string& text, int image, int selectedImage,
                        TreeItem parent) override;
    TreeItem InsertItemFull(const TreeInsert& insert) override;
    bool DeleteItem(TreeItem item) override;
    void DeleteAllItems() override;
    std::string GetItemText(TreeItem item) const override;
    void SetItemText(TreeItem item, const std::string& text) override;
    std::int64_t GetItemData(TreeItem item) const override;
    void SetItemData(TreeItem item, std::int64_t data) override;
    int GetItemImage(TreeItem item) const override;
    void SetItemImage(TreeItem item, int image, int selectedImage) override;
    TreeItem GetChildItem(TreeItem item) const override;
    TreeItem GetNextSiblingItem(TreeItem item) const override;
    TreeItem GetParentItem(TreeItem item) const override;
    bool ItemHasChildren(TreeItem item) const override;
    void Expand(TreeItem item, ExpandAction action) override;
    void ExpandAll(TreeItem item) override;
    std::int32_t MarkItemRed(TreeItem item) override;
    bool GetCheck(TreeItem item) const override;
    void SetCheck(TreeItem item, bool checked) override;
    int CountChecked() const override;

    // None while items are being deleted.
    const CHECKTREEDATA* FindRecord(TreeItem item) const override;

    // Further item operations.
    TreeItem GetPrevSiblingItem(TreeItem item) const;
    int GetItemSelectedImage(TreeItem item) const;
    // Whether the item was inserted with the "has children" hint.
    bool GetChildrenHint(TreeItem item) const;
    void SetChildrenHint(TreeItem item, bool hint);
    std::int32_t GetItemTextColour(TreeItem item) const;
    void SetItemTextColour(TreeItem item, std::int32_t colour);
    void SetTextRightEdge(TreeItem item, std::int32_t edge);
    // 0 (none), or 1/2/3 with 8 added while hot.
    int GetStateImage(TreeItem item) const;
    bool IsExpanded(TreeItem item) const;

    // Selection and visibility.
    TreeItem GetSelectedItem() const { return selected_; }
    bool SelectItem(TreeItem item);
    TreeItem GetHotItem() const { return hot_; }
    // Next / previous item shown (every ancestor open), kNoItem at the ends.
    TreeItem GetNextVisibleItem(TreeItem item) const;
    TreeItem GetPrevVisibleItem(TreeItem item) const;
    // Opens every closed ancestor.
    void EnsureVisible(TreeItem item);

    // Input a view forwards.
    void LeftClick(TreeItem item, TreeHit hit);
    void RightClick(TreeItem item);
    void DoubleClick(TreeItem item, TreeHit hit);
    void PointerLeft();
    void KeyDown(TreeKey key);
    // Read-only trees refuse label editing.
    bool BeginLabelEdit(TreeItem item) const;

    // Tool tips: the widest tip, and whether an item's text needs one.
    static int ToolTipMaxWidth(int controlWidth, int parentWidth);
    bool WantsToolTip(TreeItem item, int clientWidth) const;

    // Subscriptions (one handler each; an empty function unsubscribes).
    void OnCheckboxClicked(CheckboxClickedHandler handler) {
        checkboxClicked_ = std::move(handler);
    }
    void OnItemExpanded(ItemExpandedHandler handler) { itemExpanded_ = std::move(handler); }
    void OnLabelClick(LabelClickHandler handler) { labelClick_ = std::move(handler); }
    void OnSelectionChanged(SelectionChangedHandler handler) {
        selectionChanged_ = std::move(handler);
    }
    void OnItemDeleted(ItemDeletedHandler handler) { itemDeleted_ = std::move(handler); }
    void OnDisplayToolTip(DisplayToolTipHandler handler) { displayToolTip_ = std::move(handler); }

  private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    static constexpr std::uint32_t kRootSlot = 0;

    // One slot per item; slot 0 is the invisible root. Texts live beside the
    // slots so that propagation walks touch only the compact part.
    struct Node {
        CHECKTREEDATA data;
        std::uint32_t parent = kNone;
        std::uint32_t firstChild = kNone;
        std::uint32_t lastChild = kNone;
        std::uint32_t nextSibling = kNone;
        std::uint32_t prevSibling = kNone;
        // Non-zero while the slot is in use; part of the handle, so a handle
        // of a deleted item never finds the slot's next occupant.
        std::uint32_t tag = 0;
        std::int32_t image = 0;
        std::int32_t selectedImage = 0;
        bool childrenHint = false;
        std::int64_t itemData = 0;  // last, so the struct packs into 64 bytes
    };

    std::uint32_t SlotOf(TreeItem item) const;          // kNone unless a live item
    std::uint32_t ParentSlotOf(TreeItem parent) const;  // also accepts kTreeRoot
    TreeItem HandleOf(std::uint32_t slot) const;
    Node* NodeOf(TreeItem item);
    const Node* NodeOf(TreeItem item) const;
    std::uint32_t AllocateSlot();
    void Link(std::uint32_t slot, std::uint32_t parent, std::uint32_t after, bool first);
    void Unlink(std::uint32_t slot);
    std::uint32_t NextPreOrder(std::uint32_t slot, std::uint32_t top) const;
    void WalkAncestors(std::uint32_t from, std::int64_t countChange, std::int64_t tickedChange);
    void RecountAll();
    void FreeSubtree(std::uint32_t top);
    bool SubtreeContains(std::uint32_t top, std::uint32_t slot) const;
    bool HasChildrenSlot(std::uint32_t slot) const;
    bool SetExpanded(std::uint32_t slot, bool open);
    void DeleteChildren(std::uint32_t slot);
    CheckTreeNotify Notify(TreeItem item) const { return {this, controlId_, item}; }

    int controlId_;
    bool checkBoxes_ = true;
    bool smartCheck_ = false;
    bool readOnly_ = false;
    bool selectFollowsCheck_ = true;
    bool useImages_ = true;
    bool toolTips_ = true;
    int checkImageSize_ = 16;
    bool deleting_ = false;

    std::vector<Node> nodes_;
    std::vector<std::string> texts_;
    std::vector<std::uint32_t> freeSlots_;
    std::size_t liveCount_ = 0;
    std::size_t itemLimit_;
    std::uint32_t nextTag_ = 1;
    TreeItem selected_ = kNoItem;
    TreeItem hot_ = kNoItem;

    CheckboxClickedHandler checkboxClicked_;
    ItemExpandedHandler itemExpanded_;
    LabelClickHandler labelClick_;
    SelectionChangedHandler selectionChanged_;
    ItemDeletedHandler itemDeleted_;
    DisplayToolTipHandler displayToolTip_;
};

}  // namespace tarnwick
