/*
 * Drives the raw recovery page through two worker runs that share one thread member, one stop gate
 * and one reporter. OnParse loads the signature definitions, fits the chosen volume to the shared
 * reader and starts the carving worker, which posts FinishScan back to the page when Run returns.
 * OnSave later starts a second worker that writes the ticked finds and posts FinishSave. Each
 * Finish joins the worker before it re-enables the buttons, and StopWorker closes the reporter
 * before it asks for a stop and joins, so no posted work reaches a page that is gone.
 */
#include "app/RawRecoveryDialog.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <climits>

#include "app/CPellicorApp.h"
#include "app/CarveResultTree.h"
#include "app/ChooseFile.h"
#include "app/ChooseFolder.h"
#include "app/PopulateDriveDlg.h"
#include "app/RawSettingDlg.h"
#include "app/UiHooks.h"
#include "controls/qt/CheckTreeView.h"
#include "core/Text.h"

namespace tarnwick {
namespace {

// Beside the program (a build), else in its installed data folder.
QString DefaultSignatureFile() {
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath("FileSetting.txt");
    if (QFileInfo::exists(beside)) return beside;
    const QString installed = InstalledDataFile("FileSetting.txt");
    return installed.isEmpty() ? beside : installed;
}

// Item data role under which each file-list row keeps the tree item it was made from.
constexpr int kLeafRole = Qt::UserRole;

}  // namespace

RawRecoveryDialog::RawRecoveryDialog(QWidget* parent)
    : WizardPage(kRawRecoveryId, parent),
      defaultSignaturePath(DefaultSignatureFile()),
      reporter_(this) {}

RawRecoveryDialog::~RawRecoveryDialog() {
    // Joins any carving or saving worker still running, since that worker uses this page and its
    // reporter.
    StopWorker();
}

bool RawRecoveryDialog::OnInitDialog(QVBoxLayout* body) {
    auto* group = new QGroupBox(
        tr("Click Parse button to add default file settings or create your own file to process raw "
           "recovery."),
        this);
    auto* grid = new QGridLayout(group);
    path_ = Named(new QLineEdit(group), 1304);
    choose_ = Named(new QPushButton(tr("..."), group), 1237);
    parse_ = Named(new QPushButton(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                                   tr("&Parse"), group),
                   1238);
    parse_->setToolTip(tr("Parse"));
    loadDefault_ = Named(new QCheckBox(tr("Load Default Items"), group), 1255);
    setting_ = Named(new QPushButton(style()->standardIcon(QStyle::SP_FileDialogDetailedView),
                                     tr("Se&tting"), group),
                     1282);
    setting_->setToolTip(tr("Setting"));
    grid->addWidget(path_, 0, 0);
    grid->addWidget(choose_, 0, 1);
    grid->addWidget(parse_, 0, 2);
    grid->addWidget(loadDefault_, 1, 0);
    grid->addWidget(setting_, 1, 2);
    grid->addWidget(new QLabel(tr("[Add new signatures in \n new/existing file]"), group), 1, 3);
    grid->setColumnStretch(0, 1);
    body->addWidget(group);

    auto* results = new QHBoxLayout;
    treeView_ = Named(new CheckTreeView(tree_, this), 1251);
    // The view asks for icons by index; qtIcons_ wraps the same icons_ object that the results
    // tree is later built with.
    treeView_->SetIconSource([this](int index) { return qtIcons_.Icon(index); });
    connect(treeView_, &CheckTreeView::ItemChosen, this,
            [this](TreeItem item) { OnTreeLabelClick(item); });
    files_ = Named(new QTreeWidget(this), 1281);
    files_->setColumnCount(1);
    files_->setHeaderLabels({tr("File(s) List")});
    files_->setColumnWidth(0, 300);
    files_->setRootIsDecorated(false);
    files_->setSelectionBehavior(QAbstractItemView::SelectRows);
    files_->setAlternatingRowColors(true);
    files_->header()->setDefaultAlignment(Qt::AlignLeft);
    results->addWidget(treeView_, 1);
    results->addWidget(files_, 1);
    body->addLayout(results, 1);

    progress_ = Named(new QProgressBar(this), 1027);
    status_ = Named(new QLabel(this), 1033);
    body->addWidget(progress_);
    body->addWidget(status_);

    // The output folder's chooser and edit are kept but not shown.
    auto* browse = Named(new QPushButton(tr("Browse"), this), 1239);
    browse->hide();
    outputEdit_ = Named(new QLineEdit(this), 1240);
    outputEdit_->hide();

    AddWorkerButtons(1060, 1250, 1248, control_, status_, progress_);
    back_ = AddImageButton(1229, tr("&Back"), ArtIcon::Back, tr("Back"));
    save_ = AddImageButton(1252, tr("&Save"), ArtIcon::Next, tr("Save"));
    save_->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));

    connect(choose_, &QPushButton::clicked, this, &RawRecoveryDialog::OnChooseFile);
    connect(parse_, &QPushButton::clicked, this, &RawRecoveryDialog::OnParse);
    connect(setting_, &QPushButton::clicked, this, &RawRecoveryDialog::OnSetting);
    connect(back_, &QPushButton::clicked, this, &WizardPage::GoBack);
    connect(save_, &QPushButton::clicked, this, &RawRecoveryDialog::OnSave);
    // Label clicks reach OnTreeLabelClick both through the view's signal and through the tree's
    // own callback.
    tree_.OnLabelClick([this](int, TreeItem item) { OnTreeLabelClick(item); });

    // A range of chunks beyond what the bar holds is shown scaled down.
    reporter_.onRange = [this](std::int64_t lower, std::int64_t upper) {
        // Worked example: for upper = 5,000,000,000, the scale is 5,000,000,000 / 2,147,483,647 +
        // 1 = 3 and the bar runs to 1,666,666,666; any range within int keeps the scale at 1.
        // Positions use whichever scale the last range set.
        progressScale_ = upper > INT_MAX ? upper / INT_MAX + 1 : 1;
        progress_->setRange(static_cast<int>(lower / progressScale_),
                            static_cast<int>(upper / progressScale_));
    };
    reporter_.onPosition = [this](std::int64_t pos) {
        progress_->setValue(static_cast<int>(pos / progressScale_));
    };
    reporter_.onStatus = [this](const QString& text) { status_->setText(text); };

    // When the parent widget is the volume list page and a row was chosen there, that record is
    // copied into volume; otherwise volume keeps its default.
    if (auto* list = qobject_cast<PopulateDriveDlg*>(parentWidget()))
        if (list->selectedRecord) volume = *list->selectedRecord;

    tree_.Initialise();
    tree_.SetCheckBoxes(true);
    tree_.SetSmartCheck(true);
    tree_.SetReadOnly(false);
    tree_.SetUseImages(true);
    tree_.SetToolTips(false);
    treeView_->Refresh();
    path_->setText(defaultSignaturePath);
    loadDefault_->setChecked(true);
    ShowWorkerControls(false);
    status_->setText(tr("Please select parse button to scan the default file."));
    return true;
}

// Back and the signature-file controls are locked together while a scan owns the job; Parse is not
// among them.
void RawRecoveryDialog::SetFileChoiceEnabled(bool enabled) {
    for (QWidget* widget : {static_cast<QWidget*>(back_), static_cast<QWidget*>(choose_),
                            static_cast<QWidget*>(path_), static_cast<QWidget*>(setting_)})
        widget->setEnabled(enabled);
}

void RawRecoveryDialog::OnChooseFile() {
    path_->setText(ChooseFile(this, FileChoice::Open));
}

void RawRecoveryDialog::OnParse() {
    // One scan per page: to scan again the user goes Back and opens it anew.
    if (scanStarted_) {
        ShowMessage(this, tr("enter the info file first.."));
        return;
    }
    ShowWorkerControls(true);
    auto job = std::make_unique<CarveJob>();
    CarveSettings settings;
    settings.defaultSignatures = defaultSignaturePath.toStdString();
    settings.loadDefault = loadDefault_->isChecked();
    settings.userSignatures = path_->text().toStdString();
    // A failed load leaves job_ untouched and re-enables Back; on this thread the reporter passed
    // in runs its messages at once.
    if (!job->LoadDefinitions(settings, reporter_)) {
        back_->setEnabled(true);
        status_->setText(tr("Processing done"));
        ShowWorkerControls(false);
        return;
    }
    if (!job->HasDefinitions()) {
        ShowMessage(this, tr("enter the info file first.."));
        ShowWorkerControls(false);
        status_->setText(tr("Processing done"));
        return;
    }
    // job_ is set only after both checks pass, so a rejected Parse replaces nothing.
    job_ = std::move(job);
    SetFileChoiceEnabled(false);

    AppState& state = TheAppState();
    // If no reader is open yet, ReplaceSharedReader is called, since the volume view below reads
    // through it.
    if (!state.reader) ReplaceSharedReader();
    // From a whole disk the volume starts at its first sector; a volume opened
    // through its own device starts at the device's first byte.
    VolumeRecord placed = volume;
    if (state.sourcePageId != kDriveSelectionId) placed.startSector = 0;
    VolumeView scanVolume = ViewOfVolume(state.reader.get(), placed);
    // The view is cut to the size RawVolumeBytes works out from the record and the view; when
    // SetVolume rejects the result, the page shows the zero-size message and re-enables file
    // choice.
    scanVolume = scanVolume.Slice(0, RawVolumeBytes(volume, scanVolume));
    if (!job_->SetVolume(scanVolume)) {
        SetFileChoiceEnabled(true);
        ShowMessage(this, tr("zero size volume.."));
        ShowWorkerControls(false);
        status_->setText(tr("Processing done"));
        return;
    }

    // The finds go into the tree on the worker; the categories and their
    // counts show in the list beside it while the scan runs.
    results_ = std::make_unique<CarveResultTree>(tree_, icons_);
    liveRows_.clear();
    // Both callbacks run on the worker; they copy the text and post, so liveRows_ and files_ are
    // only touched on the page's thread. Category indexes match positions in liveRows_ because
    // rows are appended in the order the categories are added; an index beyond the list is
    // skipped.
    results_->onCategoryAdded = [this](std::size_t, const std::string& text) {
        QString shown = QString::fromStdString(text);
        reporter_.Post(
            [this, shown] { liveRows_.push_back(new QTreeWidgetItem(files_, {shown})); });
    };
    results_->onCategoryText = [this](std::size_t category, const std::string& text) {
        QString shown = QString::fromStdString(text);
        reporter_.Post([this, category, shown] {
            if (category < liveRows_.size()) liveRows_[category]->setText(0, shown);
        });
    };
    // The list is emptied before the worker starts, so the live rows are the only rows in it.
    files_->clear();
    // The worker owns the tree until the scan ends; the view does not read it.
    treeView_->SetFrozen(true);
    save_->setEnabled(false);
    // scanStarted_ is never reset, and that flag is what refuses a second Parse on this page.
    scanStarted_ = true;
    working_ = true;
    status_->setText(tr("Processing....."));
    // The worker gets raw pointers; job_ and results_ are assigned only in OnParse, which a second
    // call refuses, and StopWorker joins before the page goes.
    CarveJob* run = job_.get();
    CarveResultTree* results = results_.get();
    worker_ = std::thread([this, run, results] {
        run->Run(&reporter_, results, &control_);
        // The box blocks the worker until it is dismissed, and FinishScan is posted only after
        // that, so FinishScan's join never waits on a worker held by a box.
        if (run->FindLimitReached())
            reporter_.MessageBox(tr("Too many files found; the scan stopped after %1.")
                                     .arg(run->Engine().findLimit)
                                     .toStdString());
        reporter_.Post([this] { FinishScan(); });
    });
}

void RawRecoveryDialog::FinishScan() {
    // The join returns promptly, because posting this call was the worker's last step.
    if (worker_.joinable()) worker_.join();
    working_ = false;
    // The live list of categories gives way to the tree itself.
    liveRows_.clear();
    files_->clear();
    // A Stop during the scan leaves the gate's stop request set; OnSave clears it with Reset
    // before saving.
    const bool stopped = control_.StopRequested();
    treeView_->SetFrozen(false);
    back_->setEnabled(true);
    setting_->setEnabled(true);
    save_->setEnabled(true);
    if (stopped) {
        // An honest summary: the finds up to the stop are all there is.
        std::int64_t finds = 0;
        // Counts are summed over the categories, e.g. 3 in one and 4 in another give 7, which
        // fills the plural %n form of the text.
        for (const auto& [category, count] : job_->Engine().CategoryCounts()) finds += count;
        status_->setText(tr("Processing stopped by the user: %n file(s) found before the stop.",
                            nullptr, static_cast<int>(finds)));
    } else {
        status_->setText(tr("Processing done"));
    }
    ShowWorkerControls(false);
    SaveScreenshot(this, "page151-RawRecoveryDialog-results");
}

QString RawRecoveryDialog::StopStatus() const {
    return tr("Stop button pressed.Please wait for the process to stop");
}

void RawRecoveryDialog::OnTreeLabelClick(TreeItem item) {
    files_->clear();
    // The list is rebuilt from scratch on each click; each row keeps its leaf under kLeafRole.
    for (TreeItem leaf : FileLeaves(tree_, item, icons_.GetFolderIconIndex())) {
        auto* row = new QTreeWidgetItem(files_, {QString::fromStdString(tree_.GetItemText(leaf))});
        row->setData(0, kLeafRole, QVariant::fromValue<qulonglong>(leaf));
    }
}

void RawRecoveryDialog::OnSetting() {
    // exec blocks until the settings dialog closes.
    RawSettingDlg settings(this);
    settings.exec();
}

void RawRecoveryDialog::OnSave() {
    // Refused while either worker runs, since both use worker_.
    if (working_) return;
    std::vector<std::size_t> items;
    // results_ exists only once a Parse got as far as starting the scan; before that the list
    // stays empty and the user is asked to tick items.
    if (results_) items = results_->TickedItems();
    if (items.empty()) {
        ShowMessage(this, tr("Please Select item from tree to save"));
        return;
    }
    const QString folder = ChooseFolder(this, tr("Please choose a folder."));
    if (folder.isEmpty()) return;
    outputFolder_ = folder;
    outputEdit_->setText(folder);
    // The finds are offsets in the volume as the scan read it.
    if (!job_->Volume().HasSource()) return;

    working_ = true;
    // Clears the gate, so a stop left over from the scan does not carry into the save.
    control_.Reset();
    for (QPushButton* button : {back_, save_, parse_, setting_}) button->setEnabled(false);
    ShowWorkerControls(true);
    status_->setText(tr("Saving....."));
    const CarveJob* run = job_.get();
    const std::string target = folder.toStdString();
    worker_ = std::thread([this, run, items, target] {
        // The summary's counts go into one message, e.g. 5 saved and 2 failed give "5 file(s)
        // saved to <folder>. 2 could not be written."
        CarveSaveSummary summary = run->Save(items, target, reporter_, &control_);
        std::string message = Format("%lld file(s) saved to %s.",
                                     static_cast<long long>(summary.saved), target.c_str());
        if (summary.failed > 0)
            message +=
                Format(" %lld could not be written.", static_cast<long long>(summary.failed));
        reporter_.MessageBox(message);
        // Posted only after the box is dismissed, so FinishSave's join does not wait on a blocked
        // worker.
        reporter_.Post([this] { FinishSave(); });
    });
}

void RawRecoveryDialog::FinishSave() {
    if (worker_.joinable()) worker_.join();
    working_ = false;
    for (QPushButton* button : {back_, save_, parse_, setting_}) button->setEnabled(true);
    ShowWorkerControls(false);
}

void RawRecoveryDialog::StopWorker() {
    // Nothing the worker posts reaches the page any more and no box holds it;
    // then it is waited for, so it never outlives the page.
    reporter_.Close();
    control_.RequestStop();
    if (worker_.joinable()) worker_.join();
    working_ = false;
}

void RawRecoveryDialog::CleanUp() {
    // Stops and joins any worker the same way the destructor does.
    StopWorker();
}

}  // namespace tarnwick
