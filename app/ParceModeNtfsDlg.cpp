/*
 * Builds the recovery mode page, which offers Standard, Advanced and Deep recovery for the volume
 * chosen on the volume list or volume information page, and opens the matching next page. Each
 * mode handler resets the shared "drive formatted" flag, shows or hides the advanced options, and
 * records recoveryMode as 1, 2 or 3. OnNext maps 2 to advanceOptions and 1 or 3 to VolumeScanDlg.
 * The volume's family decides which modes, and whether the formatted box, are offered.
 */
#include "app/ParceModeNtfsDlg.h"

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
#include "app/PopulateDriveDlg.h"
#include "app/VolumeOperations.h"
#include "app/VolumeScanDlg.h"
#include "app/advanceOptions.h"
#include "fs/FamilyRegistry.h"

namespace tarnwick {
ParceModeNtfsDlg::ParceModeNtfsDlg(QWidget* parent) : WizardPage(kRecoveryModeId, parent) {}

bool ParceModeNtfsDlg::OnInitDialog(QVBoxLayout* body) {
    auto* modes = Named(new QGroupBox(tr("Select Recovery Mode:"), this), 1050);
    auto* modeLayout = new QVBoxLayout(modes);
    standard_ = Named(new QRadioButton(tr("&Standard"), modes), 1047);
    advanced_ = Named(new QRadioButton(tr("&Advanced"), modes), 1048);
    deep_ = Named(new QRadioButton(tr("&Deep"), modes), 1049);
    // One group: arrow keys move between the modes, and only one is chosen.
    auto* group = new QButtonGroup(modes);
    for (QRadioButton* radio : {standard_, advanced_, deep_}) {
        group->addButton(radio);
        modeLayout->addWidget(radio);
    }
    body->addWidget(modes);

    advancedGroup_ = Named(new QGroupBox(this), 1283);
    auto* grid = new QGridLayout(advancedGroup_);
    grid->addWidget(
        Named(new QLabel(tr("Please Enter Max File Systems to Find :"), advancedGroup_), 1128), 0,
        0);
    maxFileSystems_ = Named(new QLineEdit(advancedGroup_), 1129);
    maxFileSystems_->setMaximumWidth(80);
    grid->addWidget(maxFileSystems_, 0, 1);
    grid->addWidget(Named(new QLabel(tr("( By  Default  it's  = 3 )"), advancedGroup_), 1130), 0,
                    2);
    formatted_ = Named(new QCheckBox(tr("Is Drive &Formated..?"), advancedGroup_), 1255);
    grid->addWidget(formatted_, 1, 0, 1, 3);
    grid->setColumnStretch(2, 1);
    body->addWidget(advancedGroup_);
    body->addStretch(1);

    auto* back = AddImageButton(1051, tr("&Back"), ArtIcon::Back, tr("Back"));
    auto* next = AddImageButton(1053, tr("&Next"), ArtIcon::Next, tr("Next"));
    connect(back, &QPushButton::clicked, this, &WizardPage::GoBack);
    connect(next, &QPushButton::clicked, this, &ParceModeNtfsDlg::OnNext);
    // Toggled: the keyboard and assistive tools choose too; clicked: choosing
    // the chosen mode again still clears the "formatted" box.
    const std::pair<QRadioButton*, void (ParceModeNtfsDlg::*)()> handlers[] = {
        {standard_, &ParceModeNtfsDlg::OnStandard},
        {advanced_, &ParceModeNtfsDlg::OnAdvanced},
        {deep_, &ParceModeNtfsDlg::OnDeep}};
    for (const auto& [radio, handler] : handlers) {
        // The handler is copied into the lambda, so it stays valid after the local table goes out
        // of scope.
        connect(radio, &QRadioButton::toggled, this, [this, handler = handler](bool on) {
            if (on) (this->*handler)();
        });
        // A click that changes the choice runs the handler twice, through toggled and then
        // clicked; both runs set the same state.
        connect(radio, &QRadioButton::clicked, this, handler);
    }
    // The app-wide flag follows the box directly, so later pages read the choice from app state.
    connect(formatted_, &QCheckBox::toggled, this,
            [this](bool ticked) { TheAppState().driveFormatted = ticked; });

    // The default of 3 matches the label beside the field.
    maxFileSystems_->setText(tr("3"));
    ShowAdvancedGroup(false);
    // Runs before the volume and family are known, which is fine because OnStandard does not read
    // family_.
    OnStandard();

    // previousPageId is read here, so it must be set before the page is initialised; with no
    // selection on the parent, volume keeps its previous value.
    if (previousPageId == kVolumeListId) {
        auto* list = qobject_cast<PopulateDriveDlg*>(parentWidget());
        if (list && list->selectedRecord) volume = *list->selectedRecord;
    } else if (previousPageId == kVolumeInformationId) {
        auto* info = qobject_cast<VolumeOperations*>(parentWidget());
        if (info && info->selectedRecord) volume = *info->selectedRecord;
    }
    // Leading blanks only are removed; the prefix is what follows them.
    QString label = QString::fromStdString(volume.fileSystem);
    qsizetype first = 0;
    while (first < label.size() && label[first] == ' ') ++first;
    // For example "  NTFS" gives "NTF"; a shorter label gives whatever characters it has.
    fsPrefix = label.mid(first, 3);

    // The family's own modes; a volume no family reads is offered all three.
    family_ = FamilyForVolume(volume);
    // With no family, every mode is offered.
    const bool showAdvanced = !family_ || family_->Supports(RecoveryMode::Advanced);
    const bool showDeep = !family_ || family_->Supports(RecoveryMode::Deep);
    standard_->setVisible(true);
    advanced_->setVisible(showAdvanced);
    deep_->setVisible(showDeep);
    return true;
}

QString ParceModeNtfsDlg::MaxFileSystemsText() const {
    return maxFileSystems_->text();
}

void ParceModeNtfsDlg::ShowAdvancedGroup(bool shown) {
    for (int id : {1128, 1129, 1130}) Control<QWidget>(id)->setVisible(shown);
    advancedGroup_->setVisible(shown);
    // Hiding the group also hides the formatted box; when the group is shown, OnAdvanced decides
    // the box's visibility afterwards.
    if (!shown) formatted_->setVisible(false);
}

void ParceModeNtfsDlg::SelectOnly(QRadioButton* chosen) {
    // The group unticks the others.
    chosen->setChecked(true);
}

void ParceModeNtfsDlg::OnStandard() {
    TheAppState().driveFormatted = false;
    formatted_->setChecked(false);
    ShowAdvancedGroup(false);
    SelectOnly(standard_);
    recoveryMode = 1;
}

void ParceModeNtfsDlg::OnAdvanced() {
    TheAppState().driveFormatted = false;
    formatted_->setChecked(false);
    ShowAdvancedGroup(true);
    SelectOnly(advanced_);
    // The box is shown only when a family is known and offers the formatted option.
    formatted_->setVisible(family_ && family_->formattedOption);
    recoveryMode = 2;
}

void ParceModeNtfsDlg::OnDeep() {
    TheAppState().driveFormatted = false;
    formatted_->setChecked(false);
    ShowAdvancedGroup(false);
    SelectOnly(deep_);
    recoveryMode = 3;
}

void ParceModeNtfsDlg::OnNext() {
    WizardPage* page = nullptr;
    // Any other recoveryMode opens nothing and the page stays.
    if (recoveryMode == 2)
        page = new advanceOptions(this);
    else if (recoveryMode == 1 || recoveryMode == 3)
        page = new VolumeScanDlg(this);
    if (!page) return;
    page->previousPageId = kRecoveryModeId;
    // The next page is remembered only when it was actually shown.
    if (ShowNext(page)) nextPage_ = page;
}

}  // namespace tarnwick
