// The scan page: runs the scan of the chosen volume on a worker (Standard,
// Advanced or Deep), shows its progress with Pause, Resume and Stop, then the
// result tree and the file list; saves a folder's subtree or one file and
// searches names. The engine does the work; the page shows what it reports.
//
// Threads: one worker at a time (scan, search or save). While it runs the
// page keeps its hands off what the worker uses: the tree model during the
// scan, the scanner during a search or save. Everything the worker reports
// reaches the page through the reporter, on the user-interface thread.
#pragma once

#include <QString>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "app/QtReporter.h"
#include "app/WizardPage.h"
#include "controls/CheckListCtrl.h"
#include "controls/CheckTreeCtrl.h"
#include "controls/UseShGetFileInfo.h"
#include "controls/qt/QtIconLookup.h"
#include "core/WorkerControl.h"
#include "disk/VolumeRecord.h"
#include "scan/ResultTree.h"
#include "scan/SaveProcedure.h"
#include "scan/ScanSession.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace tarnwick {

struct FamilyDescriptor;

class CheckListView;
class CheckTreeView;

class VolumeScanDlg : public WizardPage {
    Q_OBJECT

  public:
    explicit VolumeScanDlg(QWidget* parent);
    ~VolumeScanDlg() override;

    int recoveryMode = 1;  // 1 Standard, 2 Advanced, 3 Deep; -1 after the exit path
    VolumeRecord volume;
    // From start-up until the scan worker ends; Save and Search refuse meanwhile.
    bool scanRunning = false;
    bool stopPressed = false;
    bool showingSearchResults = false;
    QString saveFolder;
    // A folder with more entries than this is filled on the worker when opened.
    std::size_t largeFolder = 20000;
    int largeFolderFills = 0;
    int folderIconIndex = 0;

    // True while a worker (scan, search or save) has not been joined.
    bool WorkerRunning() const { return worker_.joinable(); }
    ScanOutcome Outcome() const { return outcome_; }
    // Pauses not yet resumed (two Pauses need two Resumes).
    int PausesPending() const { return control_.PauseCount(); }
    CCheckTreeCtrl& Tree() { return tree_; }
    CCheckListCtrl& FileList() { return list_; }
    CheckTreeView* TreeView() const { return treeView_; }
    CheckListView* ListView() const { return listView_; }
    // The scanner once the scan has ended (null before, or when none was made).
    FileSystemScanner* Scanner() const;

    void OnSave();
    void OnSearch();

  protected:
    bool OnInitDialog(QVBoxLayout* body) override;
    void CleanUp() override;
    void ExitCommand() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool WorkerPausable() const override { return workerStarted_; }
    bool WorkerStoppable() const override { return parserCreated_; }
    QString StopStatus() const override;
    void WorkerStopRequested() override { stopPressed = true; }

  private:
    enum class Work { None, Scan, Search, Save, SaveFile, Fill };

    void BuildControls(QVBoxLayout* body);
    void StartScan();
    // Runs `body` on the worker; WorkerEnded follows on this thread.
    void StartWorker(Work kind, std::function<void()> body);
    void WorkerEnded();
    void ScanEnded();
    void SearchEnded();
    void SaveEnded();
    void SaveFileEnded();
    // After a save: the files that did not come out whole, with their reasons.
    void ShowSaveProblems();
    void FillLargeFolder(TreeItem item);
    void FillEnded();
    void SetBusy(bool busy, bool greyTree);
    // Stops the worker and waits for it; nothing it reports arrives afterwards.
    void StopWorker();

    void OnLabelClick(TreeItem item);
    void OnItemExpanded(TreeItem item);
    void OnTreeDoubleClick(TreeItem item);
    void OnListClick(int row, bool onCheckBox, bool tick);
    void OnListActivated(int row);
    void SaveSingleFile(EntryKey entry);
    void ShowRows(const std::vector<FileRow>& rows, bool withColumns);
    void AddRow(const FileRow& row, bool withColumns);
    EntryKey ItemRecord(TreeItem item) const;

    CCheckTreeCtrl tree_{1042};
    CCheckListCtrl list_;
    CUseShGetFileInfo icons_;
    QtIconLookup qtIcons_{icons_};
    WorkerControl control_;
    QtReporter reporter_;
    std::unique_ptr<ScanSession> session_;
    std::thread worker_;
    Work work_ = Work::None;
    bool workerStarted_ = false;
    bool parserCreated_ = false;
    // The tree belongs to the page (not to the scan worker) from the scan's end.
    bool treeReady_ = false;
    bool emptyListOnExpand_ = true;
    // The family that reads the volume; null when none does.
    const FamilyDescriptor* family_ = nullptr;
    ScanOutcome outcome_ = ScanOutcome::NotValidDrive;
    int searchOutcome_ = 0;
    std::int64_t progressScale_ = 1;
    // A single file's save: the path written (empty when it failed), the
    // timer that follows its size, and whether the Save button started it.
    std::filesystem::path singleFileWritten_;
    // What the last save (folder or file) wrote, filled on the worker.
    SaveSummary saveSummary_;
    QTimer fileProgress_;
    bool saveButtonFile_ = false;
    TreeItem fillingItem_ = kNoItem;

    CheckTreeView* treeView_ = nullptr;
    // Compared with, never called: events arrive while the view is destroyed.
    QObject* treeViewport_ = nullptr;
    CheckListView* listView_ = nullptr;
    QLineEdit* volumeData_ = nullptr;
    QLineEdit* searchEdit_ = nullptr;
    QLineEdit* saveFolderEdit_ = nullptr;
    QPushButton* search_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* back_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* sizeLine_ = nullptr;
    QPalette treePalette_;
};

}  // namespace tarnwick
