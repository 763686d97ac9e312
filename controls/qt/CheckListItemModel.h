// Presents the check list model to Qt's item views: column headings with the
// tick-all box as the first heading's image, row texts, and row ticks.
#pragma once

#include <QAbstractTableModel>

#include "controls/CheckListCtrl.h"

namespace tarnwick {

class CheckListItemModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    // `list` must outlive this model.
    explicit CheckListItemModel(CCheckListCtrl& list, QObject* parent = nullptr);

    CCheckListCtrl& List() const { return list_; }
    // Re-reads the list after it changed outside the view.
    void Refresh();
    // Rows were added at the end of the list (search hits as they come):
    // the views learn of the new rows only, without a reset.
    void RowsAppended();
    // Every row's tick and the header box may have changed.
    void ChecksChanged();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // True once after a tick changed through setData (a click on a box).
    bool TakeBoxClick();

  private:
    CCheckListCtrl& list_;
    bool boxClicked_ = false;
    // The rows Qt has been told of; the list may be ahead of it until told.
    int shownRows_ = 0;
};

}  // namespace tarnwick
