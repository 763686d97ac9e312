#include "app/advanceOptions.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <optional>

#include "app/CPellicorApp.h"
#include "app/ParceModeNtfsDlg.h"
#include "app/UiHooks.h"
#include "app/VolumeScanDlg.h"
#include "fs/FamilyRegistry.h"
#include "fs/FileSystemScanner.h"

namespace tarnwick {
namespace {

// The families' captions of the candidate list, for the translation template.
[[maybe_unused]] const char* const kCandidateCaptions[] = {
    QT_TRANSLATE_NOOP("tarnwick::advanceOptions", "Total fat16 Entries Found:"),
    QT_TRANSLATE_NOOP("tarnwick::advanceOptions", "Total fat64 Entries Found:")};

}  // namespace

advanceOptions::advanceOptions(QWidget* parent)
    : WizardPage(kAdvancedOptionsId, parent), reporter_(this) {}

advanceOptions::~advanceOptions() {
    StopWorker();
}

bool advanceOptions::OnInitDialog(QVBoxLayout* body) {
    auto* group = Named(new QGroupBox(tr("Advanced Input:"), this), 1070);
    auto* grid = new QGridLayout(group);
    tfsLabel_ = Named(new QLabel(tr("TFS :"), group), 1062);
    tfs_ = Named(new QComboBox(group), 1063);
    clusterLabel_ = Named(new QLabel(tr("Sector Per Cluster :"), group), 1068);
    cluster_ = Named(new QComboBox(group), 1069);
    heapLabel_ = Named(new QLabel(tr("Heap Offset :"), group), 1076);
    heap_ = Named(new QComboBox(group), 1077);
    int row = 0;
    for (auto [label, list] : {std::pair{tfsLabel_, tfs_}, std::pair{clusterLabel_, cluster_},
                               std::pair{heapLabel_, heap_}}) {
        list->setMinimumWidth(220);
        grid->addWidget(label, row, 0);
        grid->addWidget(list, row++, 1);
    }
    grid->setColumnStretch(2, 1);
    body->addWidget(group);
    body->addStretch(1);

    progress_ = Named(new QProgressBar(this), 1055);
    progress_->setRange(0, 1000);
    progress_->setValue(0);
    status_ = Named(new QLabel(this), 1033);
    body->addWidget(progress_);
    body->addWidget(status_);

    AddWorkerButtons(1060, 1061, 1059, control_, status_, progress_);
    back_ = AddImageButton(1051, tr("&Back"), ArtIcon::Back, tr("Back"));
    next_ = AddImageButton(1067, tr("&Next"), ArtIcon::Next, tr("Next"));
    connect(back_, &QPushButton::clicked, this, &advanceOptions::OnBack);
    connect(next_, &QPushButton::clicked, this, &advanceOptions::OnNext);

    reporter_.onRange = [this](std::int64_t lower, std::int64_t upper) {
        progress_->setRange(static_cast<int>(lower), static_cast<int>(upper));
    };
    reporter_.onPosition = [this](std::int64_t pos) { progress_->setValue(static_cast<int>(pos)); };
    reporter_.onStatus = [this](const QString& text) { status_->setText(text); };

    next_->setEnabled(false);
    back_->setEnabled(false);
    for (QWidget* hidden : {static_cast<QWidget*>(clusterLabel_), static_cast<QWidget*>(cluster_),
                            static_cast<QWidget*>(heapLabel_), static_cast<QWidget*>(heap_)})
        hidden->setVisible(false);

    if (auto* mode = qobject_cast<ParceModeNtfsDlg*>(parentWidget())) {
        volume = mode->volume;
        maxCandidates = CandidateMaximum(mode->MaxFileSystemsText().toStdString());
    }

    // One search, by the volume's family; any other volume leaves the page
    // without a search (and with Back disabled, as the recovery mode page
    // only offers Advanced for the FAT family).
    const FamilyDescriptor* family = FamilyForVolume(volume);
    if (!family || !family->Supports(RecoveryMode::Advanced) || !family->HasAdvancedOptions())
        return true;
    // The heap list comes with a cluster list that has no caption of its own.
    clusterLabel_->setVisible(!family->heapList);
    heapLabel_->setVisible(family->heapList);
    heap_->setVisible(family->heapList);
    cluster_->setVisible(true);
    if (!family->candidateCaption.empty())
        tfsLabel_->setText(QCoreApplication::translate("tarnwick::advanceOptions",
                                                       family->candidateCaption.c_str()));
    StartSearch();
    return true;
}

void advanceOptions::StartSearch() {
    AppState& state = TheAppState();
    if (!state.reader) {
        ShowMessage(this, tr("Please Restart the program to re begin necessary initialization..."));
        return;
    }
    if (state.volumeLetterChosen) state.reader->Open(volume.volumeName);
    ScanTarget target = ScanTargetFor(state.reader.get(), volume, state.driveFormatted);
    const std::int64_t maximum = maxCandidates;
    searchStarted_ = true;
    searchRunning_ = true;
    // The reader has no other user while the worker runs: Back and Next stay
    // disabled until the search ends or is stopped.
    worker_ = std::thread([this, target, maximum] {
        std::optional<CandidateLists> lists =
            RunCandidateSearch(target, maximum, reporter_, control_);
        // After Back or the end the reporter is closed: nothing below reaches
        // the page and no box waits.
        if (lists) {
            reporter_.Post([this, found = *lists] { ShowResults(found); });
            if (!lists->message.empty()) reporter_.MessageBox(lists->message);
        }
        reporter_.Post([this] { FinishSearch(); });
    });
}

void advanceOptions::ShowResults(const CandidateLists& lists) {
    lists_ = lists;
    if (!lists.fatCaption.empty()) tfsLabel_->setText(QString::fromStdString(lists.fatCaption));
    // Unsorted, and each entry carries its candidate's position: what the
    // scan page gets is always the candidate the user chose.
    tfs_->clear();
    for (std::size_t i = 0; i < lists.fatTexts.size(); ++i)
        tfs_->addItem(QString::fromStdString(lists.fatTexts[i]),
                      QVariant::fromValue<qulonglong>(i));
    cluster_->clear();
    for (const std::string& choice : lists.clusterChoices)
        cluster_->addItem(QString::fromStdString(choice));
    heap_->clear();
    for (const std::string& text : lists.heapTexts) heap_->addItem(QString::fromStdString(text));
    for (QComboBox* list : {tfs_, cluster_, heap_})
        if (list->count() > 0) list->setCurrentIndex(0);
}

void advanceOptions::FinishSearch() {
    if (worker_.joinable()) worker_.join();
    searchRunning_ = false;
    next_->setEnabled(true);
    back_->setEnabled(true);
    ShowWorkerControls(false);
    if (!lists_.finalStatus.empty()) status_->setText(QString::fromStdString(lists_.finalStatus));
    SaveScreenshot(this, "page153-advanceOptions-results");
}

void advanceOptions::StopWorker() {
    reporter_.Close();
    control_.RequestStop();
    if (worker_.joinable()) worker_.join();
    searchRunning_ = false;
}

void advanceOptions::WorkerStopRequested() {
    back_->setEnabled(true);
    next_->setEnabled(true);
}

void advanceOptions::OnNext() {
    // The lists are filled once the search has ended; until then there is
    // nothing to pick and the reader is still the worker's.
    if (searchRunning_) return;
    if (tfs_->currentIndex() < 0 || cluster_->currentIndex() < 0) return;
    auto* page = new VolumeScanDlg(this);
    page->previousPageId = kAdvancedOptionsId;
    if (ShowNext(page)) nextPage_ = page;
}

void advanceOptions::OnBack() {
    leavingByBack_ = true;
    GoBack();
}

void advanceOptions::CleanUp() {
    const bool wasStarted = searchStarted_;
    StopWorker();
    // Only the end of the program says so; Back leaves quietly.
    if (wasStarted && !leavingByBack_) {
        searchStarted_ = false;
        ShowMessage(this, tr("All thread Stopped"));
    }
}

void advanceOptions::ExitCommand() {
    CleanUp();
    EndProcess(0);
}

AdvancedChoice advanceOptions::Choice() const {
    AdvancedChoice choice;
    choice.fats = lists_.fats;
    choice.heaps = lists_.heaps;
    if (tfs_->currentIndex() >= 0)
        choice.fatCandidate = static_cast<std::size_t>(tfs_->currentData().toULongLong());
    // The heap comes from its own list, not from the FAT list's position.
    if (heap_->currentIndex() >= 0)
        choice.heapCandidate = static_cast<std::size_t>(heap_->currentIndex());
    choice.clusterValue = cluster_->currentText().toInt();
    choice.maximum = maxCandidates;
    return choice;
}

}  // namespace tarnwick
