/*
 * Builds the first wizard page, a tree with one group item for volume records and one for disk
 * sources. The tree is filled from the app's drive catalog, from images the user adds and, when
 * the app asks for it, from a background probe of /sys/block. Each child item stores an index into
 * records_ or disks_ in kIndexRole, and the selection helpers turn the selected item back into its
 * record through its parent group and that index. Probe results reach the tree only as tasks
 * posted to the GUI thread through reporter_. OnNext replaces the shared reader and opens the
 * volume page or the scan-mode page, depending on the group of the selected item.
 */
#include "app/Physical_DriveDialog.h"

#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>

#include "app/AppState.h"
#include "app/CPellicorApp.h"
#include "app/ChooseFile.h"
#include "app/DriveParsingModes.h"
#include "app/UiHooks.h"
#include "app/VolumeOperations.h"
#include "disk/DdrescueMap.h"
#include "disk/sources/SourceFactory.h"

namespace tarnwick {
namespace {

// The role under which a child item keeps its index into disks_ (under the drive group) or
// records_ (under the volume group); the item's parent tells which container it is.
constexpr int kIndexRole = Qt::UserRole;

}  // namespace

Physical_DriveDialog::Physical_DriveDialog(QWidget* parent)
    : WizardPage(kDriveSelectionId, parent), reporter_(this) {}

Physical_DriveDialog::~Physical_DriveDialog() {
    // The worker is joined before the page goes away, so none of its posted tasks can touch a
    // destroyed tree.
    StopEnumeration();
    // The main window takes the shared reader with it.
    TheAppState().reader.reset();
}

bool Physical_DriveDialog::OnInitDialog(QVBoxLayout* body) {
    auto* group = new QGroupBox(tr("Currently system contains:"), this);
    auto* groupLayout = new QVBoxLayout(group);
    tree_ = new QTreeWidget(group);
    tree_->setObjectName(ControlName(1022));
    tree_->setHeaderHidden(true);
    tree_->setIconSize(QSize(16, 16));
    groupLayout->addWidget(tree_);
    body->addWidget(group, 1);

    auto* hintRow = new QHBoxLayout;
    hintRow->addWidget(
        new QLabel(tr("Select volume or drive to continue the recovery process "), this));
    hintRow->addStretch(1);
    auto* addImage = new QPushButton(tr("Add &image\u2026"), this);
    addImage->setObjectName("addImage");
    addImage->setToolTip(tr("Add a disk or volume image file"));
    connect(addImage, &QPushButton::clicked, this, [this] {
        QString path = QFileDialog::getOpenFileName(
            this, tr("Add image"), QString(),
            "Images (*.img *.dd *.raw *.bin *.iso *.001 *.E01 *.Ex01 *.qcow2 *.vmdk *.vhd *.vhdx);;"
            "All files (*)");
        // An empty path means the file dialog was cancelled, so no message is shown then.
        if (!path.isEmpty() && !AddImage(path))
            ShowMessage(this, tr("%1 cannot be read: %2.")
                                  .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    });
    hintRow->addWidget(addImage);
    auto* badMap = new QPushButton(tr("Bad-sector &map\u2026"), this);
    badMap->setObjectName("badMap");
    badMap->setToolTip(
        tr("For the selected image: a GNU ddrescue mapfile; what it marks as not rescued is "
           "read as unreadable sectors"));
    connect(badMap, &QPushButton::clicked, this, [this] {
        const QString mapfile = ChooseFile(this, FileChoice::Open);
        if (!mapfile.isEmpty()) ChooseBadMap(mapfile);
    });
    hintRow->addWidget(badMap);
    body->addLayout(hintRow);

    auto* next = AddImageButton(1003, tr("&Next"), ArtIcon::Next, tr("Next"));
    connect(next, &QPushButton::clicked, this, &Physical_DriveDialog::OnNext);

    const QIcon driveIcon = ArtworkIcon(ArtIcon::Drive);
    volumesItem_ = new QTreeWidgetItem(tree_, QStringList(tr("VOLUMES:")));
    drivesItem_ = new QTreeWidgetItem(tree_, QStringList(tr("PHYSICAL DRIVES:")));
    volumesItem_->setIcon(0, driveIcon);
    drivesItem_->setIcon(0, driveIcon);

    enumerationStatus_ = new QLabel(this);
    enumerationStatus_->setObjectName("enumerationStatus");
    enumerationStatus_->hide();
    body->addWidget(enumerationStatus_);

    const DriveCatalog& catalog = CPellicorApp::Instance().catalog;
    // Catalog disks are appended, so they take indices 0 and up in disks_; system disks found
    // later are inserted above them in the tree while their indices keep growing.
    for (const DiskSource& disk : catalog.disks) InsertDiskItem(disk);
    for (const VolumeRecord& volume : catalog.volumes) records_.push_back(volume);
    // Listed from the last record to the first, as drive letters go Z to A.
    for (int i = static_cast<int>(records_.size()) - 1; i >= 0; --i) InsertVolumeItem(i);
    // Marks the boundary between catalog volumes and probed ones: each probed volume is inserted
    // at this child position, below every catalog volume. For example, with two catalog volumes
    // and probed volumes A then B, the children read catalog 1, catalog 0, B, A.
    imageVolumes_ = static_cast<int>(records_.size());
    tree_->expandAll();
    // Without the flag no worker thread is started, and enumerating_ stays false.
    if (CPellicorApp::Instance().enumerateSystem) StartEnumeration();
    return true;
}

QTreeWidgetItem* Physical_DriveDialog::InsertDiskItem(const DiskSource& disk, int at) {
    auto* item = new QTreeWidgetItem(QStringList(QString::fromStdString(disk.text)));
    item->setIcon(0, ArtworkIcon(ArtIcon::Drive));
    // The index is taken before the push_back, so it names the entry appended on the next line.
    // disks_ is a deque, so pointers returned by SelectedDisk stay valid while more disks are
    // appended.
    item->setData(0, kIndexRole, static_cast<int>(disks_.size()));
    item->setToolTip(0, QString::fromStdString(disk.devicePath));
    disks_.push_back(disk);
    // A negative `at` appends after the last disk item; the probe passes systemDisks_ so system
    // disks stay ahead of the catalog and image disks.
    if (at < 0)
        drivesItem_->addChild(item);
    else
        drivesItem_->insertChild(at, item);
    return item;
}

void Physical_DriveDialog::StartEnumeration() {
    enumerating_ = true;
    enumerationStatus_->setText(tr("Looking for the disks and volumes of this computer\u2026"));
    enumerationStatus_->show();
    DriveSink sink;
    // The sink callbacks run on the worker thread. They only copy the found item into a task
    // posted to the GUI thread, where the tree and the deques are changed.
    sink.disk = [this](const DiskSource& disk) {
        reporter_.Post([this, disk] {
            // systemDisks_ counts probed disks, so they keep the order in which they answer: the
            // first goes to row 0, the second to row 1, and so on.
            InsertDiskItem(disk, systemDisks_++);
            drivesItem_->setExpanded(true);
        });
    };
    sink.volume = [this](const VolumeRecord& volume) {
        reporter_.Post([this, volume] {
            records_.push_back(volume);
            InsertVolumeItem(static_cast<int>(records_.size()) - 1, imageVolumes_);
            volumesItem_->setExpanded(true);
        });
    };
    // The probe polls this flag, which StopEnumeration sets from the GUI thread; the flag is
    // atomic because both threads use it.
    sink.stop = [this] { return stopEnumeration_.load(); };
    enumerator_ = std::thread([this, sink] {
        EnumerateSystemDrives("/sys/block", sink);
        // This is the worker's last post. By the time it runs, the worker has nothing left to do
        // but return, so the join on the GUI thread only waits for the thread to end.
        reporter_.Post([this] {
            if (enumerator_.joinable()) enumerator_.join();
            enumerating_ = false;
            enumerationStatus_->hide();
        });
    });
}

void Physical_DriveDialog::StopEnumeration() {
    // The reporter is closed first, so tasks the worker posts from now on never reach the page.
    // Then the stop flag ends the probe and the join waits for it.
    reporter_.Close();
    stopEnumeration_ = true;
    if (enumerator_.joinable()) enumerator_.join();
    enumerating_ = false;
}

void Physical_DriveDialog::CleanUp() {
    StopEnumeration();
}

void Physical_DriveDialog::InsertVolumeItem(int index, int at) {
    auto* item = new QTreeWidgetItem(QStringList(QString::fromStdString(records_[index].rootPath)));
    item->setIcon(0, ArtworkIcon(ArtIcon::Drive));
    item->setData(0, kIndexRole, index);
    if (at < 0)
        volumesItem_->addChild(item);
    else
        volumesItem_->insertChild(at, item);
}

bool Physical_DriveDialog::AddImage(const QString& path) {
    std::string file = path.toStdString();
    VolumeRecord record;
    // A file that VolumeFromImage cannot read adds nothing; the caller then reports errno.
    if (!VolumeFromImage(file, record)) return false;
    QTreeWidgetItem* item = nullptr;
    // An image whose file system is "unknown" is listed as a whole disk, so it goes through the
    // scan-mode page instead of the volume page.
    if (record.fileSystem != "unknown") {
        records_.push_back(record);
        InsertVolumeItem(static_cast<int>(records_.size()) - 1);
        // InsertVolumeItem without `at` appends, so the new item is the last child of the volume
        // group.
        item = volumesItem_->child(volumesItem_->childCount() - 1);
    } else {
        item = InsertDiskItem(DiskFromImage(file));
    }
    tree_->expandAll();
    tree_->setCurrentItem(item);
    return true;
}

bool Physical_DriveDialog::ChooseBadMap(const QString& mapfile) {
    const DiskSource* disk = SelectedDisk();
    const VolumeRecord* volume = SelectedVolume();
    // A disk is identified by its device path and a volume by its volume name; this string is also
    // the key the map is stored under.
    const std::string image = disk ? disk->devicePath : volume ? volume->volumeName : "";
    if (image.empty()) {
        ShowMessage(this, tr("Select the image or drive the mapfile describes first."));
        return false;
    }
    OpenedSource opened = OpenSource(image);
    // The format check applies only when the source opens. A source that cannot be opened is not
    // rejected here and goes on to the mapfile check.
    if (opened.source && opened.format != SourceFormat::Raw &&
        opened.format != SourceFormat::SplitRaw) {
        ShowMessage(this, tr("%1 is not a plain image: a rescue map describes a plain image or a "
                             "device.")
                              .arg(QString::fromStdString(image)));
        return false;
    }
    BadSectorMap check;
    // The map is loaded into a throwaway BadSectorMap only to validate the file and count its
    // areas; only the mapfile path is kept.
    const DdrescueMapLoad load = LoadDdrescueMap(mapfile.toStdString(), check);
    if (!load.ok) {
        ShowMessage(this,
                    tr("%1 cannot be used: %2").arg(mapfile, QString::fromStdString(load.error)));
        return false;
    }
    TheAppState().badMaps[image] = mapfile.toStdString();
    // SelectedItem is not null here, because a disk or a volume was found selected above.
    SelectedItem()->setToolTip(
        0, tr("Bad-sector map: %1 (%2 areas not rescued)").arg(mapfile).arg(load.areas));
    return true;
}

QTreeWidgetItem* Physical_DriveDialog::SelectedItem() const {
    if (!tree_) return nullptr;
    // The selection, however it was made (mouse, keys, an assistive tool).
    const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

const DiskSource* Physical_DriveDialog::SelectedDisk() const {
    QTreeWidgetItem* item = SelectedItem();
    // A group item itself, or any item outside the drive group, yields null. Only a child of
    // drivesItem_ carries an index into disks_.
    if (!item || item->parent() != drivesItem_) return nullptr;
    return &disks_[item->data(0, kIndexRole).toInt()];
}

VolumeRecord* Physical_DriveDialog::SelectedVolume() {
    QTreeWidgetItem* item = SelectedItem();
    if (!item || item->parent() != volumesItem_) return nullptr;
    return &records_[item->data(0, kIndexRole).toInt()];
}

void Physical_DriveDialog::OnNext() {
    QTreeWidgetItem* item = SelectedItem();
    QTreeWidgetItem* group = item ? item->parent() : nullptr;
    AppState& state = TheAppState();
    // The shared reader is replaced before the next page is created, because that page reads the
    // selection and the reader when it initialises.
    ReplaceSharedReader();
    state.sourcePageId = kDriveSelectionId;
    if (group && group == volumesItem_) {
        state.volumeLetterChosen = true;
        auto* page = new VolumeOperations(this);
        page->previousPageId = kDriveSelectionId;
        // The page pointer is kept only when ShowNext reports success; a QPointer clears itself if
        // the page is later destroyed.
        if (ShowNext(page)) volumePage_ = page;
    } else if (group && group == drivesItem_) {
        state.volumeLetterChosen = false;
        auto* page = new DriveParsingModes(this);
        page->previousPageId = kDriveSelectionId;
        if (ShowNext(page)) scanModePage_ = page;
    } else {
        ShowMessage(this, tr("Please select a volume or a drive.."));
    }
}

}  // namespace tarnwick
