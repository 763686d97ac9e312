/*
 * Builds the wizard's volume information page: three selectable labels for the volume's name, file
 * system and size, a hidden label holding the drive list item's text, and Back and Next buttons.
 * When the page follows the drive selection page, it takes the selected item and volume record
 * from that parent before filling the labels. Next looks up the record's file-system family and
 * either refuses with a message or opens the recovery mode page.
 */
#include "app/VolumeOperations.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include "app/ParceModeNtfsDlg.h"
#include "app/Physical_DriveDialog.h"
#include "app/UiHooks.h"
#include "fs/FamilyRegistry.h"

namespace tarnwick {
namespace {

QLabel* NamedLabel(const QString& text, int id, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(ControlName(id));
    return label;
}

}  // namespace

VolumeOperations::VolumeOperations(QWidget* parent) : WizardPage(kVolumeInformationId, parent) {}

bool VolumeOperations::OnInitDialog(QVBoxLayout* body) {
    auto* group = new QGroupBox(tr("Volume Information:"), this);
    auto* form = new QFormLayout(group);
    // The value labels start empty and are filled from selectedRecord below only when a record
    // exists.
    auto* name = NamedLabel(QString(), 1039, group);
    auto* fileSystem = NamedLabel(QString(), 1041, group);
    auto* size = NamedLabel(QString(), 1042, group);
    for (QLabel* value : {name, fileSystem, size})
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(NamedLabel(tr("Volume Name:"), 1043, group), name);
    form->addRow(NamedLabel(tr("Volume File System:"), 1044, group), fileSystem);
    form->addRow(NamedLabel(tr("Volume Size:"), 1045, group), size);
    body->addWidget(group);
    auto* itemText = NamedLabel(QString(), 1097, this);
    itemText->hide();
    body->addWidget(itemText);
    body->addStretch(1);

    auto* back = AddImageButton(1037, tr("&Back"), ArtIcon::Back, tr("Back"));
    auto* next = AddImageButton(1046, tr("&Next"), ArtIcon::Next, tr("Next"));
    connect(back, &QPushButton::clicked, this, &WizardPage::GoBack);
    connect(next, &QPushButton::clicked, this, &VolumeOperations::OnNext);

    // The record is taken only when the previous page is drive selection and the parent really is
    // that dialog; otherwise selectedRecord keeps whatever was assigned before, and with none the
    // labels stay blank.
    if (previousPageId == kDriveSelectionId) {
        if (auto* drives = qobject_cast<Physical_DriveDialog*>(parentWidget())) {
            if (QTreeWidgetItem* item = drives->SelectedItem()) itemText->setText(item->text(0));
            selectedRecord = drives->SelectedVolume();
        }
    }
    if (selectedRecord) {
        name->setText(QString::fromStdString(selectedRecord->rootPath));
        fileSystem->setText(QString::fromStdString(selectedRecord->fileSystem));
        size->setText(QString::fromStdString(selectedRecord->sizeText));
    }
    // Next is enabled even with no record; OnNext then reports the unsupported case instead.
    next->setEnabled(true);
    return true;
}

void VolumeOperations::OnNext() {
    // A missing record, a volume no family claims, or a family not marked to open from the volume
    // list all end in the same message, and the page stays where it is.
    const FamilyDescriptor* family = selectedRecord ? FamilyForVolume(*selectedRecord) : nullptr;
    if (!family || !family->opensFromVolumeList) {
        ShowMessage(this, tr("Software does not support selected file system."));
        return;
    }
    auto* page = new ParceModeNtfsDlg(this);
    page->previousPageId = kVolumeInformationId;
    // The new page is remembered only when ShowNext succeeds; being a QPointer, recoveryModePage_
    // turns null once that page is destroyed.
    if (ShowNext(page)) recoveryModePage_ = page;
}

}  // namespace tarnwick
