/*
 * Lists the volumes of the chosen device in a table and sends the chosen one to the next recovery
 * page. In table-walk mode (scanMode 1) the partition structures are walked on the GUI thread. In
 * every other mode a signature scan runs on worker_, and each found volume, with the volumes
 * nested in it, is posted to the GUI thread through reporter_. All found records are appended to
 * volumes_. Each row's first cell holds a reference into volumes_, or into rowCopies_ when
 * scanMode is 2, together with the kind pointer of the volume. A custom-settings group lets the
 * user override the start sector, end sector and file-system label before OnNext validates the
 * row. OnNext then opens RawRecoveryDialog or ParceModeNtfsDlg.
 */
#include "app/PopulateDriveDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/CPellicorApp.h"
#include "app/ParceModeNtfsDlg.h"
#include "app/RawRecoveryDialog.h"
#include "app/SectorUpDown.h"
#include "app/UiHooks.h"
#include "core/Text.h"
#include "disk/VolumeView.h"
#include "fs/FamilyRegistry.h"

namespace tarnwick {
namespace {

// Holds the row's index into volumes_, or into rowCopies_ when scanMode is 2; RecordOfRow resolves
// it.
constexpr int kRecordRole = Qt::UserRole;
// The kind the row's volume was found to be, kept while "Treat file system
// as:" changes its record.
constexpr int kKindRole = Qt::UserRole + 1;

// The leading decimal digits of a text (0 when there are none).
std::int64_t LeadingNumber(const QString& text) {
    // A leading minus sign is kept, so " -12 MB" gives -12 and "1024 MB" gives 1024. A lone "-" or
    // text without digits fails toLongLong and yields 0.
    QString trimmed = text.trimmed();
    qsizetype digits = 0;
    if (digits < trimmed.size() && trimmed[0] == '-') ++digits;
    while (digits < trimmed.size() && trimmed[digits].isDigit()) ++digits;
    bool ok = false;
    qlonglong value = trimmed.left(digits).toLongLong(&ok);
    return ok ? value : 0;
}

// The label a "Treat file system as:" entry gives a record ("" for RAW).
QString TreatAsLabel(const QString& entry) {
    // The match is case-insensitive. "RAW" belongs to no family, so it yields an empty label and
    // OnNext handles it separately.
    for (const FamilyDescriptor* family : TreatAsFamilies())
        if (entry.compare(QString::fromStdString(family->treatAsEntry), Qt::CaseInsensitive) == 0)
            return QString::fromStdString(family->treatAsLabel);
    return QString();
}

}  // namespace

PopulateDriveDlg::PopulateDriveDlg(QWidget* parent)
    : WizardPage(kVolumeListId, parent), reporter_(this) {}

PopulateDriveDlg::~PopulateDriveDlg() {
    StopWorker();
}

bool PopulateDriveDlg::OnInitDialog(QVBoxLayout* body) {
    list_ = Named(new QTableWidget(0, 4, this), 1031);
    list_->setHorizontalHeaderLabels(
        {tr("VOLUME"), tr("FILE_SYSTEM"), tr("VOLUME_SIZE"), tr("START_SECTOR")});
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setShowGrid(true);
    list_->verticalHeader()->hide();
    for (int c = 0; c < 4; ++c) list_->setColumnWidth(c, 96);
    list_->horizontalHeader()->setStretchLastSection(true);

    auto* top = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(list_, 1);
    auto* listButtons = new QHBoxLayout;
    filter_ =
        Named(new QPushButton(ArtworkIcon(ArtIcon::Filter), tr("&Filter Entries"), this), 1229);
    filter_->setToolTip(tr("Filter volume entries."));
    addCustom_ = Named(
        new QPushButton(ArtworkIcon(ArtIcon::AddVolume), tr("&Add Custom Volume"), this), 1160);
    addCustom_->setToolTip(tr("Add Custom Volume entry."));
    listButtons->addWidget(filter_);
    listButtons->addWidget(addCustom_);
    listButtons->addStretch(1);
    left->addLayout(listButtons);
    top->addLayout(left, 3);

    // The box stays outside the group it switches on and off.
    auto* right = new QVBoxLayout;
    custom_ = Named(new QCheckBox(tr("Custom Settings For Selected Volume "), this), 1131);
    right->addWidget(custom_);
    auto* group = Named(new QGroupBox(this), 1133);
    auto* grid = new QGridLayout(group);
    grid->addWidget(Named(new QLabel(tr("Selected Volume :"), group), 1142), 1, 0);
    selectedVolume_ = Named(new QLabel(group), 1143);
    grid->addWidget(selectedVolume_, 1, 1);
    grid->addWidget(Named(new QLabel(tr("Start Sector:"), group), 1147), 2, 0);
    start_ = new SectorUpDown(1146, 1145, group);
    grid->addWidget(start_, 2, 1);
    grid->addWidget(Named(new QLabel(tr("End Sector :"), group), 1148), 3, 0);
    end_ = new SectorUpDown(1149, 1151, group);
    grid->addWidget(end_, 3, 1);
    grid->addWidget(Named(new QLabel(tr("Treat file system as:"), group), 1134), 4, 0);
    treatAs_ = Named(new QComboBox(group), 1152);
    grid->addWidget(treatAs_, 4, 1);
    grid->setRowStretch(5, 1);
    right->addWidget(group, 1);
    top->addLayout(right, 2);
    body->addLayout(top, 1);

    progress_ = Named(new QProgressBar(this), 1254);
    progress_->setRange(0, 1000);
    progress_->setValue(0);
    status_ = Named(new QLabel(this), 1316);
    body->addWidget(progress_);
    body->addWidget(status_);

    stop_ = AddImageButton(1034, tr("S&top"), ArtIcon::Stop, tr("Stop"));
    back_ = AddImageButton(1036, tr("&Back"), ArtIcon::Back, tr("Back"));
    next_ = AddImageButton(1046, tr("&Next"), ArtIcon::Next, tr("Next"));

    reporter_.onRange = [this](std::int64_t lower, std::int64_t upper) {
        progress_->setRange(static_cast<int>(lower), static_cast<int>(upper));
    };
    reporter_.onPosition = [this](std::int64_t pos) { progress_->setValue(static_cast<int>(pos)); };
    reporter_.onStatus = [this](const QString& text) { status_->setText(text); };

    connect(stop_, &QPushButton::clicked, this, &PopulateDriveDlg::OnStop);
    connect(back_, &QPushButton::clicked, this, &WizardPage::GoBack);
    connect(next_, &QPushButton::clicked, this, &PopulateDriveDlg::OnNext);
    connect(filter_, &QPushButton::clicked, this, &PopulateDriveDlg::OnFilterEntries);
    connect(addCustom_, &QPushButton::clicked, this, &PopulateDriveDlg::OnAddCustomVolume);
    // Toggled: the keyboard and assistive tools tick the box too.
    connect(custom_, &QCheckBox::toggled, this, &PopulateDriveDlg::OnCustomSettings);
    connect(list_, &QTableWidget::itemSelectionChanged, this, &PopulateDriveDlg::OnRowChosen);
    connect(list_, &QTableWidget::cellClicked, this, [this](int row, int) { OnRowClicked(row); });

    selectedRecord = nullptr;
    customApplied = false;
    custom_->setEnabled(false);
    addCustom_->setEnabled(false);
    SetCustomGroupEnabled(false);
    for (const FamilyDescriptor* family : TreatAsFamilies())
        treatAs_->addItem(QString::fromStdString(family->treatAsEntry));
    treatAs_->addItem("RAW");
    // If no entry reads "FAT64", this non-editable combo box keeps its first entry selected.
    treatAs_->setCurrentText("FAT64");

    if (TheAppState().sourcePageId == kDriveSelectionId) ReplaceSharedReader();
    // The table walk is synchronous, so its progress is set to the full range once it returns. The
    // signature scan instead returns at once and reports its progress through reporter_.
    if (scanMode == 1) {
        progress_->setRange(0, 1000);
        RunTableWalk();
        progress_->setValue(1000);
    } else {
        StartSignatureScan();
    }
    return true;
}

void PopulateDriveDlg::SetCustomGroupEnabled(bool enabled) {
    // The controls are looked up by id. The checkbox that switches this group on and off is not
    // among them, so it stays usable.
    for (int id : {1133, 1134, 1142, 1143, 1147, 1148}) Control<QWidget>(id)->setEnabled(enabled);
    start_->setEnabled(enabled);
    end_->setEnabled(enabled);
    treatAs_->setEnabled(enabled);
}

void PopulateDriveDlg::InsertRow(int row, const VolumeRecord& record, int volumeIndex) {
    int reference = volumeIndex;
    // In this mode each row keeps its own copy of the record, so later changes to volumes_ do not
    // reach the rows and the row reference indexes rowCopies_.
    if (scanMode == 2) {
        rowCopies_.push_back(record);
        reference = static_cast<int>(rowCopies_.size()) - 1;
    }
    list_->insertRow(row);
    const QString texts[4] = {QString::fromStdString(record.volumeName),
                              QString::fromStdString(record.fileSystem),
                              QString::fromStdString(record.sizeText),
                              QString::number(static_cast<qlonglong>(record.startSector))};
    for (int c = 0; c < 4; ++c) {
        auto* item = new QTableWidgetItem(texts[c]);
        if (c == 0) {
            item->setData(kRecordRole, reference);
            // The kind pointer is stored as an integer, so OnNext can still recover the kind the
            // volume was found to be after "Treat file system as:" has rewritten the record.
            item->setData(kKindRole, QVariant::fromValue(reinterpret_cast<quintptr>(record.kind)));
        }
        list_->setItem(row, c, item);
    }
}

VolumeRecord* PopulateDriveDlg::RecordOfRow(int row) {
    QTableWidgetItem* item = list_->item(row, 0);
    if (!item) return nullptr;
    int reference = item->data(kRecordRole).toInt();
    std::deque<VolumeRecord>& owner = scanMode == 2 ? rowCopies_ : volumes_;
    // A reference outside the container, for example after rowCopies_ was cleared, yields null
    // instead of an invalid element.
    if (reference < 0 || reference >= static_cast<int>(owner.size())) return nullptr;
    return &owner[reference];
}

std::vector<VolumeRecord> PopulateDriveDlg::RowsOf(const VolumeNode& volume) {
    // The parent volume comes first and the volumes nested in it follow, each named by its node
    // path. Callers rely on this order to place nested volumes just below their parent.
    std::vector<VolumeRecord> rows{volume.record};
    rows.back().volumeName = volume.Path();
    for (const VolumeNode* inner : ListedVolumes(volume)) {
        rows.push_back(inner->record);
        rows.back().volumeName = inner->Path();
    }
    return rows;
}

void PopulateDriveDlg::DeleteAllRows() {
    list_->setRowCount(0);
    // The rows' record copies go with them.
    if (scanMode == 2 && !scanRunning_) {
        if (selectedRecord && !rowCopies_.empty()) selectedRecord = nullptr;
        rowCopies_.clear();
    }
}

void PopulateDriveDlg::RunTableWalk() {
    addCustom_->hide();
    builder_ = std::make_unique<VolumeStackBuilder>();
    builder_->partition.gptFormat = gptFormat;
    AppState& state = TheAppState();
    if (state.sourcePageId == kDriveSelectionId) ReplaceSharedReader();
    // With no shared reader the walk stops here, leaving the progress bar and Stop button visible.
    if (!state.reader) {
        ShowMessage(this, tr("information lost ..go back and parse again"));
        return;
    }
    if (!OpenSharedReader(state, devicePath)) {
        ShowMessage(this, tr("file not opened.."));
    } else {
        builder_->partition.reporter = &reporter_;
        DeleteAllRows();
        volumes_.clear();
        int rc = 0;
        std::unique_ptr<VolumeNode> root = builder_->Build(*state.reader, devicePath, "", rc);
        // Each volume, and below it the volumes nested in it.
        for (const VolumeNode* volume : root->Volumes())
            for (const VolumeRecord& row : RowsOf(*volume)) volumes_.push_back(row);
        // Each row is inserted at the top, walking backwards, so table row i shows volumes_[i] and
        // its reference is i.
        for (int i = static_cast<int>(volumes_.size()) - 1; i >= 0; --i)
            InsertRow(0, volumes_[i], i);
        if (!volumes_.empty()) custom_->setEnabled(true);
    }
    filter_->setEnabled(true);
    status_->setText(tr("Finished Scanning."));
    progress_->hide();
    stop_->hide();
    status_->setText(tr("Select volume and click next button..."));
}

void PopulateDriveDlg::StartSignatureScan() {
    addCustom_->setEnabled(false);
    next_->setEnabled(false);
    builder_ = std::make_unique<VolumeStackBuilder>();
    builder_->scan = true;
    Partition& scanner = builder_->partition;
    // A negative customEndSector means no custom range was given, so the scan keeps its default
    // bounds.
    scanner.skipVolumeSize = !doNotSkipVolumeSize;
    if (customEndSector >= 0) {
        scanner.customStartSector = customStartSector;
        scanner.customEndSector = customEndSector;
    }
    AppState& state = TheAppState();
    if (state.sourcePageId == kDriveSelectionId) ReplaceSharedReader();
    scanner.reporter = &reporter_;
    if (!OpenSharedReader(state, devicePath)) {
        next_->setEnabled(true);
        ShowMessage(this, tr("file not opened.."));
        return;
    }
    DeleteAllRows();
    volumes_.clear();
    scanner.totalSectors = state.reader->TotalSectors();
    // A crafted disk can hold a boot record in every sector; the list stops
    // growing at a bound instead of exhausting memory.
    control_.Reset();
    scanner.control = &control_;
    // The counter is shared by the volume callback and the worker lambda, so the worker can tell
    // after Build whether the limit was reached.
    auto found = std::make_shared<std::size_t>(0);
    builder_->onVolume = [this, found](const VolumeNode& volume) {
        // Once the count passes kMaxScanRows, the volume that crossed the limit is dropped and the
        // scan is asked to stop.
        if (++*found > kMaxScanRows) {
            control_.RequestStop();
            return;
        }
        // Newest on top, the volumes nested in it just below it.
        reporter_.Post([this, rows = RowsOf(volume)] {
            for (std::size_t i = 0; i < rows.size(); ++i) {
                volumes_.push_back(rows[i]);
                // Rows go to positions 0, 1, 2 and so on, so the newest volume lands on top with
                // its nested volumes below it. The reference is the index of that record in
                // volumes_.
                InsertRow(static_cast<int>(i), rows[i], static_cast<int>(volumes_.size()) - 1);
            }
        });
    };
    scanner.onFilterButtonEnabled = [this](bool enabled) {
        reporter_.Post([this, enabled] { filter_->setEnabled(enabled); });
    };
    // Back stays disabled until the worker has finished Build, so the user cannot leave while the
    // worker still uses the shared reader.
    back_->setEnabled(false);
    scanRunning_ = true;
    // The worker gets raw pointers, so builder_ and the reader must outlive it.
    // FinishSignatureScan releases builder_ only after joining.
    VolumeStackBuilder* builder = builder_.get();
    ImageSource* reader = state.reader.get();
    // The reader is not shared with anyone while the worker runs: the page's
    // buttons that would start another reader user stay disabled.
    worker_ = std::thread([this, builder, reader, found] {
        int rc = 0;
        builder->Build(*reader, devicePath, "", rc);
        reporter_.Post([this] {
            back_->setEnabled(true);
            status_->setText(tr("Scanned Partitions"));
        });
        // This runs on the worker after Build, so the count can no longer change.
        if (*found > kMaxScanRows)
            reporter_.MessageBox(tr("Too many volumes found; the scan stopped after %1.")
                                     .arg(kMaxScanRows)
                                     .toStdString());
        reporter_.MessageBox(tr("populated partitions....").toStdString());
        // Posted last, so its join on the GUI thread only waits for the worker to return.
        reporter_.Post([this] { FinishSignatureScan(); });
    });
}

void PopulateDriveDlg::FinishSignatureScan() {
    if (worker_.joinable()) worker_.join();
    scanRunning_ = false;
    status_->setText(tr("Finished Scanning."));
    // The builder is released only after the join, because the worker used it through a raw
    // pointer.
    builder_.reset();
    if (!volumes_.empty()) custom_->setEnabled(true);
    addCustom_->setEnabled(true);
    progress_->hide();
    stop_->hide();
    next_->setEnabled(true);
    status_->setText(tr("Select volume and click next button..."));
    SaveScreenshot(this, "page134-PopulateDriveDlg-scanned");
}

void PopulateDriveDlg::StopWorker() {
    // Nothing the worker posts reaches the page any more, and a box it waits on
    // is released; then it is waited for, so it never outlives the page.
    reporter_.Close();
    // The stop request ends a Build that is still running, so the join does not wait for a full
    // scan.
    control_.RequestStop();
    if (worker_.joinable()) worker_.join();
    scanRunning_ = false;
}

void PopulateDriveDlg::CleanUp() {
    StopWorker();
    rowCopies_.clear();
    selectedRecord = nullptr;
}

void PopulateDriveDlg::ExitCommand() {
    CleanUp();
    EndProcess(0);
}

void PopulateDriveDlg::OnStop() {
    // This only asks the scan to stop. The worker then finishes Build and posts
    // FinishSignatureScan as usual.
    control_.RequestStop();
    back_->setEnabled(true);
}

void PopulateDriveDlg::OnRowChosen() {
    QList<QTableWidgetItem*> chosen = list_->selectedItems();
    if (chosen.isEmpty()) return;
    int row = chosen.first()->row();
    std::int64_t sizeMiB = LeadingNumber(list_->item(row, 2)->text());
    std::int64_t startSector = LeadingNumber(list_->item(row, 3)->text());
    selectedVolume_->setText(list_->item(row, 0)->text());
    start_->SetValue(startSector);
    // The size column is read as MiB and converted at 2048 sectors per MiB. For example, start
    // 2048 and 100 MB give an end of 2048 + 204800 - 1 = 206847. A size that reads as 0 or less
    // sets the end to 0.
    end_->SetValue(sizeMiB > 0 ? startSector + sizeMiB * 2048 - 1 : 0);
}

void PopulateDriveDlg::OnRowClicked(int row) {
    QTableWidgetItem* item = list_->item(row, 1);
    if (!item) return;
    for (int i = 0; i < treatAs_->count(); ++i) {
        // The first entry that begins with the row's file-system text wins, compared
        // case-insensitively. An empty text matches the first entry, and with no match the
        // selection is left as it was.
        if (treatAs_->itemText(i).startsWith(item->text(), Qt::CaseInsensitive)) {
            treatAs_->setCurrentIndex(i);
            return;
        }
    }
}

void PopulateDriveDlg::OnCustomSettings() {
    SetCustomGroupEnabled(custom_->isChecked());
}

void PopulateDriveDlg::OnAddCustomVolume() {
    VolumeRecord record;
    // The custom volume is named by its index in volumes_, which is the reference given to
    // InsertRow below.
    record.volumeName = std::to_string(volumes_.size());
    record.fileSystem = "CUSTOM ";
    record.sizeText = "0";
    record.sizeBytes = 0;
    record.startSector = 0;
    volumes_.push_back(record);
    custom_->setEnabled(true);
    custom_->setChecked(true);
    SetCustomGroupEnabled(true);
    // In scanMode 2 the newest rows sit on top, so the custom row goes on top; in other modes it
    // is appended at the bottom.
    int row = scanMode == 2 ? 0 : list_->rowCount();
    InsertRow(row, record, static_cast<int>(volumes_.size()) - 1);
    list_->setCurrentCell(row, 0);
    list_->selectRow(row);
    start_->SetText("0");
    end_->SetText("0");
}

void PopulateDriveDlg::OnFilterEntries() {
    DeleteAllRows();
    for (std::size_t i = 1; i < volumes_.size(); ++i) {
        // Only a volume whose start sector is exactly one past the previous entry's is kept. For
        // start sectors 63, 64 and 100, only entry 1 (64) remains. The first entry is never shown.
        if (volumes_[i].startSector != volumes_[i - 1].startSector + 1) continue;
        VolumeRecord& record = volumes_[i];
        // The name is changed in volumes_ itself, so it stays changed after the filter.
        record.volumeName = std::to_string(i);
        InsertRow(0, record, static_cast<int>(i));
    }
}

void PopulateDriveDlg::OnNext() {
    QList<QTableWidgetItem*> chosen = list_->selectedItems();
    if (chosen.isEmpty()) {
        ShowMessage(this, tr("please select a valid volume."));
        return;
    }
    int row = chosen.first()->row();
    const bool customOn = custom_->isChecked();
    VolumeRecord* chosenRecord = RecordOfRow(row);
    // Unless custom settings are on, a volume that holds volumes of its own cannot be opened; one
    // of the volumes nested in it has to be chosen.
    if (!customOn && chosenRecord && chosenRecord->kind &&
        chosenRecord->kind->role == LayerRole::VolumeSystem) {
        ShowMessage(this, tr("Volume %1 holds volumes of its own; choose one of them.")
                              .arg(list_->item(row, 0)->text()));
        return;
    }
    if (!customOn && chosenRecord && !chosenRecord->needs.empty()) {
        ShowMessage(this, tr("Volume %1 is encrypted (%2): it needs %3 before it can be read.")
                              .arg(list_->item(row, 0)->text(), list_->item(row, 1)->text(),
                                   QString::fromStdString(chosenRecord->needs)));
        return;
    }
    // The family of the volume as listed: the kind it was found to be, else
    // the label the row shows.
    VolumeRecord listedVolume;
    listedVolume.fileSystem = list_->item(row, 1)->text().toStdString();
    // The kind is read back from the integer stored by InsertRow. Together with the row's
    // file-system text, it picks the family.
    listedVolume.kind =
        reinterpret_cast<const VolumeKind*>(list_->item(row, 0)->data(kKindRole).value<quintptr>());
    const FamilyDescriptor* listed = FamilyForVolume(listedVolume);
    if (!customOn && !(listed && listed->opensFromVolumeList)) {
        ShowMessage(this, tr("Software does not support selected file system."));
        return;
    }
    selectedRecord = chosenRecord;
    if (!selectedRecord) return;
    VolumeRecord& record = *selectedRecord;
    // A previous Next wrote custom values into this record. With custom settings now off, the
    // record is rebuilt from the row's texts, and "MB" is stripped from the size before
    // VolumeSizeMiB reads it.
    if (!customOn && customApplied) {
        record.volumeName = list_->item(row, 0)->text().toStdString();
        record.fileSystem = listedVolume.fileSystem;
        record.kind = listedVolume.kind;
        record.sizeText = list_->item(row, 2)->text().remove("MB").trimmed().toStdString();
        record.sizeBytes = MiBToBytes(VolumeSizeMiB(record)).value_or(0);
        record.startSector = LeadingNumber(list_->item(row, 3)->text());
    }
    const QString entry = treatAs_->currentText();
    if (customOn) {
        customApplied = true;
        std::int64_t startSector = start_->Value();
        std::int64_t endSector = end_->Value();
        record.startSector = startSector;
        // The size is truncated to whole MiB at 2048 sectors each. For example, start 2048 and end
        // 206847 give 204800 sectors, which is 100. An end at or before the start gives 0.
        record.sizeText = endSector > startSector
                              ? std::to_string((endSector - startSector + 1) / 2048)
                              : std::string("0");
        record.sizeBytes =
            endSector > startSector ? SectorsToBytes(endSector - startSector + 1).value_or(0) : 0;
        QString label = TreatAsLabel(entry);
        if (!label.isEmpty()) TreatVolumeAs(record, label.toStdString());
    }
    // RAW goes to raw recovery whatever the record's file system is, so the "unknown" check below
    // applies only to other entries.
    if (customOn && entry.compare("RAW", Qt::CaseInsensitive) == 0) {
        customApplied = true;
        TreatVolumeAs(record, "RAW");
        auto* page = new RawRecoveryDialog(this);
        page->previousPageId = kVolumeListId;
        if (ShowNext(page)) nextPage_ = page;
    } else if (QString::fromStdString(record.fileSystem).compare("unknown", Qt::CaseInsensitive) ==
               0) {
        ShowMessage(this, tr("can not parse unknown volume"));
    } else {
        auto* page = new ParceModeNtfsDlg(this);
        page->previousPageId = kVolumeListId;
        if (ShowNext(page)) nextPage_ = page;
    }
    // During a scan the worker still uses builder_, so it is kept until FinishSignatureScan
    // releases it.
    if (!scanRunning_) builder_.reset();
}

}  // namespace tarnwick
