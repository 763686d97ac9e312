// The volume information page: what the system reports about a volume the
// user picked directly; a FAT-family volume goes on to the recovery mode page.
#pragma once

#include <QPointer>

#include "app/WizardPage.h"
#include "disk/VolumeRecord.h"

namespace tarnwick {

class ParceModeNtfsDlg;

class VolumeOperations : public WizardPage {
    Q_OBJECT

  public:
    explicit VolumeOperations(QWidget* parent);

    // The record of the drive selection page's item; that page owns it.
    VolumeRecord* selectedRecord = nullptr;

    void OnNext();

  protected:
    bool OnInitDialog(QVBoxLayout* body) override;

  private:
    QPointer<ParceModeNtfsDlg> recoveryModePage_;
};

}  // namespace tarnwick
