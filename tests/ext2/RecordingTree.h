// A tree control that records what a parser inserts, for the ext2 tests.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/IconLookup.h"
#include "core/TreeCtrl.h"

namespace tarnwick::test {

// Keeps tree items in memory so that tests can inspect what a parser inserted. Items live in a map
// keyed by ids counted from 1; top-level ids are kept in top_, and each item's children are kept
// in its own vector.
class RecordingTree : public TreeCtrl {
  public:
    struct Item {
        std::string text;
        int image = 0;
        std::int64_t data = 0;
        TreeItem parent = kNoItem;
        std::vector<TreeItem> children;
        bool expanded = false;
        bool checked = false;
        bool red = false;
    };

    // Forwards to InsertItemFull with a default data value.
    TreeItem InsertItem(const std::string& text, int image, int selectedImage,
                        TreeItem parent) override {
        TreeInsert in;
        in.text = text;
        in.image = image;
        in.selectedImage = selectedImage;
        in.parent = parent;
        return InsertItemFull(in);
    }
    TreeItem InsertItemFull(const TreeInsert& in) override {
        TreeItem id = next_++;
        Item item;
        item.text = in.text;
        item.image = in.image;
        item.data = in.data;
        // Parent kTreeRoot is stored as kNoItem, so Children() files the item under top_.
        item.parent = in.parent == kTreeRoot ? kNoItem : in.parent;
        items_[id] = item;
        Children(item.parent).push_back(id);
        return id;
    }
    // Children are deleted through a copy of the list, because each recursive call erases itself
    // from the list being walked.
    bool DeleteItem(TreeItem id) override {
        auto it = items_.find(id);
        if (it == items_.end()) return false;
        auto& siblings = Children(it->second.parent);
        std::erase(siblings, id);
        for (TreeItem c : std::vector<TreeItem>(it->second.children)) DeleteItem(c);
        items_.erase(id);
        return true;
    }
    // next_ is not reset, so ids given after a clear never repeat earlier ones.
    void DeleteAllItems() override {
        items_.clear();
        top_.clear();
    }
    std::string GetItemText(TreeItem id) const override { return Get(id).text; }
    void SetItemText(TreeItem id, const std::string& text) override { items_[id].text = text; }
    std::int64_t GetItemData(TreeItem id) const override { return Get(id).data; }
    void SetItemData(TreeItem id, std::int64_t data) override { items_[id].data = data; }
    int GetItemImage(TreeItem id) const override { return Get(id).image; }
    void SetItemImage(TreeItem id, int image, int) override { items_[id].image = image; }
    TreeItem GetChildItem(TreeItem id) const override {
        const auto& c = id == kTreeRoot ? top_ : Get(id).children;
        return c.empty() ? kNoItem : c.front();
    }
    TreeItem GetNextSiblingItem(TreeItem id) const override {
        const auto& s = Get(id).parent == kNoItem ? top_ : Get(Get(id).parent).children;
        // The loop stops before the last sibling, which has no next sibling and gets kNoItem.
        for (std::size_t i = 0; i + 1 < s.size(); ++i)
            if (s[i] == id) return s[i + 1];
        return kNoItem;
    }
    TreeItem GetParentItem(TreeItem id) const override { return Get(id).parent; }
    bool ItemHasChildren(TreeItem id) const override { return !Get(id).children.empty(); }
    void Expand(TreeItem id, ExpandAction action) override {
        items_[id].expanded = action == ExpandAction::Expand;
    }
    void ExpandAll(TreeItem) override {}
    // The item is flagged red so tests can read Item::red; the return value is always 0.
    std::int32_t MarkItemRed(TreeItem id) override {
        items_[id].red = true;
        return 0;
    }
    bool GetCheck(TreeItem id) const override { return Get(id).checked; }
    void SetCheck(TreeItem id, bool checked) override { items_[id].checked = checked; }
    // Always returns 0, whatever items are checked.
    int CountChecked() const override { return 0; }

    // An unknown id returns a shared empty Item and nothing is inserted; the setters use
    // operator[], which does create missing items.
    const Item& Get(TreeItem id) const {
        static const Item none;
        auto it = items_.find(id);
        return it == items_.end() ? none : it->second;
    }
    std::vector<TreeItem> ChildrenOf(TreeItem id) const {
        return id == kTreeRoot ? top_ : Get(id).children;
    }

  private:
    std::vector<TreeItem>& Children(TreeItem parent) {
        // kNoItem stands for the top level here, matching how InsertItemFull stores parents.
        return parent == kNoItem ? top_ : items_[parent].children;
    }
    std::map<TreeItem, Item> items_;
    std::vector<TreeItem> top_;
    TreeItem next_ = 1;
};

// Folder icon 7; a file's icon is 100 + the length of its name, so tests can
// tell which lookup an item got.
class FixedIcons : public IconLookup {
  public:
    // Folder icon 7 and file icon 100 plus the name's length are the values the ext2 tests expect
    // on tree items.
    int GetFolderIconIndex() override { return 7; }
    int GetFileIconIndex(const std::string& name, bool) override {
        return 100 + static_cast<int>(name.size());
    }
};

}  // namespace tarnwick::test
