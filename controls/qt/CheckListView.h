// A report list with a check box on every row and one more in the header of
// the first column: ticking the header ticks or clears every row, and the
// header box follows the rows (ticked when no row is clear, an empty list
// included). Rows set from the header raise no row notifications, so a page
// does not mirror those ticks elsewhere.
#pragma once

#include <QTreeWidget>

namespace tarnwick {

class CheckListView : public QTreeWidget {
    Q_OBJECT

  public:
    explicit CheckListView(QWidget* parent = nullptr);

    // Puts the box into the first column's header; later calls do nothing.
    // Returns true.
    bool InitCheckHeader();
    bool HeaderChecked() const { return headerChecked_; }

    // Adds a row with the given column texts, unticked.
    QTreeWidgetItem* AddRow(const QStringList& texts);

  signals:
    // The user ticked or cleared a row.
    void RowCheckChanged(int row, bool checked);

  private:
    void OnHeaderClicked(int section);
    void OnItemChanged(QTreeWidgetItem* item, int column);
    void FollowRows();
    void ShowHeaderBox();

    bool initialised_ = false;
    bool headerChecked_ = true;
    bool settingRows_ = false;
};

}  // namespace tarnwick
