// The advanced options page: searches a damaged FAT-family volume for where
// its FAT (and, for exFAT, its cluster heap) may start, on a worker with
// Pause, Resume and Stop, lists the candidates, and hands the user's picks to
// the scan page.
#pragma once

#include <QPointer>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "app/AdvancedChoiceSource.h"
#include "app/QtReporter.h"
#include "app/WizardPage.h"
#include "core/WorkerControl.h"
#include "disk/VolumeRecord.h"
#include "fs/AdvancedChoice.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace tarnwick {

class advanceOptions : public WizardPage, public AdvancedChoiceSource {
    Q_OBJECT

  public:
    explicit advanceOptions(QWidget* parent);
    ~advanceOptions() override;

    // Taken from the recovery mode page at initialisation.
    VolumeRecord volume;
    std::int64_t maxCandidates = 3;

    // The candidates with the positions picked in the three lists.
    AdvancedChoice Choice() const override;

    // True from the search's start until its results are on the page.
    bool SearchRunning() const { return searchRunning_; }
    // True while the paused search waits at its gate.
    bool SearchHeld() const { return control_.WorkerWaiting(); }

    void OnNext();
    void OnBack();

  protected:
    bool OnInitDialog(QVBoxLayout* body) override;
    void CleanUp() override;
    void ExitCommand() override;
    bool WorkerPausable() const override { return searchRunning_; }
    bool WorkerStoppable() const override { return searchStarted_; }
    void WorkerStopRequested() override;

  private:
    void StartSearch();
    void ShowResults(const CandidateLists& lists);
    void FinishSearch();
    // Stops the worker and waits for it; nothing it posts reaches the page after.
    void StopWorker();

    QLabel* tfsLabel_ = nullptr;
    QComboBox* tfs_ = nullptr;
    QLabel* clusterLabel_ = nullptr;
    QComboBox* cluster_ = nullptr;
    QLabel* heapLabel_ = nullptr;
    QComboBox* heap_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* next_ = nullptr;

    CandidateLists lists_;
    WorkerControl control_;
    QtReporter reporter_;
    std::thread worker_;
    bool searchStarted_ = false;
    bool searchRunning_ = false;
    bool leavingByBack_ = false;
    QPointer<WizardPage> nextPage_;
};

}  // namespace tarnwick
