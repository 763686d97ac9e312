#include "controls/qt/CheckListView.h"

#include <QHeaderView>
#include <QKeyEvent>

#include "controls/qt/CheckListItemModel.h"

namespace tarnwick {

CheckListView::CheckListView(CCheckListCtrl& list, QWidget* parent)
    : QTreeView(parent), model_(new CheckListItemModel(list, this)) {
    setModel(model_);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(true);
    connect(header(), &QHeaderView::sectionClicked, this, &CheckListView::OnHeaderClicked);
    // A box click sets the model's flag between press and click; a press
    // clears what a key toggle may have left.
    connect(this, &QTreeView::pressed, this, [this] { model_->TakeBoxClick(); });
    connect(this, &QTreeView::clicked, this, &CheckListView::OnRowClicked);
    connect(this, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) emit RowActivated(index.row());
    });
    Refresh();
}

CCheckListCtrl& CheckListView::List() const {
    return model_->List();
}

void CheckListView::Refresh() {
    model_->Refresh();
    for (int c = 0; c < List().GetColumnCount(); ++c) {
        const CCheckHeadCtrl::Column* column = List().GetHeaderCtrl().GetItem(c);
        if (column && column->width > 0 && c + 1 < List().GetColumnCount())
            setColumnWidth(c, column->width);
    }
}

void CheckListView::ChecksChanged() {
    model_->ChecksChanged();
}

void CheckListView::RowsAppended() {
    model_->RowsAppended();
}

void CheckListView::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        currentIndex().isValid()) {
        emit RowActivated(currentIndex().row());
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void CheckListView::OnHeaderClicked(int section) {
    // Every row may change; the list raises no row notification for it.
    List().GetHeaderCtrl().ItemClick(section);
    model_->ChecksChanged();
}

void CheckListView::OnRowClicked(const QModelIndex& index) {
    // A click on the box has already been reported by the model.
    if (model_->TakeBoxClick() || !index.isValid()) return;
    List().ClickRow(index.row(), false);
}

}  // namespace tarnwick
