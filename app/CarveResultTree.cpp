/*
 * Implements the carving observer. CategoriesSet adds a root and one folder per category and
 * resets the bookkeeping. ItemFound then updates a category's count text and adds a leaf, also
 * recording it in leaves_, so that TickedItems collects ticked finds without walking the tree.
 * FileLeaves tells files from folders by their icon.
 */
#include "app/CarveResultTree.h"

#include "core/Text.h"

namespace tarnwick {

void CarveResultTree::CategoriesSet(const std::vector<std::string>& categories) {
    const int folder = icons_.GetFolderIconIndex();
    root_ = tree_.InsertItem("RAW RECOVERY ", folder, folder, kTreeRoot);
    categories_ = categories;
    categoryNodes_.clear();
    // One leaf list per category, so ItemFound can index by category.
    leaves_.assign(categories.size(), {});
    for (std::size_t c = 0; c < categories.size(); ++c) {
        categoryNodes_.push_back(tree_.InsertItem(categories[c], folder, folder, root_));
        if (onCategoryAdded) onCategoryAdded(c, categories[c]);
    }
    tree_.Expand(root_, ExpandAction::Expand);
}

void CarveResultTree::ItemFound(std::size_t index, const std::string& name, std::size_t category,
                                std::int64_t count) {
    // A category number past the known ones is ignored: no count and no leaf.
    if (category >= categoryNodes_.size()) return;
    // For example, "Images (3)" after the third find in that category.
    const std::string text =
        Format("%s (%lld)", categories_[category].c_str(), static_cast<long long>(count));
    tree_.SetItemText(categoryNodes_[category], text);
    if (onCategoryText) onCategoryText(category, text);
    const int icon = icons_.GetFileIconIndex(name);
    const TreeItem leaf = tree_.InsertItem(name, icon, icon, categoryNodes_[category]);
    tree_.SetItemData(leaf, static_cast<std::int64_t>(index));
    leaves_[category].push_back(Leaf{leaf, index});
}

std::vector<std::size_t> CarveResultTree::TickedItems() const {
    std::vector<std::size_t> items;
    for (const std::vector<Leaf>& category : leaves_)
        for (const Leaf& leaf : category)
            if (tree_.GetCheck(leaf.item)) items.push_back(leaf.index);
    return items;
}

std::vector<TreeItem> FileLeaves(const TreeCtrl& tree, TreeItem parent, int folderImage) {
    std::vector<TreeItem> leaves;
    for (TreeItem child = tree.GetChildItem(parent); child != kNoItem;
         child = tree.GetNextSiblingItem(child))
        if (tree.GetItemImage(child) != folderImage) leaves.push_back(child);
    return leaves;
}

}  // namespace tarnwick
