// The one tree test double: a TreeCtrl that keeps its items in memory, for
// tests of tree filling.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/TreeCtrl.h"

namespace tarnwick::test {

class RecordingTree : public TreeCtrl {
  public:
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

    struct Item {
        std::string text;
        int image = 0;
        std::int64_t data = 0;
        TreeItem parent = kTreeRoot;
        std::vector<TreeItem> children;
        bool red = false;
        bool checked = false;
        bool expanded = false;
        int expands = 0;  // Expand calls that asked to expand
    };

    bool IsRed(TreeItem item) const;
    std::vector<std::string> ChildTexts(TreeItem item) const;
    // An item as recorded (an empty one for an unknown handle).
    const Item& Get(TreeItem item) const;
    // The children of `item`; kTreeRoot gives the top level.
    std::vector<TreeItem> ChildrenOf(TreeItem item) const;
    // Every item still in the tree, in the order they were inserted.
    std::vector<Item> Items() const;

  private:
    using Node = Item;
    const Node* Find(TreeItem item) const;
    std::map<TreeItem, Node> nodes_;
    std::vector<TreeItem> top_;
    TreeItem next_ = 1;
};

}  // namespace tarnwick::test
