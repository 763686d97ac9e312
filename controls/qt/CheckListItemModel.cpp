/*
 * Adapts a CCheckListCtrl to Qt's table model. Texts, ticks and headings are read from the list on
 * every query. The row count Qt sees is shownRows_, which changes only through Refresh (a full
 * reset) or RowsAppended (an insertion of the new tail). Only column 0 carries check state, and a
 * tick the user makes goes through setData to the list's ClickRow and is flagged for TakeBoxClick.
 */
#include "controls/qt/CheckListItemModel.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionButton>

namespace tarnwick {
namespace {

// The header's two images: a clear and a ticked box in the platform style.
QIcon HeaderBox(bool checked) {
    // Drawn into a transparent 16 by 16 pixmap with the style's check box primitive; the painter
    // ends before the pixmap is wrapped.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QStyleOptionButton box;
    box.rect = QRect(0, 0, 16, 16);
    box.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
    QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &painter);
    painter.end();
    return QIcon(pixmap);
}

}  // namespace

CheckListItemModel::CheckListItemModel(CCheckListCtrl& list, QObject* parent)
    : QAbstractTableModel(parent), list_(list) {}

void CheckListItemModel::Refresh() {
    beginResetModel();
    shownRows_ = list_.GetItemCount();
    endResetModel();
}

void CheckListItemModel::RowsAppended() {
    const int now = list_.GetItemCount();
    // An insertion cannot describe a list that shrank, so that case falls back to a full reset.
    if (now < shownRows_) {
        Refresh();
        return;
    }
    if (now == shownRows_) return;
    // shownRows_ 10 and now 13 inserts rows 10 to 12; the count is updated before endInsertRows so
    // rowCount already reports 13.
    beginInsertRows(QModelIndex(), shownRows_, now - 1);
    shownRows_ = now;
    endInsertRows();
    // New rows may change the tick-all box, so the first heading is refreshed.
    emit headerDataChanged(Qt::Horizontal, 0, 0);
}

void CheckListItemModel::ChecksChanged() {
    // Only column 0 carries ticks; an empty table is skipped because index(-1, 0) is not a valid
    // range.
    if (shownRows_ > 0)
        emit dataChanged(index(0, 0), index(shownRows_ - 1, 0), {Qt::CheckStateRole});
    emit headerDataChanged(Qt::Horizontal, 0, 0);
}

int CheckListItemModel::rowCount(const QModelIndex& parent) const {
    // A flat table: no valid index has children.
    return parent.isValid() ? 0 : shownRows_;
}

int CheckListItemModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : list_.GetColumnCount();
}

QVariant CheckListItemModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return QVariant();
    if (role == Qt::DisplayRole)
        return QString::fromStdString(list_.GetItemText(index.row(), index.column()));
    if (role == Qt::CheckStateRole && index.column() == 0)
        return list_.GetCheck(index.row()) ? Qt::Checked : Qt::Unchecked;
    return QVariant();
}

bool CheckListItemModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::CheckStateRole || index.column() != 0) return false;
    // Any value but Qt::Checked, partly checked included, counts as unticked.
    const bool tick = value.toInt() == Qt::Checked;
    // ClickRow toggles, so it is called only when the wanted tick differs from the list's.
    if (tick != list_.GetCheck(index.row())) {
        // A click on the box: the list toggles it and tells the page.
        list_.ClickRow(index.row(), true);
        boxClicked_ = true;
    }
    // Emitted even without a change so the view redraws the box from the list's state.
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit headerDataChanged(Qt::Horizontal, 0, 0);
    return true;
}

bool CheckListItemModel::TakeBoxClick() {
    // Reads and clears: a second call returns false until the next box click.
    bool clicked = boxClicked_;
    boxClicked_ = false;
    return clicked;
}

Qt::ItemFlags CheckListItemModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.column() == 0) flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant CheckListItemModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return QVariant();
    const CCheckHeadCtrl::Column* column = list_.GetHeaderCtrl().GetItem(section);
    if (!column) return QVariant();
    if (role == Qt::DisplayRole) return QString::fromStdString(column->heading);
    // Image 0 means no box; any other image shows a clear box unless it is kHeaderChecked.
    if (role == Qt::DecorationRole && column->showsImage && column->image != 0)
        return HeaderBox(column->image == kHeaderChecked);
    return QVariant();
}

}  // namespace tarnwick
