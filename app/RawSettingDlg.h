// The signature settings dialog: the fields of one signature definition,
// help buttons that explain each field, the target file ("..." starts a new,
// empty one) and Save, which appends one record to it.
#pragma once

#include <QDialog>
#include <QString>

#include "app/QtReporter.h"

class QCheckBox;
class QGridLayout;
class QLineEdit;
class QToolButton;

namespace tarnwick {

class RawSettingDlg : public QDialog {
    Q_OBJECT

  public:
    explicit RawSettingDlg(QWidget* parent = nullptr);
    ~RawSettingDlg() override;

    template <class T>
    T* Control(int id) const {
        return findChild<T*>(QStringLiteral("id%1").arg(id));
    }
    // The file every Save appends to; empty while none is chosen.
    QString TargetFile() const { return target_; }

    void OnChooseTarget();
    void OnSave();
    void OnHelp(int buttonId);

    // Help tooltips by button id, as set at initialisation and after a click.
    static QString HelpText(int buttonId, bool afterClick);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    QLineEdit* AddField(QGridLayout* grid, int row, const QString& label, int id, bool digitsOnly);
    void AddHelp(QGridLayout* grid, int row, int helpId);

    QLineEdit* path_ = nullptr;
    QCheckBox* includesHeader_ = nullptr;
    QString target_;
    QtReporter reporter_;
};

}  // namespace tarnwick
