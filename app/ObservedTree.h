// A tree that passes every call on to another and tells an observer, on the
// calling thread, when a top-level item's child is inserted or an item's
// text changes. The raw recovery page hands it to the carving engine so that
// categories and their counts can be shown while the engine fills the real
// tree on its worker (which the view may not read until the end).
#pragma once

#include <functional>
#include <string>

#include "core/TreeCtrl.h"

namespace tarnwick {

class ObservedTree : public TreeCtrl {
  public:
    // `inner` must outlive this tree.
    explicit ObservedTree(TreeCtrl& inner) : inner_(inner) {}

    // An item inserted below a top-level item, with its text.
    std::function<void(TreeItem item, const std::string& text)> onSecondLevelInsert;
    // Any item's new text.
    std::function<void(TreeItem item, const std::string& text)> onTextChanged;

    TreeItem InsertItem(const std::string& text, int image, int selectedImage,
                        TreeItem parent) override;
    TreeItem InsertItemFull(const TreeInsert& insert) override;
    bool DeleteItem(TreeItem item) override { return inner_.DeleteItem(item); }
    void DeleteAllItems() override { inner_.DeleteAllItems(); }
    std::string GetItemText(TreeItem item) const override { return inner_.GetItemText(item); }
    void SetItemText(TreeItem item, const std::string& text) override;
    std::int64_t GetItemData(TreeItem item) const override { return inner_.GetItemData(item); }
    void SetItemData(TreeItem item, std::int64_t data) override { inner_.SetItemData(item, data); }
    int GetItemImage(TreeItem item) const override { return inner_.GetItemImage(item); }
    void SetItemImage(TreeItem item, int image, int selectedImage) override {
        inner_.SetItemImage(item, image, selectedImage);
    }
    TreeItem GetChildItem(TreeItem item) const override { return inner_.GetChildItem(item); }
    TreeItem GetNextSiblingItem(TreeItem item) const override {
        return inner_.GetNextSiblingItem(item);
    }
    TreeItem GetParentItem(TreeItem item) const override { return inner_.GetParentItem(item); }
    bool ItemHasChildren(TreeItem item) const override { return inner_.ItemHasChildren(item); }
    void Expand(TreeItem item, ExpandAction action) override { inner_.Expand(item, action); }
    void ExpandAll(TreeItem item) override { inner_.ExpandAll(item); }
    std::int32_t MarkItemRed(TreeItem item) override { return inner_.MarkItemRed(item); }
    bool GetCheck(TreeItem item) const override { return inner_.GetCheck(item); }
    void SetCheck(TreeItem item, bool checked) override { inner_.SetCheck(item, checked); }
    int CountChecked() const override { return inner_.CountChecked(); }
    const CHECKTREEDATA* FindRecord(TreeItem item) const override {
        return inner_.FindRecord(item);
    }

  private:
    void Inserted(TreeItem item, TreeItem parent, const std::string& text);

    TreeCtrl& inner_;
};

}  // namespace tarnwick
