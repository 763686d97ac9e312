// The desktop view of the check tree model: a QTreeView over the tree's item
// model, so that items, their tri-state ticks and colours are drawn by the
// platform style and read by assistive technology. Mouse clicks and the
// tree's own keys go to the model's input operations (which decide what a
// click on a box, a label or a button does); Home, End, Page Up and Page Down
// move the selection as in any list.
#pragma once

#include <QIcon>
#include <QTreeView>
#include <functional>

#include "controls/CheckTreeCtrl.h"

namespace tarnwick {

class CheckTreeItemModel;

class CheckTreeView : public QTreeView {
    Q_OBJECT

  public:
    // The model must outlive the view.
    explicit CheckTreeView(CCheckTreeCtrl& model, QWidget* parent = nullptr);

    CCheckTreeCtrl& Model() const { return model_; }
    CheckTreeItemModel* ItemModel() const { return itemModel_; }
    // Icons by image index (an icon lookup's indices).
    void SetIconSource(std::function<QIcon(int imageIndex)> source);

    // Re-reads the whole model after it changed outside the view (items
    // inserted by a parser, for example).
    void Refresh();
    // Re-reads the children of one item (a folder filled on demand).
    void RefreshChildren(TreeItem item);
    // While frozen the view does not read the model (a worker fills it).
    void SetFrozen(bool frozen);

    // Where a point of the viewport lands: the item and the part of it.
    TreeHit HitTest(const QPoint& point, TreeItem* item) const;
    // The viewport rectangle of a part of a visible item (empty when hidden).
    QRect PartRect(TreeItem item, TreeHit part) const;
    int RowHeight() const;

  signals:
    // After any input the model handled (ticks, selection, expansion).
    void ModelChanged();
    // The selection moved by a key (or an assistive tool): what a click on
    // the item's label would show.
    void ItemChosen(TreeItem item);
    // Enter on an item: what a double click on it does.
    void ItemActivated(TreeItem item);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;

  private:
    struct Parts {
        QRect button, check, icon, label;
        int indentEnd = 0;
    };
    Parts PartsOf(const QModelIndex& index) const;
    // Brings the view in line with the model's expansion and selection.
    void AfterInput(TreeItem touched);
    void SyncExpansion(TreeItem from);
    void ShowSelection();

    CCheckTreeCtrl& model_;
    CheckTreeItemModel* itemModel_;
    // Set while the view itself moves its current index to the model's.
    bool following_ = false;
    // Set while the model's own key or mouse handling runs.
    bool handling_ = false;
};

}  // namespace tarnwick
