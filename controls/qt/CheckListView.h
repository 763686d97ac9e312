// The desktop view of the check list model: a report list with a check box
// on every row and the tick-all box in the first column's heading. A click on
// that heading ticks or clears every row without row notifications; a click
// on a row is reported to the list (on its box or elsewhere).
#pragma once

#include <QTreeView>

#include "controls/CheckListCtrl.h"

namespace tarnwick {

class CheckListItemModel;

class CheckListView : public QTreeView {
    Q_OBJECT

  public:
    // `list` must outlive the view.
    explicit CheckListView(CCheckListCtrl& list, QWidget* parent = nullptr);

    CCheckListCtrl& List() const;
    // Re-reads the list after rows or columns changed outside the view.
    void Refresh();
    // Redraws the ticks and the header box after the page set ticks.
    void ChecksChanged();
    // Shows rows added at the end of the list since the last call.
    void RowsAppended();

  signals:
    // Enter on a row, or a double click: what the row stands for is opened or saved.
    void RowActivated(int row);

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void OnHeaderClicked(int section);
    void OnRowClicked(const QModelIndex& index);

    CheckListItemModel* model_;
};

}  // namespace tarnwick
