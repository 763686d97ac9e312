// The raw recovery page's result tree, built from what the carving engine
// reports: a root "RAW RECOVERY ", a folder node per category (shown as
// "category (count)" once it has finds) and a leaf per find below its
// category, whose data is the find's position in the engine's list. It fills
// the tree on the thread that runs the scan; the view reads it afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/IconLookup.h"
#include "core/TreeCtrl.h"
#include "raw/myJpg.h"

namespace tarnwick {

class CarveResultTree : public CarveObserver {
  public:
    // `tree` and `icons` must outlive this.
    CarveResultTree(TreeCtrl& tree, IconLookup& icons) : tree_(tree), icons_(icons) {}

    // Told on the scan's thread: a category's node was added with its text,
    // and a category's text changed (its count).
    std::function<void(std::size_t category, const std::string& text)> onCategoryAdded;
    std::function<void(std::size_t category, const std::string& text)> onCategoryText;

    void CategoriesSet(const std::vector<std::string>& categories) override;
    void ItemFound(std::size_t index, const std::string& name, std::size_t category,
                   std::int64_t count) override;

    TreeItem Root() const { return root_; }
    // The finds whose leaves are ticked, in tree order (category by category,
    // each in order of finding).
    std::vector<std::size_t> TickedItems() const;

  private:
    struct Leaf {
        TreeItem item;
        std::size_t index;
    };

    TreeCtrl& tree_;
    IconLookup& icons_;
    TreeItem root_ = kNoItem;
    std::vector<std::string> categories_;
    std::vector<TreeItem> categoryNodes_;
    std::vector<std::vector<Leaf>> leaves_;  // per category
};

// The children of `parent` that are files (their image is not `folderImage`),
// in tree order: what the file list beside a tree shows for a clicked item.
std::vector<TreeItem> FileLeaves(const TreeCtrl& tree, TreeItem parent, int folderImage);

}  // namespace tarnwick
