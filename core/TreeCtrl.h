// The tree interface that parsers and the carving engine fill their results
// into. The check tree model implements it; a desktop view draws that model.
// Item handles are opaque integers; item data is an integer (an entry index,
// inode key, catalog id or carved-item index).
#pragma once

#include <cstdint>
#include <string>

namespace tarnwick {

using TreeItem = std::uint64_t;
inline constexpr TreeItem kNoItem = 0;
// The invisible root: inserting under it makes a top-level item.
inline constexpr TreeItem kTreeRoot = ~static_cast<TreeItem>(0);
// Insert position for InsertItemFull.
inline constexpr TreeItem kInsertLast = ~static_cast<TreeItem>(1);
inline constexpr TreeItem kInsertFirst = ~static_cast<TreeItem>(2);

enum class ExpandAction { Collapse, Expand, Toggle, CollapseReset };

// Image index meaning "no image" (what items get when images are off).
inline constexpr int kNoImage = 0xFFFE;

// A complete insert description (the platform's full insert structure).
struct TreeInsert {
    TreeItem parent = kTreeRoot;
    TreeItem insertAfter = kInsertLast;
    std::string text;
    int image = 0;
    int selectedImage = 0;
    std::int64_t data = 0;
    // Shown with an expand button before any child exists (lazy filling).
    bool hasChildrenHint = false;
};

// The per-item record of the check tree (tick, open state, counts, colour).
struct CHECKTREEDATA {
    bool checked = false;
    bool expanded = false;
    bool everExpanded = false;
    // Items below this one at any depth, and how many of them are ticked
    // (kept while smart check is on).
    std::uint32_t descendantCount = 0;
    std::uint32_t checkedDescendantCount = 0;
    // -1: the control's text colour.
    std::int32_t textColour = -1;
    // Right edge of the drawn text, written by the view for tool tips.
    std::int32_t textRightEdge = 0;
};

class TreeCtrl {
  public:
    virtual ~TreeCtrl() = default;

    virtual TreeItem InsertItem(const std::string& text, int image, int selectedImage,
                                TreeItem parent) = 0;
    virtual TreeItem InsertItemFull(const TreeInsert& insert) = 0;
    virtual bool DeleteItem(TreeItem item) = 0;
    virtual void DeleteAllItems() = 0;

    virtual std::string GetItemText(TreeItem item) const = 0;
    virtual void SetItemText(TreeItem item, const std::string& text) = 0;
    virtual std::int64_t GetItemData(TreeItem item) const = 0;
    virtual void SetItemData(TreeItem item, std::int64_t data) = 0;
    virtual int GetItemImage(TreeItem item) const = 0;
    virtual void SetItemImage(TreeItem item, int image, int selectedImage) = 0;

    // kTreeRoot as `item` gives the first top-level item.
    virtual TreeItem GetChildItem(TreeItem item) const = 0;
    virtual TreeItem GetNextSiblingItem(TreeItem item) const = 0;
    // kNoItem for a top-level item.
    virtual TreeItem GetParentItem(TreeItem item) const = 0;
    virtual bool ItemHasChildren(TreeItem item) const = 0;

    virtual void Expand(TreeItem item, ExpandAction action) = 0;
    virtual void ExpandAll(TreeItem item) = 0;
    // Shows the item's text in red (deleted entries); returns the previous colour.
    virtual std::int32_t MarkItemRed(TreeItem item) = 0;

    virtual bool GetCheck(TreeItem item) const = 0;
    virtual void SetCheck(TreeItem item, bool checked) = 0;
    virtual int CountChecked() const = 0;
    // The item's record; none for no item (and in trees that keep no records).
    virtual const CHECKTREEDATA* FindRecord(TreeItem item) const { return nullptr; }
};

}  // namespace tarnwick
