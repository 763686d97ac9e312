// The About box: the product title, its notice and three links; it can be
// dragged from anywhere and neither Enter nor Escape closes it. OK, its close
// box and Alt+F4 do.
#pragma once

#include <QDialog>
#include <QPoint>

namespace tarnwick {

class CVelmoraAboutDlg : public QDialog {
    Q_OBJECT

  public:
    explicit CVelmoraAboutDlg(QWidget* parent = nullptr);

    static QString CompanyAddress();
    static QString SupportAddress();
    static QString SalesAddress();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    QPoint dragOffset_;
    bool dragging_ = false;
};

}  // namespace tarnwick
