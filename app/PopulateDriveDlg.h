// The volume list page: runs the partition search the scan mode page asked
// for (a table walk on the page's thread, or a signature scan on a worker
// with Stop), lists the volumes, lets the user correct one or add their own,
// and hands the chosen volume to the recovery mode or raw recovery page.
#pragma once

#include <QPointer>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>

#include "app/QtReporter.h"
#include "app/WizardPage.h"
#include "core/WorkerControl.h"
#include "disk/VolumeStack.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace tarnwick {

class SectorUpDown;

class PopulateDriveDlg : public WizardPage {
    Q_OBJECT

  public:
    explicit PopulateDriveDlg(QWidget* parent);
    ~PopulateDriveDlg() override;

    // A signature scan lists at most this many volumes (a crafted disk can
    // hold a boot record in every sector); past it the scan stops.
    static constexpr std::size_t kMaxScanRows = 10000;

    // Handed over by the scan mode page before creation.
    std::string devicePath;
    int scanMode = 1;  // 1 table walk, 2 signature scan
    bool gptFormat = false;
    bool doNotSkipVolumeSize = false;
    std::int64_t customStartSector = 0;
    std::int64_t customEndSector = 0;

    // The record of the row chosen at Next; read by the next page.
    VolumeRecord* selectedRecord = nullptr;
    bool customApplied = false;

    // True while the signature scan's worker runs.
    bool ScanRunning() const { return scanRunning_; }
    const std::deque<VolumeRecord>& Volumes() const { return volumes_; }

    void OnNext();
    void OnStop();
    void OnAddCustomVolume();
    void OnFilterEntries();
    void OnCustomSettings();

  protected:
    bool OnInitDialog(QVBoxLayout* body) override;
    void CleanUp() override;
    void ExitCommand() override;

  private:
    void RunTableWalk();
    void StartSignatureScan();
    void FinishSignatureScan();
    // Rows refer to records: to `volumes_` after a table walk, to a copy the
    // row owns after a signature scan.
    void InsertRow(int row, const VolumeRecord& record, int volumeIndex);
    // A volume found with the volumes nested in it, in list order, each
    // named by its path ("2", "2/1").
    static std::vector<VolumeRecord> RowsOf(const VolumeNode& volume);
    VolumeRecord* RecordOfRow(int row);
    void DeleteAllRows();
    void OnRowChosen();
    void OnRowClicked(int row);
    void SetCustomGroupEnabled(bool enabled);
    void StopWorker();

    std::deque<VolumeRecord> volumes_;
    std::deque<VolumeRecord> rowCopies_;
    std::unique_ptr<VolumeStackBuilder> builder_;
    std::thread worker_;
    bool scanRunning_ = false;
    QtReporter reporter_;
    // The signature scan's stop gate (Stop, Back, closing, the row bound).
    WorkerControl control_;

    QTableWidget* list_ = nullptr;
    QPushButton* filter_ = nullptr;
    QPushButton* addCustom_ = nullptr;
    QCheckBox* custom_ = nullptr;
    QLabel* selectedVolume_ = nullptr;
    SectorUpDown* start_ = nullptr;
    SectorUpDown* end_ = nullptr;
    QComboBox* treatAs_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* next_ = nullptr;
    QPointer<WizardPage> nextPage_;
};

}  // namespace tarnwick
