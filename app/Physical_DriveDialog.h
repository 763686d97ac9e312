// The first page: the disks and volumes of the machine and the images the
// user named, in one tree; a disk leads to the scan mode page, a volume to
// the volume information page. It runs modally as the main window.
#pragma once

#include <QPointer>
#include <deque>

#include "app/DriveCatalog.h"
#include "app/WizardPage.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace tarnwick {

class DriveParsingModes;
class VolumeOperations;

class Physical_DriveDialog : public WizardPage {
    Q_OBJECT

  public:
    explicit Physical_DriveDialog(QWidget* parent = nullptr);
    ~Physical_DriveDialog() override;

    // Adds an image: a volume when it holds a file system, else a disk.
    // False when it cannot be read.
    bool AddImage(const QString& path);

    // What the next page reads when it initialises.
    QTreeWidgetItem* SelectedItem() const;
    // The disk of the selected item (a "PHYSICAL DRIVES:" child), or null.
    const DiskSource* SelectedDisk() const;
    // The record of the selected item (a "VOLUMES:" child), or null.
    VolumeRecord* SelectedVolume();

    void OnNext();

  protected:
    bool OnInitDialog(QVBoxLayout* body) override;

  private:
    void InsertVolumeItem(int index);

    QTreeWidget* tree_ = nullptr;
    QTreeWidgetItem* volumesItem_ = nullptr;
    QTreeWidgetItem* drivesItem_ = nullptr;
    // Records live as long as the page; items refer to them by index.
    std::deque<VolumeRecord> records_;
    std::vector<DiskSource> disks_;
    QPointer<DriveParsingModes> scanModePage_;
    QPointer<VolumeOperations> volumePage_;
};

}  // namespace tarnwick
