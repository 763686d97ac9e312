// The first page: the disks and volumes of the machine and the images the
// user named, in one tree; a disk leads to the scan mode page, a volume to
// the volume information page. It runs modally as the main window.
#pragma once

#include <QPointer>
#include <atomic>
#include <deque>
#include <thread>

#include "app/DriveCatalog.h"
#include "app/QtReporter.h"
#include "app/WizardPage.h"

class QLabel;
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
    // Takes a GNU ddrescue mapfile for the selected image (a plain image, or
    // a device): its not-rescued areas are read as unreadable sectors. Says
    // why when it cannot; false then.
    bool ChooseBadMap(const QString& mapfile);

    // What the next page reads when it initialises.
    QTreeWidgetItem* SelectedItem() const;
    // The disk of the selected item (a "PHYSICAL DRIVES:" child), or null.
    const DiskSource* SelectedDisk() const;
    // The record of the selected item (a "VOLUMES:" child), or null.
    VolumeRecord* SelectedVolume();

    void OnNext();

    // True while the machine's devices are still being probed.
    bool EnumerationRunning() const { return enumerating_; }

  protected:
    bool OnInitDialog(QVBoxLayout* body) override;
    void CleanUp() override;

  private:
    // `at` -1: after the last volume item.
    void InsertVolumeItem(int index, int at = -1);
    QTreeWidgetItem* InsertDiskItem(const DiskSource& disk, int at = -1);
    // Probes the machine's devices on a worker; each one joins the tree as it answers.
    void StartEnumeration();
    void StopEnumeration();

    QTreeWidget* tree_ = nullptr;
    QTreeWidgetItem* volumesItem_ = nullptr;
    QTreeWidgetItem* drivesItem_ = nullptr;
    // Records live as long as the page; items refer to them by index.
    std::deque<VolumeRecord> records_;
    std::deque<DiskSource> disks_;
    QtReporter reporter_;
    std::thread enumerator_;
    std::atomic<bool> stopEnumeration_{false};
    bool enumerating_ = false;
    // The machine's devices go before the images in the disk group and after
    // them in the volume group (listed last to first, as drive letters go).
    int systemDisks_ = 0;
    int imageVolumes_ = 0;
    QLabel* enumerationStatus_ = nullptr;
    QPointer<DriveParsingModes> scanModePage_;
    QPointer<VolumeOperations> volumePage_;
};

}  // namespace tarnwick
