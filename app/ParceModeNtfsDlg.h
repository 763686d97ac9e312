// The recovery mode page: Standard, Advanced or Deep, offered by the volume's
// label; for Advanced also the number of candidates to find and, on FAT
// volumes, whether the drive was formatted.
#pragma once

#include <QPointer>
#include <QString>

#include "app/WizardPage.h"
#include "disk/VolumeRecord.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace tarnwick {

struct FamilyDescriptor;

class ParceModeNtfsDlg : public WizardPage {
    Q_OBJECT

  public:
    explicit ParceModeNtfsDlg(QWidget* parent);

    // A copy of the parent page's selected record.
    VolumeRecord volume;
    QString fsPrefix;
    int recoveryMode = 0;  // 1 Standard, 2 Advanced, 3 Deep

    // The text of the candidate-count edit, read by the advanced options page.
    QString MaxFileSystemsText() const;

    void OnStandard();
    void OnAdvanced();
    void OnDeep();
    void OnNext();

  protected:
    bool OnInitDialog(QVBoxLayout* body) override;

  private:
    void ShowAdvancedGroup(bool shown);
    void SelectOnly(QRadioButton* chosen);

    // The family that reads the volume; null when none does.
    const FamilyDescriptor* family_ = nullptr;
    QRadioButton* standard_ = nullptr;
    QRadioButton* advanced_ = nullptr;
    QRadioButton* deep_ = nullptr;
    QGroupBox* advancedGroup_ = nullptr;
    QLineEdit* maxFileSystems_ = nullptr;
    QCheckBox* formatted_ = nullptr;
    QPointer<WizardPage> nextPage_;
};

}  // namespace tarnwick
