#include "app/Physical_DriveDialog.h"

#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/CPellicorApp.h"
#include "app/DriveParsingModes.h"
#include "app/UiHooks.h"
#include "app/VolumeOperations.h"

namespace tarnwick {
namespace {

constexpr int kIndexRole = Qt::UserRole;

}  // namespace

Physical_DriveDialog::Physical_DriveDialog(QWidget* parent)
    : WizardPage(kDriveSelectionId, parent) {}

Physical_DriveDialog::~Physical_DriveDialog() {
    // The main window takes the shared reader with it.
    TheAppState().reader.reset();
}

bool Physical_DriveDialog::OnInitDialog(QVBoxLayout* body) {
    auto* group = new QGroupBox("Currently system contains:", this);
    auto* groupLayout = new QVBoxLayout(group);
    tree_ = new QTreeWidget(group);
    tree_->setObjectName(ControlName(1022));
    tree_->setHeaderHidden(true);
    tree_->setIconSize(QSize(16, 16));
    groupLayout->addWidget(tree_);
    body->addWidget(group, 1);

    auto* hintRow = new QHBoxLayout;
    hintRow->addWidget(
        new QLabel("Select volume or drive to continue the recovery process ", this));
    hintRow->addStretch(1);
    auto* addImage = new QPushButton("Add image\u2026", this);
    addImage->setObjectName("addImage");
    addImage->setToolTip("Add a disk or volume image file");
    connect(addImage, &QPushButton::clicked, this, [this] {
        QString path = QFileDialog::getOpenFileName(
            this, "Add image", QString(),
            "Images (*.img *.dd *.raw *.bin *.iso *.001 *.E01 *.Ex01 *.qcow2 *.vmdk *.vhd *.vhdx);;"
            "All files (*)");
        if (!path.isEmpty() && !AddImage(path)) ShowMessage(this, "invalid handle ...");
    });
    hintRow->addWidget(addImage);
    body->addLayout(hintRow);

    auto* next = AddImageButton(1003, "Next", ArtIcon::Next, "Next");
    connect(next, &QPushButton::clicked, this, &Physical_DriveDialog::OnNext);

    const QIcon driveIcon = ArtworkIcon(ArtIcon::Drive);
    volumesItem_ = new QTreeWidgetItem(tree_, QStringList("VOLUMES:"));
    drivesItem_ = new QTreeWidgetItem(tree_, QStringList("PHYSICAL DRIVES:"));
    volumesItem_->setIcon(0, driveIcon);
    drivesItem_->setIcon(0, driveIcon);

    const DriveCatalog& catalog = CPellicorApp::Instance().catalog;
    for (const DiskSource& disk : catalog.disks) {
        auto* item =
            new QTreeWidgetItem(drivesItem_, QStringList(QString::fromStdString(disk.text)));
        item->setIcon(0, driveIcon);
        item->setData(0, kIndexRole, static_cast<int>(disks_.size()));
        item->setToolTip(0, QString::fromStdString(disk.devicePath));
        disks_.push_back(disk);
    }
    for (const VolumeRecord& volume : catalog.volumes) records_.push_back(volume);
    // Listed from the last record to the first, as drive letters go Z to A.
    for (int i = static_cast<int>(records_.size()) - 1; i >= 0; --i) InsertVolumeItem(i);
    tree_->expandAll();
    return true;
}

void Physical_DriveDialog::InsertVolumeItem(int index) {
    auto* item = new QTreeWidgetItem(volumesItem_,
                                     QStringList(QString::fromStdString(records_[index].rootPath)));
    item->setIcon(0, ArtworkIcon(ArtIcon::Drive));
    item->setData(0, kIndexRole, index);
}

bool Physical_DriveDialog::AddImage(const QString& path) {
    std::string file = path.toStdString();
    VolumeRecord record;
    if (!VolumeFromImage(file, record)) return false;
    QTreeWidgetItem* item = nullptr;
    if (record.fileSystem != "unknown") {
        records_.push_back(record);
        InsertVolumeItem(static_cast<int>(records_.size()) - 1);
        item = volumesItem_->child(volumesItem_->childCount() - 1);
    } else {
        item = new QTreeWidgetItem(drivesItem_, QStringList(path));
        item->setIcon(0, ArtworkIcon(ArtIcon::Drive));
        item->setData(0, kIndexRole, static_cast<int>(disks_.size()));
        disks_.push_back(DiskFromImage(file));
    }
    tree_->expandAll();
    tree_->setCurrentItem(item);
    return true;
}

QTreeWidgetItem* Physical_DriveDialog::SelectedItem() const {
    return tree_ ? tree_->currentItem() : nullptr;
}

const DiskSource* Physical_DriveDialog::SelectedDisk() const {
    QTreeWidgetItem* item = SelectedItem();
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
    QString parentText = item && item->parent() ? item->parent()->text(0) : QString();
    AppState& state = TheAppState();
    ReplaceSharedReader();
    state.sourcePageId = kDriveSelectionId;
    if (parentText == "VOLUMES:") {
        state.volumeLetterChosen = true;
        auto* page = new VolumeOperations(this);
        page->previousPageId = kDriveSelectionId;
        if (ShowNext(page)) volumePage_ = page;
    } else if (parentText == "PHYSICAL DRIVES:") {
        state.volumeLetterChosen = false;
        auto* page = new DriveParsingModes(this);
        page->previousPageId = kDriveSelectionId;
        if (ShowNext(page)) scanModePage_ = page;
    } else {
        ShowMessage(this, "Please select a volume or a drive..");
    }
}

}  // namespace tarnwick
