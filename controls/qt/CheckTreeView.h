// The desktop view of the check tree model: draws the items with tri-state
// check boxes in the platform style, each text in its own colour and exactly
// as stored, and turns mouse and keys into the model's input operations.
// The model decides everything; the view only draws and hit-tests.
#pragma once

#include <QAbstractScrollArea>
#include <QIcon>
#include <functional>
#include <vector>

#include "controls/CheckTreeCtrl.h"

namespace tarnwick {

class CheckTreeView : public QAbstractScrollArea {
    Q_OBJECT

  public:
    // The model must outlive the view.
    explicit CheckTreeView(CCheckTreeCtrl& model, QWidget* parent = nullptr);

    CCheckTreeCtrl& Model() const { return model_; }
    // Icons by image index (an icon lookup's indices).
    void SetIconSource(std::function<QIcon(int imageIndex)> source);

    // Re-reads the model after it changed outside the view (items inserted by
    // a parser, for example).
    void Refresh();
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

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    struct Row {
        TreeItem item;
        int depth;
    };
    struct Parts {
        QRect button, check, icon, label;
        int indentEnd = 0;
    };
    void RebuildRows();
    Parts PartsOf(const Row& row, int y) const;
    int RowIndexAt(int y) const;
    void UpdateScrollBars();
    void AfterInput();
    void ScrollToSelected();
    static QColor FromColourRef(std::int32_t colour);

    CCheckTreeCtrl& model_;
    std::function<QIcon(int)> iconSource_;
    std::vector<Row> rows_;
    int widestRow_ = 0;
    bool frozen_ = false;
};

}  // namespace tarnwick
