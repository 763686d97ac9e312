// The scan mode page: how the chosen disk's volumes are found, by its
// partition tables ("Standard Scan") or by a boot-record search of the disk
// or a sector range ("Advance Scan"). Opens the shared reader on the disk.
#pragma once

#include <QPointer>

#include "app/WizardPage.h"

class QCheckBox;
class QLineEdit;
class QRadioButton;

namespace tarnwick {

class PopulateDriveDlg;

class DriveParsingModes : public WizardPage {
    Q_OBJECT

  public:
    explicit DriveParsingModes(QWidget* parent);

    QString devicePath;

    void OnStandardScan();
    void OnAdvanceScan();
    void OnCustomSetting();
    void OnNext();

  protected:
    bool OnInitDialog(QVBoxLayout* body) override;

  private:
    void SetSectorFieldsEnabled(bool enabled);

    QRadioButton* standard_ = nullptr;
    QRadioButton* advance_ = nullptr;
    QCheckBox* gpt_ = nullptr;
    QCheckBox* doNotSkip_ = nullptr;
    QCheckBox* custom_ = nullptr;
    QLineEdit* startEdit_ = nullptr;
    QLineEdit* endEdit_ = nullptr;
    QPointer<PopulateDriveDlg> volumeListPage_;
};

}  // namespace tarnwick
