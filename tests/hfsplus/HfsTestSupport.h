// A tree that records what a parser inserts, and a reader over bytes in memory
// that counts its reads.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/IconLookup.h"
#include "core/TreeCtrl.h"
#include "tests/support/MemoryDisk.h"

namespace tarnwick::test {

// Records every insertion in a map keyed by item id, with each item's children and the top-level
// items in separate ordered lists, so tests can read back exactly what a parser built.
class RecordingTree : public TreeCtrl {
  public:
    // One inserted node; parent is kTreeRoot for a top-level item, and children keep insertion
    // order.
    struct Item {
        std::string text;
        int image = 0;
        std::int64_t data = 0;
        TreeItem parent = kTreeRoot;
        std::vector<TreeItem> children;
    };

    // Packs the arguments into a TreeInsert so both insert paths share one bookkeeping step; data
    // stays 0.
    TreeItem InsertItem(const std::string& text, int image, int selectedImage,
                        TreeItem parent) override {
        TreeInsert insert;
        insert.text = text;
        insert.image = image;
        insert.selectedImage = selectedImage;
        insert.parent = parent;
        return InsertItemFull(insert);
    }
    // Ids count up from 1 and are never reused; the parent must be kTreeRoot or an existing item,
    // otherwise Children's at() throws std::out_of_range.
    TreeItem InsertItemFull(const TreeInsert& insert) override {
        TreeItem id = next_++;
        items_[id] = Item{insert.text, insert.image, insert.data, insert.parent, {}};
        Children(insert.parent).push_back(id);
        return id;
    }
    // Unknown ids return false; a known item is unlinked from its parent's list before its entry
    // is erased.
    bool DeleteItem(TreeItem item) override {
        auto it = items_.find(item);
        if (it == items_.end()) return false;
        auto& siblings = Children(it->second.parent);
        siblings.erase(std::remove(siblings.begin(), siblings.end(), item), siblings.end());
        items_.erase(it);
        return true;
    }
    // next_ keeps counting, so ids handed out after a clear never repeat earlier ones.
    void DeleteAllItems() override {
        items_.clear();
        roots_.clear();
    }
    // The getters use at(), so reading an unknown id throws std::out_of_range.
    std::string GetItemText(TreeItem item) const override { return items_.at(item).text; }
    void SetItemText(TreeItem item, const std::string& text) override { items_[item].text = text; }
    std::int64_t GetItemData(TreeItem item) const override { return items_.at(item).data; }
    void SetItemData(TreeItem item, std::int64_t data) override { items_[item].data = data; }
    int GetItemImage(TreeItem item) const override { return items_.at(item).image; }
    void SetItemImage(TreeItem item, int image, int) override { items_[item].image = image; }
    // kTreeRoot reads the top-level list; an item with no children gives kNoItem.
    TreeItem GetChildItem(TreeItem item) const override {
        const auto& c = item == kTreeRoot ? roots_ : items_.at(item).children;
        return c.empty() ? kNoItem : c.front();
    }
    // Finds the item in its parent's list by linear search and returns the following one, or
    // kNoItem after the last.
    TreeItem GetNextSiblingItem(TreeItem item) const override {
        const Item& i = items_.at(item);
        const auto& c = i.parent == kTreeRoot ? roots_ : items_.at(i.parent).children;
        auto it = std::find(c.begin(), c.end(), item);
        return (it == c.end() || ++it == c.end()) ? kNoItem : *it;
    }
    // A top-level item reports kNoItem as its parent, not kTreeRoot.
    TreeItem GetParentItem(TreeItem item) const override {
        TreeItem p = items_.at(item).parent;
        return p == kTreeRoot ? kNoItem : p;
    }
    bool ItemHasChildren(TreeItem item) const override { return !items_.at(item).children.empty(); }
    // Expansion is only counted in expands; ExpandAll and the check methods do nothing.
    void Expand(TreeItem item, ExpandAction) override { ++expands[item]; }
    void ExpandAll(TreeItem) override {}
    std::int32_t MarkItemRed(TreeItem) override { return 0; }
    bool GetCheck(TreeItem) const override { return false; }
    void SetCheck(TreeItem, bool) override {}
    int CountChecked() const override { return 0; }

    // Texts of an item's children, in order.
    std::vector<std::string> ChildTexts(TreeItem item) const {
        std::vector<std::string> out;
        for (TreeItem c : item == kTreeRoot ? roots_ : items_.at(item).children)
            out.push_back(items_.at(c).text);
        return out;
    }
    // Data values of an inserted item's children, in order.
    std::vector<std::int64_t> ChildData(TreeItem item) const {
        std::vector<std::int64_t> out;
        for (TreeItem c : items_.at(item).children) out.push_back(items_.at(c).data);
        return out;
    }
    // How many times Expand was called for each item.
    std::map<TreeItem, int> expands;

  private:
    std::vector<TreeItem>& Children(TreeItem parent) {
        return parent == kTreeRoot ? roots_ : items_.at(parent).children;
    }
    std::map<TreeItem, Item> items_;
    std::vector<TreeItem> roots_;
    TreeItem next_ = 1;
};

// Fixed indexes, 7 for any folder and 9 for any file, let tests tell folders from files by image.
class FixedIcons : public IconLookup {
  public:
    int GetFolderIconIndex() override { return 7; }
    int GetFileIconIndex(const std::string&, bool) override { return 9; }
};

using CountingReader = MemoryDisk;

}  // namespace tarnwick::test
