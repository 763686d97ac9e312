/*
 * Builds the scan mode page, opens the shared reader on the disk chosen on the previous page, and
 * on Next hands the chosen options to a new volume list page. The two radio buttons decide which
 * options can be used. Advance Scan enables the skip and custom range boxes. Standard Scan
 * disables them and clears the custom range. OnInitDialog must run before any handler, since it
 * creates every widget they touch.
 */
#include "app/DriveParsingModes.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/CPellicorApp.h"
#include "app/Physical_DriveDialog.h"
#include "app/PopulateDriveDlg.h"
#include "app/UiHooks.h"

namespace tarnwick {
namespace {

// Signed 64-bit decimal; text that is not a number reads as 0.
std::int64_t ReadSector(const QLineEdit* edit) {
    bool ok = false;
    // Blanks around the number are trimmed first, so " 2048 " reads as 2048.
    qlonglong value = edit->text().trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

}  // namespace

DriveParsingModes::DriveParsingModes(QWidget* parent) : WizardPage(kScanModeId, parent) {}

bool DriveParsingModes::OnInitDialog(QVBoxLayout* body) {
    auto* driveRow = new QHBoxLayout;
    driveRow->addWidget(Named(new QLabel(tr("Currently Selected Drive :"), this), 1028));
    auto* pathLabel = Named(new QLabel(this), 1263);
    pathLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = pathLabel->font();
    bold.setBold(true);
    pathLabel->setFont(bold);
    driveRow->addWidget(pathLabel, 1);
    body->addLayout(driveRow);

    auto* modes = new QGroupBox(this);
    auto* grid = new QGridLayout(modes);
    standard_ = Named(new QRadioButton(tr("S&tandard Scan"), modes), 1323);
    advance_ = Named(new QRadioButton(tr("Ad&vance Scan"), modes), 1324);
    // One group: arrow keys move between the two, and only one is chosen.
    auto* group = new QButtonGroup(modes);
    group->addButton(standard_);
    group->addButton(advance_);
    gpt_ = Named(new QCheckBox(tr("&GPT format"), modes), 1253);
    doNotSkip_ = Named(
        new QCheckBox(tr("Do not Skip Volume Size While Parsing in Advance  Scan "), modes), 1144);
    custom_ = Named(new QCheckBox(tr("Custom Settin&g:"), modes), 1153);
    startEdit_ = Named(new QLineEdit(modes), 1157);
    endEdit_ = Named(new QLineEdit(modes), 1158);
    grid->addWidget(standard_, 0, 0);
    grid->addWidget(gpt_, 0, 1);
    grid->addWidget(new QLabel(tr("* Check If Partition type is GPT"), modes), 0, 2);
    grid->addWidget(advance_, 1, 0);
    grid->addWidget(doNotSkip_, 2, 1, 1, 2);
    grid->addWidget(custom_, 3, 1);
    grid->addWidget(Named(new QLabel(tr("Starting Sector:"), modes), 1155), 4, 1);
    grid->addWidget(startEdit_, 4, 2);
    grid->addWidget(Named(new QLabel(tr("Ending Sector:"), modes), 1156), 5, 1);
    grid->addWidget(endEdit_, 5, 2);
    grid->setColumnStretch(2, 1);
    body->addWidget(modes);
    body->addWidget(
        Named(new QLabel(tr("Choose any one of the mode and Click Next...."), this), 1074));
    body->addStretch(1);

    auto* back = AddImageButton(1051, tr("&Back"), ArtIcon::Back, tr("Back"));
    auto* next = AddImageButton(1229, tr("&Next"), ArtIcon::Next, tr("Next"));
    connect(back, &QPushButton::clicked, this, &WizardPage::GoBack);
    connect(next, &QPushButton::clicked, this, &DriveParsingModes::OnNext);
    // Toggled, not clicked: the keyboard and assistive tools choose too.
    connect(standard_, &QRadioButton::toggled, this, [this](bool on) {
        if (on) OnStandardScan();
    });
    connect(advance_, &QRadioButton::toggled, this, [this](bool on) {
        if (on) OnAdvanceScan();
    });
    connect(custom_, &QCheckBox::toggled, this, &DriveParsingModes::OnCustomSetting);

    // The range fields start disabled; only a ticked custom box, which Advance Scan makes
    // available, enables them.
    SetSectorFieldsEnabled(false);
    // The disk path comes from the parent drive page; with no such parent or no selected disk,
    // devicePath keeps whatever it held before.
    if (auto* drives = qobject_cast<Physical_DriveDialog*>(parentWidget())) {
        if (const DiskSource* disk = drives->SelectedDisk())
            devicePath = QString::fromStdString(disk->devicePath);
    }
    AppState& state = TheAppState();
    // The shared reader is created on first use so that Open below always has one.
    if (!state.reader) ReplaceSharedReader();
    // A failure shows the reader's own message; the page stays.
    state.reader->Open(devicePath.toStdString());
    pathLabel->setText(devicePath);
    startEdit_->setText(tr("0"));
    endEdit_->setText(tr("0"));
    // Sets the starting state; setChecked(true) emits toggled, which calls OnStandardScan once
    // more, and that inner call changes nothing, so no further signal follows.
    OnStandardScan();
    return true;
}

void DriveParsingModes::SetSectorFieldsEnabled(bool enabled) {
    // The two sector labels are found by the ids they were given in OnInitDialog (1155 and 1156),
    // so those ids must stay in step.
    for (int id : {1155, 1156}) Control<QLabel>(id)->setEnabled(enabled);
    startEdit_->setEnabled(enabled);
    endEdit_->setEnabled(enabled);
}

void DriveParsingModes::OnStandardScan() {
    standard_->setChecked(true);  // the group unticks the other
    // Standard Scan disables the advance-only options, and a ticked custom box is also unticked so
    // that its range is not passed on.
    doNotSkip_->setEnabled(false);
    custom_->setEnabled(false);
    if (custom_->isChecked()) {
        custom_->setChecked(false);
        SetSectorFieldsEnabled(false);
    }
}

void DriveParsingModes::OnAdvanceScan() {
    // Only enables the advance-only boxes; a tick left on the skip box is kept.
    advance_->setChecked(true);
    doNotSkip_->setEnabled(true);
    custom_->setEnabled(true);
}

void DriveParsingModes::OnCustomSetting() {
    SetSectorFieldsEnabled(custom_->isChecked());
}

void DriveParsingModes::OnNext() {
    auto* page = new PopulateDriveDlg(this);
    page->previousPageId = kScanModeId;
    page->devicePath = devicePath.toStdString();
    page->doNotSkipVolumeSize = doNotSkip_->isChecked();
    // 1 stands for Standard Scan, 2 for Advance Scan.
    page->scanMode = standard_->isChecked() ? 1 : 2;
    page->gptFormat = gpt_->isChecked();
    if (custom_->isChecked()) {
        std::int64_t start = ReadSector(startEdit_);
        std::int64_t end = ReadSector(endEdit_);
        // The range is passed on only when the end is not negative: start "100" with end "-5"
        // leaves the page's own defaults, while non-numeric text reads as 0 and is passed on.
        if (end >= 0) {
            page->customStartSector = start;
            page->customEndSector = end;
        }
    }
    // A page that was shown is remembered; the QPointer turns null if that page is deleted later.
    if (ShowNext(page))
        volumeListPage_ = page;
    else
        ShowMessage(this, tr("error creating PopulateDriveDlgptr"));
}

}  // namespace tarnwick
