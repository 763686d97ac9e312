// The raw recovery page: loads signature definitions (the default file and
// one of the user's), carves the volume on a worker with Pause, Resume and
// Stop, shows the finds by category in a check tree with a file list beside
// it, and saves the ticked finds to a folder the user chooses.
#pragma once

#include <QPointer>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "app/QtReporter.h"
#include "app/WizardPage.h"
#include "controls/CheckTreeCtrl.h"
#include "controls/UseShGetFileInfo.h"
#include "controls/qt/QtIconLookup.h"
#include "core/WorkerControl.h"
#include "disk/VolumeRecord.h"
#include "raw/CarveJob.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tarnwick {

class CarveResultTree;
class CheckTreeView;

class RawRecoveryDialog : public WizardPage {
    Q_OBJECT

  public:
    explicit RawRecoveryDialog(QWidget* parent);
    ~RawRecoveryDialog() override;

    // "FileSetting.txt" in the program's folder (may be set before Create()).
    QString defaultSignaturePath;
    // The volume list's selected record, taken at initialisation.
    VolumeRecord volume;

    // True while the carving or saving worker runs.
    bool WorkerRunning() const { return working_; }
    // True while the paused worker waits at its gate.
    bool WorkerHeld() const { return control_.WorkerWaiting(); }
    const myJpg* Engine() const { return job_ ? &job_->Engine() : nullptr; }
    CCheckTreeCtrl& Tree() { return tree_; }
    CheckTreeView* TreeView() const { return treeView_; }

    void OnChooseFile();
    void OnParse();
    void OnSetting();
    void OnSave();

  protected:
    bool OnInitDialog(QVBoxLayout* body) override;
    void CleanUp() override;
    bool WorkerPausable() const override { return working_; }
    QString StopStatus() const override;

  private:
    void SetFileChoiceEnabled(bool enabled);
    void FinishScan();
    void FinishSave();
    void OnTreeLabelClick(TreeItem item);
    void StopWorker();

    CCheckTreeCtrl tree_{1251};
    CUseShGetFileInfo icons_;
    QtIconLookup qtIcons_{icons_};
    // The last Parse's run: its finds, and the volume saving reads them from.
    std::unique_ptr<CarveJob> job_;
    // The tree the run's finds are shown in, built from the engine's reports.
    std::unique_ptr<CarveResultTree> results_;
    WorkerControl control_;
    QtReporter reporter_;
    std::thread worker_;
    bool scanStarted_ = false;
    bool working_ = false;
    std::int64_t progressScale_ = 1;
    QString outputFolder_;
    // The category rows shown while the scan runs, by category.
    std::vector<QTreeWidgetItem*> liveRows_;

    QLineEdit* path_ = nullptr;
    QPushButton* choose_ = nullptr;
    QPushButton* parse_ = nullptr;
    QCheckBox* loadDefault_ = nullptr;
    QPushButton* setting_ = nullptr;
    CheckTreeView* treeView_ = nullptr;
    QTreeWidget* files_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* save_ = nullptr;
    QLineEdit* outputEdit_ = nullptr;
};

}  // namespace tarnwick
