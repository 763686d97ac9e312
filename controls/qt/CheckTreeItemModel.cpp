/*
 * Keeps a lazily built copy of the tree's shape for Qt. children_ holds each listed parent's
 * children, and rows_ and parents_ hold each child's row and parent; Children fills all three the
 * first time a view or IndexOf asks. A model index carries the TreeItem itself as its internal id,
 * so index, parent and data read the tree directly and use the maps only for rows and parents.
 * Reset, SetFrozen and SyncChildren change the maps only inside Qt's reset or row brackets, while
 * ChecksChanged and ItemChanged only emit dataChanged. The readers return nothing while frozen.
 */
#include "controls/qt/CheckTreeItemModel.h"

#include <QColor>
#include <QString>

namespace tarnwick {
namespace {

// For example, 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF, and the top byte is dropped.
QColor FromColourRef(std::int32_t colour) {
    // Stored as the platform keeps colours: red in the low byte.
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

}  // namespace

CheckTreeItemModel::CheckTreeItemModel(CCheckTreeCtrl& tree, QObject* parent)
    : QAbstractItemModel(parent), tree_(tree) {}

void CheckTreeItemModel::SetIconSource(std::function<QIcon(int)> source) {
    iconSource_ = std::move(source);
}

// Every children list, row and parent is dropped here, and they are rebuilt from the tree as the
// views ask again after endResetModel.
void CheckTreeItemModel::Reset() {
    beginResetModel();
    children_.clear();
    rows_.clear();
    parents_.clear();
    endResetModel();
}

// Either direction empties the maps inside a reset. Empty lists cached while frozen are not shown
// after thawing, and nothing cached before freezing outlives the worker's changes.
void CheckTreeItemModel::SetFrozen(bool frozen) {
    if (frozen == frozen_) return;
    beginResetModel();
    frozen_ = frozen;
    children_.clear();
    rows_.clear();
    parents_.clear();
    endResetModel();
}

// This is const but fills the mutable maps on first use. The entry is created before the walk, so
// a parent with no children, or any parent asked about while frozen, stays cached as an empty list
// until Reset, SetFrozen or SyncChildren drops it. The returned reference stays valid while the
// entry is not erased, because unordered_map does not move its elements on rehash.
const std::vector<TreeItem>& CheckTreeItemModel::Children(TreeItem parent) const {
    auto found = children_.find(parent);
    if (found != children_.end()) return found->second;
    std::vector<TreeItem>& list = children_[parent];
    if (frozen_) return list;
    for (TreeItem child = tree_.GetChildItem(parent); child != kNoItem;
         child = tree_.GetNextSiblingItem(child)) {
        rows_[child] = static_cast<int>(list.size());
        parents_[child] = parent;
        list.push_back(child);
    }
    return list;
}

// Removes the children list of parent, and the row, parent and own list of every listed
// descendant. The parent keeps its own row and parent entries, since it is still a child.
void CheckTreeItemModel::Forget(TreeItem parent) {
    auto found = children_.find(parent);
    if (found == children_.end()) return;
    // Depth-first without recursion: a crafted tree can be very deep.
    std::vector<TreeItem> pending = std::move(found->second);
    children_.erase(found);
    while (!pending.empty()) {
        TreeItem item = pending.back();
        pending.pop_back();
        rows_.erase(item);
        parents_.erase(item);
        auto below = children_.find(item);
        if (below == children_.end()) continue;
        pending.insert(pending.end(), below->second.begin(), below->second.end());
        children_.erase(below);
    }
}

TreeItem CheckTreeItemModel::ParentOf(TreeItem item) const {
    auto found = parents_.find(item);
    return found == parents_.end() ? kNoItem : found->second;
}

// For a listed parent the old range is removed and the new one inserted whole, with no diff. Old
// [A, B, C] and new [A, C] give rows 0 to 2 removed, then rows 0 to 1 inserted. An unchanged list
// sends no signal.
void CheckTreeItemModel::SyncChildren(TreeItem item) {
    if (frozen_) return;
    const QModelIndex parent = item == kTreeRoot ? QModelIndex() : IndexOf(item);
    if (item != kTreeRoot && !parent.isValid()) return;  // Qt has not seen it
    auto found = children_.find(item);
    if (found != children_.end()) {
        std::vector<TreeItem> now;
        for (TreeItem child = tree_.GetChildItem(item); child != kNoItem;
             child = tree_.GetNextSiblingItem(child))
            now.push_back(child);
        if (now == found->second) return;
        if (!found->second.empty()) {
            beginRemoveRows(parent, 0, static_cast<int>(found->second.size()) - 1);
            Forget(item);
            // The empty entry makes rowCount report zero until the insertion bracket, instead of
            // listing the new children while Qt still expects the removal.
            children_[item];  // seen, and empty for the moment
            endRemoveRows();
        }
        if (!now.empty()) {
            beginInsertRows(parent, 0, static_cast<int>(now.size()) - 1);
            // Once the entry is erased, the next Children call lists the new children with their
            // rows and parents, so the counts Qt reads after endInsertRows match now.
            children_.erase(item);
            endInsertRows();
        }
        return;
    }
    // Never listed: the branch indicator may need to change.
    if (parent.isValid()) emit dataChanged(parent, parent);
}

// With kNoItem the first loop does nothing, and only the range signals are sent. A listed parent
// gets no range signal when it has no children, has more than kLargestSignalledRange children, or
// has no valid index of its own.
void CheckTreeItemModel::ChecksChanged(TreeItem touched) {
    if (frozen_) return;
    // The ticked item and its ancestors, one by one (what assistive tools
    // follow); then one signal per listed parent of a modest size. A view
    // finds the range of a very large folder in time proportional to its
    // rows, so a folder of 100,000 files is left to the view's repaint.
    for (TreeItem item = touched; item != kNoItem && item != kTreeRoot;
         item = tree_.GetParentItem(item)) {
        const QModelIndex at = IndexOf(item);
        if (at.isValid()) emit dataChanged(at, at, {Qt::CheckStateRole});
    }
    for (const auto& [parent, list] : children_) {
        if (list.empty() || list.size() > kLargestSignalledRange) continue;
        const QModelIndex up = parent == kTreeRoot ? QModelIndex() : IndexOf(parent);
        if (parent != kTreeRoot && !up.isValid()) continue;
        emit dataChanged(index(0, 0, up), index(static_cast<int>(list.size()) - 1, 0, up),
                         {Qt::CheckStateRole});
    }
}

// Without a role list the signal covers every role, so views re-read text, colour and icon.
void CheckTreeItemModel::ItemChanged(TreeItem item) {
    const QModelIndex at = IndexOf(item);
    if (at.isValid()) emit dataChanged(at, at);
}

// The index is invalid while frozen, for kNoItem and kTreeRoot, and for an item the tree no longer
// holds. An unknown row is found by first making the parent's index valid, which lists the
// grandparent's children, and then listing the parent's children. The walk goes up only as far as
// the first ancestor that is already listed.
QModelIndex CheckTreeItemModel::IndexOf(TreeItem item) const {
    if (frozen_ || item == kNoItem || item == kTreeRoot || !tree_.FindRecord(item))
        return QModelIndex();
    auto row = rows_.find(item);
    if (row == rows_.end()) {
        // List the parent's children (and so the item's row) on first use.
        TreeItem up = tree_.GetParentItem(item);
        if (up != kNoItem && !IndexOf(up).isValid()) return QModelIndex();
        // An item whose parent is kNoItem is looked up among the root's children.
        Children(up == kNoItem ? kTreeRoot : up);
        row = rows_.find(item);
        if (row == rows_.end()) return QModelIndex();
    }
    return createIndex(row->second, 0, static_cast<quintptr>(item));
}

// The internal id is the TreeItem itself, as stored by index and IndexOf.
TreeItem CheckTreeItemModel::ItemOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<TreeItem>(index.internalId()) : kNoItem;
}

// Only column 0 exists. A row past the end of the parent's listed children gives an invalid index.
QModelIndex CheckTreeItemModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return QModelIndex();
    const std::vector<TreeItem>& list = Children(parent.isValid() ? ItemOf(parent) : kTreeRoot);
    if (row >= static_cast<int>(list.size())) return QModelIndex();
    return createIndex(row, 0, static_cast<quintptr>(list[row]));
}

// Relies on parents_ and rows_ having been filled when the child was listed, so any child Qt holds
// an index for finds its parent without reading the tree.
QModelIndex CheckTreeItemModel::parent(const QModelIndex& child) const {
    TreeItem up = ParentOf(ItemOf(child));
    if (up == kNoItem || up == kTreeRoot) return QModelIndex();
    auto row = rows_.find(up);
    if (row == rows_.end()) return QModelIndex();
    return createIndex(row->second, 0, static_cast<quintptr>(up));
}

// A folder's children are read from the tree only when a view first asks for its rows.
int CheckTreeItemModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0) return 0;
    return static_cast<int>(Children(parent.isValid() ? ItemOf(parent) : kTreeRoot).size());
}

int CheckTreeItemModel::columnCount(const QModelIndex&) const {
    return 1;
}

bool CheckTreeItemModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid()) return !frozen_ && tree_.GetChildItem(kTreeRoot) != kNoItem;
    // While frozen no item reports children, and neither does the root.
    if (frozen_) return false;
    // A folder not filled yet still shows its opening button.
    return tree_.ItemHasChildren(ItemOf(parent));
}

// Every role is empty while frozen or for an item the tree no longer holds, so a stale index shows
// nothing.
QVariant CheckTreeItemModel::data(const QModelIndex& index, int role) const {
    const TreeItem item = ItemOf(index);
    if (frozen_ || item == kNoItem || !tree_.FindRecord(item)) return QVariant();
    switch (role) {
        case Qt::DisplayRole:
            return QString::fromStdString(tree_.GetItemText(item));
        case Qt::ToolTipRole:
            return tree_.toolTips() ? QString::fromStdString(tree_.GetItemText(item)) : QVariant();
        case Qt::ForegroundRole: {
            std::int32_t colour = tree_.GetItemTextColour(item);
            // A colour of -1 keeps the view's default text colour.
            return colour == -1 ? QVariant() : QVariant(FromColourRef(colour));
        }
        case Qt::DecorationRole: {
            if (!tree_.useImages() || !iconSource_) return QVariant();
            // The selected item shows its selected image, and every other item shows its normal
            // one.
            int image = item == tree_.GetSelectedItem() ? tree_.GetItemSelectedImage(item)
                                                        : tree_.GetItemImage(item);
            if (image == kNoImage) return QVariant();
            return iconSource_(image);
        }
        case Qt::CheckStateRole: {
            if (!tree_.checkBoxes()) return QVariant();
            // The hot bit is masked off, so a box under the pointer still reads as its tick state.
            // Any other state image gives no check box.
            switch (tree_.GetStateImage(item) & ~kStateHot) {
                case kStateChecked:
                    return Qt::Checked;
                case kStatePartly:
                    return Qt::PartiallyChecked;
                case kStateUnchecked:
                    return Qt::Unchecked;
                default:
                    return QVariant();
            }
        }
        default:
            return QVariant();
    }
}

// The value is ignored. Any accepted CheckStateRole write toggles once and returns true after
// handing the click on.
bool CheckTreeItemModel::setData(const QModelIndex& index, const QVariant&, int role) {
    const TreeItem item = ItemOf(index);
    if (frozen_ || role != Qt::CheckStateRole || item == kNoItem || !tree_.FindRecord(item))
        return false;
    if (tree_.readOnly() || !tree_.checkBoxes()) return false;
    // Whatever state the caller asks for, a tick is the tree's own toggle:
    // a partly ticked folder becomes ticked, as its box click does.
    if (onCheckRequested) {
        onCheckRequested(item);  // the view brings itself in line
    } else {
        tree_.LeftClick(item, TreeHit::CheckBox);
        ChecksChanged(item);
    }
    return true;
}

Qt::ItemFlags CheckTreeItemModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || frozen_) return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Without ItemIsUserCheckable, the delegate and assistive tools offer no toggle. This matches
    // setData's refusal for a read-only tree.
    if (tree_.checkBoxes() && !tree_.readOnly()) result |= Qt::ItemIsUserCheckable;
    return result;
}

QVariant CheckTreeItemModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only the single column's horizontal display title is supplied.
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return tr("Folders");
    return QVariant();
}

}  // namespace tarnwick
