#include "app/VolumeScanDlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>
#include <climits>

#include "app/AdvancedChoiceSource.h"
#include "app/CPellicorApp.h"
#include "app/LaterPages.h"
#include "app/ParceModeNtfsDlg.h"
#include "app/UiHooks.h"
#include "controls/qt/CheckListView.h"
#include "controls/qt/CheckTreeView.h"
#include "fs/FamilyRegistry.h"

namespace tarnwick {
namespace {

const bool registered = [] {
    RegisterPageFactory(kScanPageId, [](QWidget* parent) { return new VolumeScanDlg(parent); });
    return true;
}();

struct ListColumn {
    const char* heading;
    int width;
};
constexpr ListColumn kColumns[] = {{"File(s) List", 80}, {"Creation Time", 90},
                                   {"Access Time", 90},  {"Modification Time", 90},
                                   {"Size", 80},         {"Attribute", 70}};

}  // namespace

VolumeScanDlg::VolumeScanDlg(QWidget* parent) : WizardPage(kScanPageId, parent), reporter_(this) {
    (void)registered;
}

VolumeScanDlg::~VolumeScanDlg() {
    StopWorker();
    // The views refer to the models, which are members and go first.
    CheckTreeView* treeView = treeView_;
    treeViewport_ = nullptr;
    treeView_ = nullptr;
    delete treeView;
    CheckListView* listView = listView_;
    listView_ = nullptr;
    delete listView;
}

FileSystemScanner* VolumeScanDlg::Scanner() const {
    return treeReady_ && session_ ? session_->Scanner() : nullptr;
}

void VolumeScanDlg::BuildControls(QVBoxLayout* body) {
    auto* top = new QHBoxLayout;
    top->addWidget(Named(new QLabel("Volume Data:", this), 1056));
    volumeData_ = Named(new QLineEdit(this), 1322);
    volumeData_->setReadOnly(true);
    top->addWidget(volumeData_, 2);
    searchEdit_ = Named(new QLineEdit(this), 1319);
    top->addWidget(searchEdit_, 2);
    search_ = Named(
        new QPushButton(style()->standardIcon(QStyle::SP_FileDialogContentsView), "Search", this),
        1318);
    search_->setToolTip("Search");
    top->addWidget(search_);
    body->addLayout(top);
    auto* hint = new QLabel("* Use \"|\" to find multiple file type ", this);
    hint->setObjectName("searchHint");
    hint->setAlignment(Qt::AlignRight);
    body->addWidget(hint);

    auto* views = new QSplitter(Qt::Horizontal, this);
    treeView_ = Named(new CheckTreeView(tree_, views), 1042);
    listView_ = Named(new CheckListView(list_, views), 1268);
    treeViewport_ = treeView_->viewport();
    views->addWidget(treeView_);
    views->addWidget(listView_);
    views->setStretchFactor(0, 2);
    views->setStretchFactor(1, 3);
    body->addWidget(views, 1);

    progress_ = Named(new QProgressBar(this), 1055);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    body->addWidget(progress_);
    auto* lines = new QHBoxLayout;
    status_ = Named(new QLabel(this), 1033);
    sizeLine_ = Named(new QLabel(this), 1325);
    lines->addWidget(status_, 3);
    lines->addWidget(sizeLine_, 1);
    body->addLayout(lines);

    // The advanced picks, kept out of sight: the advanced worker reads them.
    auto* advanced = Named(new QGroupBox("ADVANCED INPUT :", this), 1070);
    auto* grid = new QGridLayout(advanced);
    grid->addWidget(Named(new QLabel("TFS :", advanced), 1062), 0, 0);
    candidates_ = Named(new QComboBox(advanced), 1063);
    grid->addWidget(candidates_, 0, 1);
    grid->addWidget(Named(new QLabel("Sector Per Cluster :", advanced), 1068), 1, 0);
    clusters_ = Named(new QComboBox(advanced), 1069);
    grid->addWidget(clusters_, 1, 1);
    grid->addWidget(Named(new QLabel("Heap Offset :", advanced), 1076), 2, 0);
    heaps_ = Named(new QComboBox(advanced), 1077);
    grid->addWidget(heaps_, 2, 1);
    body->addWidget(advanced);
    saveFolderEdit_ = Named(new QLineEdit(this), 1107);
    body->addWidget(saveFolderEdit_);

    pause_ = AddImageButton(1060, "Pause", ArtIcon::Pause, "Pause");
    resume_ = AddImageButton(1061, "Resume", ArtIcon::Resume, "Resume");
    stop_ = AddImageButton(1059, "Stop", ArtIcon::Stop, "Stop");
    back_ = AddImageButton(1057, "Back", ArtIcon::Back, "Back");
    save_ = AddImageButton(1269, "Save", ArtIcon::Next, "Save");
    save_->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));

    connect(pause_, &QPushButton::clicked, this, &VolumeScanDlg::OnPause);
    connect(resume_, &QPushButton::clicked, this, &VolumeScanDlg::OnResume);
    connect(stop_, &QPushButton::clicked, this, &VolumeScanDlg::OnStop);
    connect(back_, &QPushButton::clicked, this, &WizardPage::GoBack);
    connect(save_, &QPushButton::clicked, this, &VolumeScanDlg::OnSave);
    connect(search_, &QPushButton::clicked, this, &VolumeScanDlg::OnSearch);
}

bool VolumeScanDlg::OnInitDialog(QVBoxLayout* body) {
    BuildControls(body);
    scanRunning = true;

    tree_.Initialise();
    tree_.SetCheckBoxes(true);
    tree_.SetSmartCheck(true);
    tree_.SetReadOnly(false);
    tree_.SetUseImages(true);
    tree_.SetToolTips(false);
    tree_.OnLabelClick([this](int, TreeItem item) { OnLabelClick(item); });
    tree_.OnItemExpanded(
        [this](const CheckTreeNotify& notify, bool) { OnItemExpanded(notify.item); });
    list_.OnRowClick([this](int row, bool onBox, bool tick) { OnListClick(row, onBox, tick); });

    saveFolderEdit_->hide();
    back_->setEnabled(false);

    folderIconIndex = icons_.GetFolderIconIndex();
    treeView_->SetIconSource([this](int index) { return qtIcons_.Icon(index); });
    treePalette_ = treeView_->palette();

    for (int c = 0; c < 6; ++c) list_.InsertColumn(c, kColumns[c].heading, kColumns[c].width);
    list_.InitCheckHeader();
    listView_->Refresh();

    reporter_.onRange = [this](std::int64_t lower, std::int64_t upper) {
        // A bar counts in int; very large ranges are shown scaled down.
        progressScale_ = upper > INT_MAX ? upper / INT_MAX + 1 : 1;
        progress_->setRange(static_cast<int>(lower / progressScale_),
                            static_cast<int>(upper / progressScale_));
    };
    reporter_.onPosition = [this](std::int64_t pos) {
        progress_->setValue(static_cast<int>(pos / progressScale_));
    };
    reporter_.onStatus = [this](const QString& text) { status_->setText(text); };

    // Opened from the advanced options page: its picks, and the recovery mode
    // page behind it holds the volume.
    QWidget* modeSource = parentWidget();
    if (dynamic_cast<AdvancedChoiceSource*>(parentWidget())) {
        recoveryMode = 2;
        CopyAdvancedLists(parentWidget());
        modeSource = parentWidget()->parentWidget();
    }
    if (auto* modePage = qobject_cast<ParceModeNtfsDlg*>(modeSource)) {
        volume = modePage->volume;
        recoveryMode = modePage->recoveryMode;
    }
    volumeData_->setText(volume.rootPath.empty() ? QString()
                                                 : QString::fromStdString(volume.volumeName));
    Control<QWidget>(1070)->hide();
    StartScan();
    return true;
}

void VolumeScanDlg::CopyAdvancedLists(QWidget* advancedPage) {
    const std::pair<int, QComboBox*> lists[] = {
        {1063, candidates_}, {1069, clusters_}, {1077, heaps_}};
    for (const auto& [id, copy] : lists) {
        auto* source = advancedPage->findChild<QComboBox*>(ControlName(id));
        if (!source) continue;
        for (int i = 0; i < source->count(); ++i) copy->addItem(source->itemText(i));
        copy->setCurrentIndex(source->currentIndex());
    }
}

void VolumeScanDlg::StartScan() {
    AppState& state = TheAppState();
    family_ = FamilyForLabel(volume.fileSystem);
    emptyListOnExpand_ = !family_ || family_->emptyListOnExpand;
    ImageSource* reader = state.reader.get();
    parserCreated_ = family_ && (!family_->needsSharedReader || reader);
    // A volume picked directly is read through its own device path.
    if (parserCreated_ && reader && state.volumeLetterChosen) reader->Open(volume.volumeName);

    ScanTarget target = ScanTargetFor(reader, volume, state.driveFormatted);
    if (recoveryMode == 2)
        if (auto* source = dynamic_cast<AdvancedChoiceSource*>(parentWidget()))
            target.advanced = source->Choice();

    ScanContext context;
    context.reporter = &reporter_;
    context.control = &control_;
    context.tree = &tree_;
    context.icons = &icons_;
    context.rootName = state.rootName;
    session_ = std::make_unique<ScanSession>(context);

    // The worker fills the tree; the view does not read it until the end.
    treeView_->SetFrozen(true);
    treeReady_ = false;
    const RecoveryMode mode = static_cast<RecoveryMode>(recoveryMode);
    StartWorker(Work::Scan, [this, target, mode] { outcome_ = session_->Run(target, mode); });
}

void VolumeScanDlg::StartWorker(Work kind, std::function<void()> body) {
    control_.Reset();
    work_ = kind;
    workerStarted_ = true;
    worker_ = std::thread([this, body = std::move(body)] {
        body();
        reporter_.Post([this] { WorkerEnded(); });
    });
}

void VolumeScanDlg::WorkerEnded() {
    if (worker_.joinable()) worker_.join();
    Work finished = work_;
    work_ = Work::None;
    switch (finished) {
        case Work::Scan:
            ScanEnded();
            break;
        case Work::Search:
            SearchEnded();
            break;
        case Work::Save:
            SaveEnded();
            break;
        case Work::None:
            break;
    }
}

void VolumeScanDlg::ScanEnded() {
    treeReady_ = true;
    treeView_->SetFrozen(false);
    switch (outcome_) {
        case ScanOutcome::Done:
            ShowWorkerControls(false);
            scanRunning = false;
            break;
        case ScanOutcome::WorkerFailed:
            // HFS+ ends every run alike, with its own status.
            if (family_ && family_->failureEndsWorker) ShowWorkerControls(false);
            scanRunning = false;
            break;
        case ScanOutcome::NotValidDrive:
        case ScanOutcome::NoWorker:
            break;
        case ScanOutcome::NoReader:
            // Nothing can be read; only closing the program helps.
            return;
    }
    back_->setEnabled(true);
    if (outcome_ == ScanOutcome::Done) SaveScreenshot(this, "page139-VolumeScanDlg-results");
}

void VolumeScanDlg::ShowWorkerControls(bool shown) {
    for (QWidget* widget : {static_cast<QWidget*>(progress_), static_cast<QWidget*>(pause_),
                            static_cast<QWidget*>(resume_), static_cast<QWidget*>(stop_)})
        widget->setVisible(shown);
}

void VolumeScanDlg::StopWorker() {
    // Nothing the worker reports reaches the page any more and a box it waits
    // on is released; a paused worker wakes to the stop; then it is waited for.
    reporter_.Close();
    control_.RequestStop();
    if (worker_.joinable()) worker_.join();
}

void VolumeScanDlg::CleanUp() {
    StopWorker();
}

void VolumeScanDlg::ExitCommand() {
    if (parserCreated_) {
        control_.RequestStop();
        status_->setText("All thread Stopped");
    }
    if (recoveryMode != 2) recoveryMode = -1;
    CleanUp();
    hide();
    EndProcess(0);
}

void VolumeScanDlg::OnPause() {
    if (!workerStarted_) return;
    control_.Pause();
    status_->setText("Pause button pressed");
}

void VolumeScanDlg::OnResume() {
    if (!workerStarted_) return;
    control_.Resume();
    status_->setText("Resume button pressed");
}

void VolumeScanDlg::OnStop() {
    if (!parserCreated_) return;
    control_.RequestStop();
    stopPressed = true;
    status_->setText("stop button pressed.Please wait for the process to be stopped.");
}

bool VolumeScanDlg::eventFilter(QObject* watched, QEvent* event) {
    // The page's double-click handling runs before the view opens or closes
    // the item, as the tree's own default handling follows the page's.
    if (treeViewport_ && watched == treeViewport_ && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        TreeItem item = kNoItem;
        treeView_->HitTest(static_cast<QMouseEvent*>(event)->position().toPoint(), &item);
        if (item != kNoItem) OnTreeDoubleClick(tree_.GetSelectedItem());
    }
    return WizardPage::eventFilter(watched, event);
}

}  // namespace tarnwick
