// A small in-memory TreeCtrl for the carver tests: records every item with
// its parent, text, image and data so the tests can read the tree back.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "controls/TreeCtrl.h"

namespace tarnwick::test {

// Items are kept in a map keyed by ids counting up from 1. Check, delete and red-marking calls do
// nothing, so GetCheck is always false and CountChecked always 0.
class RecordingTree : public TreeCtrl {
  public:
    // A parent of kNoItem marks a top-level item; children keep insertion order.
    struct Node {
        TreeItem parent = kNoItem;
        std::string text;
        int image = 0;
        std::int64_t data = 0;
        bool expanded = false;
        std::vector<TreeItem> children;
    };

    // Goes through InsertItemFull so both insert paths store items alike; the selected image is
    // not kept.
    TreeItem InsertItem(const std::string& text, int image, int selectedImage,
                        TreeItem parent) override {
        TreeInsert insert;
        insert.text = text;
        insert.image = image;
        insert.selectedImage = selectedImage;
        insert.parent = parent;
        return InsertItemFull(insert);
    }
    TreeItem InsertItemFull(const TreeInsert& insert) override {
        // DeleteAllItems does not reset last_, so ids stay unique across clears.
        TreeItem id = ++last_;
        Node node;
        // Items inserted under kTreeRoot are stored as top-level, with kNoItem as parent, and
        // listed in top.
        node.parent = insert.parent == kTreeRoot ? kNoItem : insert.parent;
        node.text = insert.text;
        node.image = insert.image;
        node.data = insert.data;
        nodes[id] = node;
        (node.parent == kNoItem ? top : nodes[node.parent].children).push_back(id);
        return id;
    }
    bool DeleteItem(TreeItem) override { return false; }
    void DeleteAllItems() override {
        nodes.clear();
        top.clear();
    }
    // Accessors use map::at, so an unknown item throws std::out_of_range.
    std::string GetItemText(TreeItem item) const override { return nodes.at(item).text; }
    void SetItemText(TreeItem item, const std::string& text) override {
        nodes.at(item).text = text;
    }
    std::int64_t GetItemData(TreeItem item) const override { return nodes.at(item).data; }
    void SetItemData(TreeItem item, std::int64_t data) override { nodes.at(item).data = data; }
    int GetItemImage(TreeItem item) const override { return nodes.at(item).image; }
    void SetItemImage(TreeItem item, int image, int) override { nodes.at(item).image = image; }
    TreeItem GetChildItem(TreeItem item) const override {
        // kTreeRoot stands for the top level, so its first child is the first top-level item.
        const auto& list = item == kTreeRoot ? top : nodes.at(item).children;
        return list.empty() ? kNoItem : list.front();
    }
    TreeItem GetNextSiblingItem(TreeItem item) const override {
        TreeItem parent = nodes.at(item).parent;
        const auto& list = parent == kNoItem ? top : nodes.at(parent).children;
        // Scans the parent's list for the item and returns the one after it; the last item, or one
        // not found, yields kNoItem.
        for (std::size_t i = 0; i + 1 < list.size(); ++i)
            if (list[i] == item) return list[i + 1];
        return kNoItem;
    }
    TreeItem GetParentItem(TreeItem item) const override { return nodes.at(item).parent; }
    bool ItemHasChildren(TreeItem item) const override { return !nodes.at(item).children.empty(); }
    void Expand(TreeItem item, ExpandAction) override { nodes.at(item).expanded = true; }
    // Only the given item is marked expanded, not its descendants.
    void ExpandAll(TreeItem item) override { Expand(item, ExpandAction::Expand); }
    std::int32_t MarkItemRed(TreeItem) override { return 0; }
    bool GetCheck(TreeItem) const override { return false; }
    void SetCheck(TreeItem, bool) override {}
    int CountChecked() const override { return 0; }

    std::map<TreeItem, Node> nodes;
    std::vector<TreeItem> top;

  private:
    TreeItem last_ = 0;
};

}  // namespace tarnwick::test
