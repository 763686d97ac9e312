// A tree that records what a parser inserts, for checking the first level.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/TreeCtrl.h"

namespace tarnwick::test {

// Records every insert in a flat vector, where handle n names items[n-1]. Child, sibling and
// has-children queries report nothing. DeleteItem fails, and check marks are ignored, so a test
// reads the tree's shape only from each item's parent field.
class RecordingTree : public TreeCtrl {
  public:
    struct Item {
        std::string text;
        int image = 0;
        TreeItem parent = kTreeRoot;
        std::int64_t data = 0;
        // Set by MarkItemRed and never cleared by this class.
        bool red = false;
        // Counts only Expand calls whose action is ExpandAction::Expand; any other action leaves
        // the count unchanged.
        int expands = 0;
    };

    TreeItem InsertItem(const std::string& text, int image, int selectedImage,
                        TreeItem parent) override {
        TreeInsert insert;
        insert.text = text;
        insert.image = image;
        insert.selectedImage = selectedImage;
        insert.parent = parent;
        // Both insert paths end in InsertItemFull, so they record alike; selectedImage is kept by
        // neither.
        return InsertItemFull(insert);
    }
    TreeItem InsertItemFull(const TreeInsert& insert) override {
        Item item;
        item.text = insert.text;
        item.image = insert.image;
        item.parent = insert.parent;
        item.data = insert.data;
        items.push_back(item);
        // Three inserts get handles 1, 2 and 3. DeleteAllItems empties the vector, so the next
        // insert gets 1 again.
        return items.size();  // handles start at 1; 0 is "no item"
    }
    // Keeps the item and reports failure, so handles already given out stay valid.
    bool DeleteItem(TreeItem) override { return false; }
    void DeleteAllItems() override { items.clear(); }
    std::string GetItemText(TreeItem item) const override { return At(item).text; }
    void SetItemText(TreeItem item, const std::string& text) override { At(item).text = text; }
    std::int64_t GetItemData(TreeItem item) const override { return At(item).data; }
    void SetItemData(TreeItem item, std::int64_t data) override { At(item).data = data; }
    int GetItemImage(TreeItem item) const override { return At(item).image; }
    void SetItemImage(TreeItem item, int image, int) override { At(item).image = image; }
    TreeItem GetChildItem(TreeItem) const override { return kNoItem; }
    TreeItem GetNextSiblingItem(TreeItem) const override { return kNoItem; }
    TreeItem GetParentItem(TreeItem item) const override { return At(item).parent; }
    bool ItemHasChildren(TreeItem) const override { return false; }
    void Expand(TreeItem item, ExpandAction action) override {
        if (action == ExpandAction::Expand) ++At(item).expands;
    }
    void ExpandAll(TreeItem) override {}
    std::int32_t MarkItemRed(TreeItem item) override {
        At(item).red = true;
        return 0;
    }
    bool GetCheck(TreeItem) const override { return false; }
    void SetCheck(TreeItem, bool) override {}
    int CountChecked() const override { return 0; }

    // Subtracts 1 to turn a handle into an index; a handle past the last insert makes vector::at
    // throw std::out_of_range.
    Item& At(TreeItem item) { return items.at(item - 1); }
    const Item& At(TreeItem item) const { return items.at(item - 1); }
    std::vector<Item> items;
};

}  // namespace tarnwick::test
