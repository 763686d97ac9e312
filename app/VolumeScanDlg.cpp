/*
 * Drives the scan page: a search bar, a folder tree beside a checkable file list, a progress bar
 * with status lines, and the worker and navigation buttons. On opening, it starts a scan of the
 * chosen volume on a worker thread. Every job (scan, search, save, single-file save, fill) goes
 * through StartWorker, which records its kind in work_. When the job's body returns, WorkerEnded
 * is posted through reporter_; it joins the thread and calls the handler for that kind. While a
 * scan runs, the tree view is frozen and Scanner returns null, since the worker is filling the
 * tree model.
 */
#include "app/VolumeScanDlg.h"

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
#include <algorithm>
#include <climits>

#include "app/AdvancedChoiceSource.h"
#include "app/CPellicorApp.h"
#include "app/ParceModeNtfsDlg.h"
#include "app/UiHooks.h"
#include "controls/qt/CheckListView.h"
#include "controls/qt/CheckTreeView.h"
#include "fs/FamilyRegistry.h"

namespace tarnwick {
namespace {

// A list column: its heading, marked for translation in this class's context and translated when
// the columns are inserted, and its minimum width in pixels.
struct ListColumn {
    const char* heading;
    int width;
};
constexpr ListColumn kColumns[] = {
    {QT_TRANSLATE_NOOP("tarnwick::VolumeScanDlg", "File(s) List"), 80},
    {QT_TRANSLATE_NOOP("tarnwick::VolumeScanDlg", "Creation Time"), 90},
    {QT_TRANSLATE_NOOP("tarnwick::VolumeScanDlg", "Access Time"), 90},
    {QT_TRANSLATE_NOOP("tarnwick::VolumeScanDlg", "Modification Time"), 90},
    {QT_TRANSLATE_NOOP("tarnwick::VolumeScanDlg", "Size"), 80},
    {QT_TRANSLATE_NOOP("tarnwick::VolumeScanDlg", "Attribute"), 70}};

}  // namespace

VolumeScanDlg::VolumeScanDlg(QWidget* parent) : WizardPage(kScanPageId, parent), reporter_(this) {}

VolumeScanDlg::~VolumeScanDlg() {
    // The worker is stopped and joined first, so no job can touch the models or views while they
    // are torn down.
    StopWorker();
    // The views refer to the models, which are members and go first.
    CheckTreeView* treeView = treeView_;
    // Each pointer is cleared before its view is deleted, so eventFilter, which tests
    // treeViewport_, ignores anything arriving from then on.
    treeViewport_ = nullptr;
    treeView_ = nullptr;
    delete treeView;
    CheckListView* listView = listView_;
    listView_ = nullptr;
    delete listView;
}

FileSystemScanner* VolumeScanDlg::Scanner() const {
    // Null until a scan has ended and while no session exists, so callers never reach the scanner
    // while the worker is still filling the tree.
    return treeReady_ && session_ ? session_->Scanner() : nullptr;
}

void VolumeScanDlg::BuildControls(QVBoxLayout* body) {
    auto* top = new QHBoxLayout;
    top->addWidget(Named(new QLabel(tr("Volume Data:"), this), 1056));
    volumeData_ = Named(new QLineEdit(this), 1322);
    volumeData_->setReadOnly(true);
    top->addWidget(volumeData_, 2);
    searchEdit_ = Named(new QLineEdit(this), 1319);
    top->addWidget(searchEdit_, 2);
    search_ = Named(new QPushButton(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                                    tr("S&earch"), this),
                    1318);
    search_->setToolTip(tr("Search"));
    top->addWidget(search_);
    body->addLayout(top);
    auto* hint = new QLabel(tr("* Use \"|\" to find multiple file type "), this);
    hint->setObjectName("searchHint");
    hint->setAlignment(Qt::AlignRight);
    body->addWidget(hint);

    auto* views = new QSplitter(Qt::Horizontal, this);
    treeView_ = Named(new CheckTreeView(tree_, views), 1042);
    listView_ = Named(new CheckListView(list_, views), 1268);
    treeViewport_ = treeView_->viewport();
    treeView_->setAccessibleName(tr("Folders"));
    listView_->setAccessibleName(tr("File(s) List"));
    connect(treeView_, &CheckTreeView::ItemChosen, this,
            [this](TreeItem item) { OnLabelClick(item); });
    connect(treeView_, &CheckTreeView::ItemActivated, this,
            [this](TreeItem item) { OnTreeDoubleClick(item); });
    views->addWidget(treeView_);
    views->addWidget(listView_);
    // The tree gets two fifths of the extra width and the file list three fifths.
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

    saveFolderEdit_ = Named(new QLineEdit(this), 1107);
    body->addWidget(saveFolderEdit_);

    // The worker buttons are handed control_, status_ and progress_, the same control object and
    // widgets that each scan session and the reporter callbacks use.
    AddWorkerButtons(1060, 1061, 1059, control_, status_, progress_);
    back_ = AddImageButton(1057, tr("&Back"), ArtIcon::Back, tr("Back"));
    save_ = AddImageButton(1269, tr("&Save"), ArtIcon::Next, tr("Save"));
    save_->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));

    connect(back_, &QPushButton::clicked, this, &WizardPage::GoBack);
    connect(save_, &QPushButton::clicked, this, &VolumeScanDlg::OnSave);
    connect(search_, &QPushButton::clicked, this, &VolumeScanDlg::OnSearch);
    // Enter in the search box runs the search (it still closes no page).
    connect(searchEdit_, &QLineEdit::returnPressed, this, [this] {
        // The search starts only while its button is enabled, so Enter cannot start a search the
        // button would refuse.
        if (search_->isEnabled()) OnSearch();
    });
    // Enter or a double click on a file row saves that file.
    connect(listView_, &CheckListView::RowActivated, this, &VolumeScanDlg::OnListActivated);
}

bool VolumeScanDlg::OnInitDialog(QVBoxLayout* body) {
    BuildControls(body);
    // The page counts as busy from the start; ScanEnded clears scanRunning only on Done or
    // WorkerFailed.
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
    // Back stays disabled until ScanEnded, and after NoReader it is never enabled again.
    back_->setEnabled(false);

    folderIconIndex = icons_.GetFolderIconIndex();
    treeView_->SetIconSource([this](int index) { return qtIcons_.Icon(index); });
    treePalette_ = treeView_->palette();

    // Columns wide enough for what they hold in this font: a date and time
    // ("12/31/2024  11:59 PM"), a size, the heading itself.
    const QFontMetrics metrics = listView_->fontMetrics();
    // Columns 1 to 3 get at least the width of a sample date plus 24 pixels. Every column gets at
    // least its heading plus 32, and column 0 at least a sample file name plus 48. If "Size"
    // measures 30 pixels, its width is max(80, 62) = 80.
    const int dateWidth = metrics.horizontalAdvance("00/00/0000  00:00 PM") + 24;
    for (int c = 0; c < 6; ++c) {
        const QString heading = tr(kColumns[c].heading);
        int width = std::max(kColumns[c].width, metrics.horizontalAdvance(heading) + 32);
        if (c >= 1 && c <= 3) width = std::max(width, dateWidth);
        if (c == 0) width = std::max(width, metrics.horizontalAdvance("long file name.txt") + 48);
        list_.InsertColumn(c, heading.toStdString(), width);
    }
    list_.InitCheckHeader();
    listView_->Refresh();

    reporter_.onRange = [this](std::int64_t lower, std::int64_t upper) {
        // A bar counts in int; very large ranges are shown scaled down.
        progressScale_ = upper > INT_MAX ? upper / INT_MAX + 1 : 1;
        progress_->setRange(static_cast<int>(lower / progressScale_),
                            static_cast<int>(upper / progressScale_));
    };
    reporter_.onPosition = [this](std::int64_t pos) {
        // Positions are divided by the scale from the last range, so the value stays in step with
        // the bar's bounds.
        progress_->setValue(static_cast<int>(pos / progressScale_));
    };
    reporter_.onStatus = [this](const QString& text) { status_->setText(text); };

    // Opened from the advanced options page: the recovery mode page behind it
    // holds the volume; the picks are asked of it when the scan starts.
    QWidget* modeSource = parentWidget();
    // From the advanced options page the mode becomes 2 and the recovery mode page is sought one
    // level further up. If that page is found, its volume and recoveryMode are copied, the latter
    // replacing the 2.
    if (dynamic_cast<AdvancedChoiceSource*>(parentWidget())) {
        recoveryMode = 2;
        modeSource = parentWidget()->parentWidget();
    }
    if (auto* modePage = qobject_cast<ParceModeNtfsDlg*>(modeSource)) {
        volume = modePage->volume;
        recoveryMode = modePage->recoveryMode;
    }
    // The line shows the volume name only when a root path is known; otherwise it stays empty.
    volumeData_->setText(volume.rootPath.empty() ? QString()
                                                 : QString::fromStdString(volume.volumeName));
    StartScan();
    return true;
}

void VolumeScanDlg::StartScan() {
    AppState& state = TheAppState();
    family_ = FamilyForVolume(volume);
    // With no family for the volume, expanding a folder empties the list, and no parser counts as
    // created.
    emptyListOnExpand_ = !family_ || family_->emptyListOnExpand;
    ImageSource* reader = state.reader.get();
    // A family that needs the shared reader counts as having a parser only when state.reader
    // exists.
    parserCreated_ = family_ && (!family_->needsSharedReader || reader);
    // A volume picked directly is read through its own device path.
    if (parserCreated_ && reader && state.volumeLetterChosen)
        OpenSharedReader(state, volume.volumeName);

    ScanTarget target = ScanTargetFor(reader, volume, state.driveFormatted);
    // The advanced choice is read now, when the scan starts, and only when the mode is 2 and the
    // parent is the advanced options page.
    if (recoveryMode == 2)
        if (auto* source = dynamic_cast<AdvancedChoiceSource*>(parentWidget()))
            target.advanced = source->Choice();

    ScanContext context;
    context.reporter = &reporter_;
    context.control = &control_;
    context.tree = &tree_;
    context.icons = &icons_;
    context.rootName = state.rootName;
    // Each scan gets a new session built from the page's reporter, control, tree and icons;
    // assigning it destroys any earlier session.
    session_ = std::make_unique<ScanSession>(context);

    // The worker fills the tree; the view does not read it until the end.
    treeView_->SetFrozen(true);
    // With treeReady_ false, Scanner returns null until ScanEnded sets it again.
    treeReady_ = false;
    const RecoveryMode mode = static_cast<RecoveryMode>(recoveryMode);
    // The target and mode are copied into the job; outcome_ is written by the worker and read in
    // ScanEnded, after WorkerEnded has joined the thread.
    StartWorker(Work::Scan, [this, target, mode] { outcome_ = session_->Run(target, mode); });
}

void VolumeScanDlg::StartWorker(Work kind, std::function<void()> body) {
    control_.Reset();
    // The kind is recorded before the thread starts, so WorkerEnded can tell which handler to
    // call.
    work_ = kind;
    workerStarted_ = true;
    // The body is moved into the thread. WorkerEnded is not called from the thread itself; it is
    // posted through reporter_ once the body returns.
    worker_ = std::thread([this, body = std::move(body)] {
        body();
        reporter_.Post([this] { WorkerEnded(); });
    });
}

void VolumeScanDlg::WorkerEnded() {
    // The join comes first so the thread has fully finished before any handler runs. work_ is
    // cleared before the switch, so a handler that starts another job can set it anew.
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
        case Work::SaveFile:
            SaveFileEnded();
            break;
        case Work::Fill:
            FillEnded();
            break;
        case Work::None:
            break;
    }
}

void VolumeScanDlg::ScanEnded() {
    treeReady_ = true;
    // The view gets the tree back whatever the outcome, even when the switch returns early.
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
        // On these outcomes the worker controls stay and scanRunning stays true; only Back is
        // enabled.
        case ScanOutcome::NotValidDrive:
        case ScanOutcome::NoWorker:
            break;
        case ScanOutcome::NoReader:
            // Nothing can be read; only closing the program helps.
            return;
    }
    back_->setEnabled(true);
    // Only a completed scan triggers the results screenshot, and SaveScreenshot keeps just the
    // first in a run.
    if (outcome_ == ScanOutcome::Done) SaveScreenshot(this, "page139-VolumeScanDlg-results");
}

void VolumeScanDlg::StopWorker() {
    // Nothing the worker reports reaches the page any more and a box it waits
    // on is released; a paused worker wakes to the stop; then it is waited for.
    reporter_.Close();
    control_.RequestStop();
    // After the join, no thread touches the page, which the destructor and ExitCommand rely on.
    if (worker_.joinable()) worker_.join();
}

void VolumeScanDlg::CleanUp() {
    StopWorker();
}

void VolumeScanDlg::ExitCommand() {
    // The stop request and status line appear only when a parser was set up; CleanUp then stops
    // and joins any worker regardless.
    if (parserCreated_) {
        control_.RequestStop();
        status_->setText(tr("All thread Stopped"));
    }
    // The mode becomes -1 unless the page came by the advanced options path.
    if (recoveryMode != 2) recoveryMode = -1;
    CleanUp();
    hide();
    // With no hook installed, EndProcess calls std::_Exit, so the process ends here without
    // running destructors.
    EndProcess(0);
}

QString VolumeScanDlg::StopStatus() const {
    return tr("stop button pressed.Please wait for the process to be stopped.");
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
    // The event then goes on to WizardPage::eventFilter, whose answer decides whether the view
    // still receives it.
    return WizardPage::eventFilter(watched, event);
}

}  // namespace tarnwick
