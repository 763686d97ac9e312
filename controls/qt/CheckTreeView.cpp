/*
 * Turns mouse and key input on a QTreeView into the check tree model's own input operations, then
 * brings Qt's side back in line. Each handler calls the model with handling_ set. AfterInput then
 * relists changed children, opens or closes branches to match the model, signals tick changes,
 * moves Qt's selection to the model's and emits ModelChanged. handling_ and following_ stop the
 * expanded, collapsed and selectionChanged reactions from handing the view's own changes back to
 * the model. PartsOf and HitTest measure an item with the style's item rectangles, so a press is
 * told apart as indent, button, box, icon or label.
 */
#include "controls/qt/CheckTreeView.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <vector>

#include "controls/qt/CheckTreeItemModel.h"

namespace tarnwick {

CheckTreeView::CheckTreeView(CCheckTreeCtrl& model, QWidget* parent)
    : QTreeView(parent), model_(model), itemModel_(new CheckTreeItemModel(model, this)) {
    setModel(itemModel_);
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Items, not rows: one column either way, and an assistive tool's toggle
    // on an item selects that item (with rows it picks the row of the same
    // number among all the tree's rows).
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // Qt never edits, never opens a branch on double click and never animates. The model decides
    // what clicks do, and SyncExpansion sets the open state at once.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(false);
    setAnimated(false);
    setIconSize(QSize(16, 16));
    setFocusPolicy(Qt::StrongFocus);
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);
    itemModel_->onCheckRequested = [this](TreeItem item) {
        // A tick from the keyboard or an assistive tool acts as a box click.
        handling_ = true;
        model_.LeftClick(item, TreeHit::CheckBox);
        handling_ = false;
        AfterInput(item);
    };
    // Opening and closing by other means than the model's input (an assistive
    // tool's expand action, for one) still goes through the model.
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        // The view's own setExpanded calls from SyncExpansion are ignored, and a branch the model
        // already holds open needs no call.
        if (handling_) return;
        TreeItem item = itemModel_->ItemOf(index);
        if (item == kNoItem || model_.IsExpanded(item)) return;
        handling_ = true;
        model_.Expand(item, ExpandAction::Expand);
        handling_ = false;
        AfterInput(item);
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (handling_) return;
        TreeItem item = itemModel_->ItemOf(index);
        if (item == kNoItem || !model_.IsExpanded(item)) return;
        handling_ = true;
        model_.Expand(item, ExpandAction::Collapse);
        handling_ = false;
        AfterInput(item);
    });
    Refresh();
}

void CheckTreeView::SetIconSource(std::function<QIcon(int)> source) {
    itemModel_->SetIconSource(std::move(source));
    viewport()->update();
}

// Freezing empties the item model. Thawing re-reads everything, because the worker may have
// changed any part of the tree.
void CheckTreeView::SetFrozen(bool frozen) {
    itemModel_->SetFrozen(frozen);
    if (!frozen) Refresh();
}

// The reset empties Qt's copy, SyncExpansion reopens the branches the model holds open, and then
// the model's selected item is made current and scrolled to.
void CheckTreeView::Refresh() {
    if (itemModel_->Frozen()) return;
    itemModel_->Reset();
    SyncExpansion(kTreeRoot);
    ShowSelection();
}

// Only item's children are relisted, and only the branch below it is re-expanded.
void CheckTreeView::RefreshChildren(TreeItem item) {
    if (itemModel_->Frozen()) return;
    itemModel_->SyncChildren(item);
    SyncExpansion(item);
    ShowSelection();
}

// Uses the first top-level row's height. With no rows, or a zero-height row, it falls back to the
// font height plus 4, for example 20 for a 16-pixel font.
int CheckTreeView::RowHeight() const {
    QModelIndex first = itemModel_->index(0, 0, QModelIndex());
    int height = first.isValid() ? visualRect(first).height() : 0;
    return height > 0 ? height : fontMetrics().height() + 4;
}

// visualRect starts after the indentation. The expand button is therefore the one-indentation
// strip just left of it, and indentEnd is that strip's left edge. A row at x 60 with indentation
// 20 gives a button from x 40 to 59 and indentEnd 40. The style option is filled as the delegate
// fills it, so the box, icon and text rectangles match what is drawn.
CheckTreeView::Parts CheckTreeView::PartsOf(const QModelIndex& index) const {
    Parts parts;
    const QRect rect = visualRect(index);
    if (!rect.isValid()) return parts;
    parts.button = QRect(rect.left() - indentation(), rect.top(), indentation(), rect.height());
    parts.indentEnd = parts.button.left();
    QStyleOptionViewItem option;
    // initViewItemOption is a non-const QTreeView member, hence the cast; it only fills option.
    const_cast<CheckTreeView*>(this)->initViewItemOption(&option);
    option.rect = rect;
    option.index = index;
    option.text = index.data(Qt::DisplayRole).toString();
    option.features |= QStyleOptionViewItem::HasDisplay;
    if (index.data(Qt::CheckStateRole).isValid()) {
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        option.checkState = static_cast<Qt::CheckState>(index.data(Qt::CheckStateRole).toInt());
    }
    const QVariant icon = index.data(Qt::DecorationRole);
    if (icon.isValid()) {
        option.features |= QStyleOptionViewItem::HasDecoration;
        option.icon = icon.value<QIcon>();
        option.decorationSize = iconSize();
    }
    QStyle* style = this->style();
    if (option.features & QStyleOptionViewItem::HasCheckIndicator)
        parts.check = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
    if (option.features & QStyleOptionViewItem::HasDecoration)
        parts.icon = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, this);
    QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &option, this);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    // The label is clamped to the text's own width plus a margin on each side, so a press right of
    // short text counts as RightOfLabel. A 300-pixel text rectangle, 80 pixels of text and a
    // margin of 2 give a label 84 pixels wide.
    text.setWidth(qMin(text.width(), fontMetrics().horizontalAdvance(option.text) + 2 * margin));
    parts.label = text;
    return parts;
}

// item is left as kNoItem for Nowhere and set to the hit item otherwise. The tests run from left
// to right and the first match wins. The button strip of an item without children counts as
// Indent, and a press past the label counts as RightOfLabel.
TreeHit CheckTreeView::HitTest(const QPoint& point, TreeItem* item) const {
    *item = kNoItem;
    const QModelIndex index = indexAt(point);
    if (!index.isValid()) return TreeHit::Nowhere;
    *item = itemModel_->ItemOf(index);
    const Parts parts = PartsOf(index);
    if (point.x() < parts.indentEnd) return TreeHit::Indent;
    if (parts.button.contains(point))
        return model_.ItemHasChildren(*item) ? TreeHit::Button : TreeHit::Indent;
    if (!parts.check.isNull() && parts.check.contains(point)) return TreeHit::CheckBox;
    if (!parts.icon.isNull() && parts.icon.contains(point)) return TreeHit::Icon;
    if (parts.label.contains(point)) return TreeHit::Label;
    return TreeHit::RightOfLabel;
}

// The rectangle is empty when the item has no valid index, when its row has no valid rectangle or
// lies outside the viewport, or when part is not one of the four measured parts.
QRect CheckTreeView::PartRect(TreeItem item, TreeHit part) const {
    const QModelIndex index = itemModel_->IndexOf(item);
    if (!index.isValid()) return QRect();
    const QRect row = visualRect(index);
    if (!row.isValid() || !viewport()->rect().intersects(row)) return QRect();
    const Parts parts = PartsOf(index);
    switch (part) {
        case TreeHit::Button:
            return parts.button;
        case TreeHit::CheckBox:
            return parts.check;
        case TreeHit::Icon:
            return parts.icon;
        case TreeHit::Label:
            return parts.label;
        default:
            return QRect();
    }
}

// Walks down from from through the branches open in the model or in the view. A branch the model
// closed is closed in Qt, and one it opened is opened. Before opening, the item's children are
// relisted so Qt expands onto the current rows. handling_ makes the expanded and collapsed
// handlers ignore these setExpanded calls, and a branch closed on both sides is never entered.
void CheckTreeView::SyncExpansion(TreeItem from) {
    // Only the open part of the model is walked, without recursion.
    handling_ = true;
    std::vector<TreeItem> pending{from};
    while (!pending.empty()) {
        TreeItem item = pending.back();
        pending.pop_back();
        if (item != kTreeRoot) {
            const QModelIndex index = itemModel_->IndexOf(item);
            if (!index.isValid()) continue;
            const bool open = model_.IsExpanded(item);
            if (isExpanded(index) != open) {
                if (open) itemModel_->SyncChildren(item);
                setExpanded(index, open);
            }
            if (!open) continue;
        }
        for (TreeItem child = model_.GetChildItem(item); child != kNoItem;
             child = model_.GetNextSiblingItem(child))
            if (model_.IsExpanded(child) || isExpanded(itemModel_->IndexOf(child)))
                pending.push_back(child);
    }
    handling_ = false;
}

// following_ stops selectionChanged from handing this selection back to the model. With no
// selected item, or one that has no index, the selection is cleared.
void CheckTreeView::ShowSelection() {
    const QModelIndex index = itemModel_->IndexOf(model_.GetSelectedItem());
    following_ = true;
    if (index.isValid()) {
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        scrollTo(index);
    } else {
        selectionModel()->clearSelection();
    }
    following_ = false;
}

// The handler may have deleted touched; in that case only the expansion from the root is synced.
// Children are relisted before expansion so open branches show their current rows. Tick signals
// then cover touched, its ancestors and the listed folders of modest size.
void CheckTreeView::AfterInput(TreeItem touched) {
    if (itemModel_->Frozen()) return;
    // The model's handlers may have filled or emptied the touched item.
    if (touched != kNoItem && model_.FindRecord(touched)) itemModel_->SyncChildren(touched);
    SyncExpansion(touched != kNoItem && model_.FindRecord(touched) ? touched : kTreeRoot);
    itemModel_->ChecksChanged(touched);
    ShowSelection();
    viewport()->update();
    emit ModelChanged();
}

// Focus is taken even while frozen. The base handler is not called, so Qt neither selects nor
// toggles on its own. A left press goes to LeftClick with the hit part, a right press goes to
// RightClick, and any other button only runs AfterInput. A press below the last row does nothing.
void CheckTreeView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (itemModel_->Frozen()) return;
    TreeItem item = kNoItem;
    TreeHit hit = HitTest(event->position().toPoint(), &item);
    if (item == kNoItem) return;
    handling_ = true;
    if (event->button() == Qt::LeftButton)
        model_.LeftClick(item, hit);
    else if (event->button() == Qt::RightButton)
        model_.RightClick(item);
    handling_ = false;
    AfterInput(item);
}

void CheckTreeView::mouseReleaseEvent(QMouseEvent* event) {
    // The press did the work; the item delegate must not toggle the box again.
    event->accept();
}

void CheckTreeView::mouseMoveEvent(QMouseEvent* event) {
    // No drag selection: a click acts on the item under the pointer.
    event->accept();
}

// The base handler is not called, so Qt neither expands nor emits doubleClicked. Only a left
// double click on an item reaches the model.
void CheckTreeView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (itemModel_->Frozen() || event->button() != Qt::LeftButton) return;
    TreeItem item = kNoItem;
    TreeHit hit = HitTest(event->position().toPoint(), &item);
    if (item == kNoItem) return;
    handling_ = true;
    model_.DoubleClick(item, hit);
    handling_ = false;
    AfterInput(item);
}

// While frozen every key gets Qt's default handling. Plus, minus and asterisk are the tree's keys
// only on the keypad; elsewhere they are ignored so they pass to the parent widget.
void CheckTreeView::keyPressEvent(QKeyEvent* event) {
    if (itemModel_->Frozen()) {
        QTreeView::keyPressEvent(event);
        return;
    }
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    const TreeItem before = model_.GetSelectedItem();
    TreeKey key;
    switch (event->key()) {
        case Qt::Key_Space:
            key = TreeKey::Space;
            break;
        case Qt::Key_Right:
            key = TreeKey::Right;
            break;
        case Qt::Key_Left:
            key = TreeKey::Left;
            break;
        case Qt::Key_Down:
            key = TreeKey::Down;
            break;
        case Qt::Key_Up:
            key = TreeKey::Up;
            break;
        case Qt::Key_Plus:
            if (!keypad) return event->ignore();
            key = TreeKey::NumpadAdd;
            break;
        case Qt::Key_Minus:
            if (!keypad) return event->ignore();
            key = TreeKey::NumpadSubtract;
            break;
        case Qt::Key_Asterisk:
            if (!keypad) return event->ignore();
            key = TreeKey::NumpadMultiply;
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // ItemActivated goes out before the record check, because a slot may remove the item.
            if (before != kNoItem) {
                // What a double click on the label does.
                emit ItemActivated(before);
                if (model_.FindRecord(before)) {
                    handling_ = true;
                    model_.DoubleClick(before, TreeHit::Label);
                    handling_ = false;
                    AfterInput(before);
                }
            }
            event->accept();
            return;
        default:
            // Home, End, Page Up, Page Down and type-ahead move the current
            // item; selectionChanged hands it to the model.
            QTreeView::keyPressEvent(event);
            return;
    }
    handling_ = true;
    model_.KeyDown(key);
    handling_ = false;
    event->accept();
    // AfterInput gets the item that was selected before the key. ItemChosen follows only when the
    // selection moved to another item.
    AfterInput(before);
    const TreeItem after = model_.GetSelectedItem();
    if (after != before && after != kNoItem) emit ItemChosen(after);
}

void CheckTreeView::leaveEvent(QEvent* event) {
    // A frozen model belongs to a worker.
    if (!itemModel_->Frozen()) model_.PointerLeft();
    viewport()->update();
    QTreeView::leaveEvent(event);
}

// Only selections Qt made itself reach the model. Nothing is passed on while the view follows the
// model, while model handling runs, while frozen, or for an empty selection. Selecting the model's
// current item again changes nothing.
void CheckTreeView::selectionChanged(const QItemSelection& selected,
                                     const QItemSelection& deselected) {
    QTreeView::selectionChanged(selected, deselected);
    if (following_ || handling_ || itemModel_->Frozen() || selected.indexes().isEmpty()) return;
    // Home, End, Page Up/Down, type-ahead, or an assistive tool's selection.
    const TreeItem item = itemModel_->ItemOf(selected.indexes().first());
    if (item == kNoItem || item == model_.GetSelectedItem()) return;
    model_.SelectItem(item);
    viewport()->update();
    emit ItemChosen(item);
}

}  // namespace tarnwick
