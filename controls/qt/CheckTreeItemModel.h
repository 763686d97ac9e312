// Presents the check tree model to Qt's item views: one row per item, its
// text, icon, colour and tri-state tick, so that views, the keyboard and
// assistive technology (over the accessibility bus) all see the same tree.
//
// The Qt side sees a copy of the tree's shape (children lists per parent,
// built as the view asks) that changes only inside Qt's change brackets; after
// the engine side changed the tree, the owner says where (SyncChildren) or
// resets. While frozen the model shows nothing and reads nothing: a worker
// owns the tree then.
#pragma once

#include <QAbstractItemModel>
#include <QIcon>
#include <functional>
#include <unordered_map>
#include <vector>

#include "controls/CheckTreeCtrl.h"

namespace tarnwick {

class CheckTreeItemModel : public QAbstractItemModel {
    Q_OBJECT

  public:
    // `tree` must outlive this model.
    explicit CheckTreeItemModel(CCheckTreeCtrl& tree, QObject* parent = nullptr);

    CCheckTreeCtrl& Tree() const { return tree_; }
    void SetIconSource(std::function<QIcon(int imageIndex)> source);

    // The whole tree may have changed.
    void Reset();
    void SetFrozen(bool frozen);
    bool Frozen() const { return frozen_; }
    // The children of `item` may have changed (inserted, deleted, reordered).
    void SyncChildren(TreeItem item);
    // Ticks changed below and above `touched` (anywhere, with kNoItem). Views
    // repaint themselves; the signals name the item, its ancestors and the
    // rows of folders up to a modest size.
    void ChecksChanged(TreeItem touched = kNoItem);
    static constexpr std::size_t kLargestSignalledRange = 1000;
    // One item's look (text, colour, icon) changed.
    void ItemChanged(TreeItem item);

    QModelIndex IndexOf(TreeItem item) const;
    TreeItem ItemOf(const QModelIndex& index) const;

    // A tick through the view (mouse, Space, an assistive tool's toggle) goes
    // to the tree's own click handling; this reports it to the view.
    std::function<void(TreeItem)> onCheckRequested;

    QModelIndex index(int row, int column, const QModelIndex& parent) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent) const override;
    int columnCount(const QModelIndex& parent) const override;
    bool hasChildren(const QModelIndex& parent) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    // The children of a parent as Qt last saw them, and each child's row.
    const std::vector<TreeItem>& Children(TreeItem parent) const;
    void Forget(TreeItem parent);
    TreeItem ParentOf(TreeItem item) const;

    CCheckTreeCtrl& tree_;
    std::function<QIcon(int)> iconSource_;
    bool frozen_ = false;
    mutable std::unordered_map<TreeItem, std::vector<TreeItem>> children_;
    mutable std::unordered_map<TreeItem, int> rows_;
    mutable std::unordered_map<TreeItem, TreeItem> parents_;
};

}  // namespace tarnwick
