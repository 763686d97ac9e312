// The scan page after the scan: the result tree's clicks, openings and double
// clicks, the file list and its ticks, saving and searching.
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <climits>

#include "app/CPellicorApp.h"
#include "app/ChooseFolder.h"
#include "app/UiHooks.h"
#include "app/VolumeScanDlg.h"
#include "controls/qt/CheckListView.h"
#include "controls/qt/CheckTreeView.h"
#include "core/OutputFiles.h"
#include "core/Text.h"
#include "fs/FamilyRegistry.h"
#include "scan/EntrySearch.h"
#include "scan/SaveProcedure.h"
#include "scan/TreeDoubleClick.h"

namespace tarnwick {
namespace {

const char* const kBusy =
    QT_TRANSLATE_NOOP("tarnwick::VolumeScanDlg", "Please wait for other process to complete");
const char* const kChooseFolder =
    QT_TRANSLATE_NOOP("tarnwick::VolumeScanDlg", "Please choose a folder.");
const char* const kNoFolder = QT_TRANSLATE_NOOP("tarnwick::VolumeScanDlg", "select output folder");

}  // namespace

// Returns kNoEntry for no item and for the top item, found by its having no parent; any other item
// is looked up through ItemEntry.
EntryKey VolumeScanDlg::ItemRecord(TreeItem item) const {
    // The top item stands for no record of its own.
    if (item == kNoItem || tree_.GetParentItem(item) == kNoItem) return kNoEntry;
    return ItemEntry(tree_, item);
}

// Appends the row at the end of the list; its text goes into column 0, and with `withColumns` the
// five detail texts follow in columns 1 to 5.
void VolumeScanDlg::AddRow(const FileRow& row, bool withColumns) {
    int at = list_.InsertItem(list_.GetItemCount(), row.text);
    if (withColumns) {
        const std::string* texts[] = {&row.columns.created, &row.columns.accessed,
                                      &row.columns.modified, &row.columns.size,
                                      &row.columns.attributes};
        // c runs 0 to 4, so created lands in column 1 and attributes in column 5; the array and
        // the loop bound must stay the same length.
        for (int c = 0; c < 5; ++c) list_.SetItemText(at, c + 1, *texts[c]);
    }
    // Folder rows stand for their tree items, search rows for their records.
    list_.SetItemData(at, row.item != kNoItem ? static_cast<std::int64_t>(row.item) : row.entry);
}

// Clears the list, adds every row and refreshes the view once at the end rather than after each
// row.
void VolumeScanDlg::ShowRows(const std::vector<FileRow>& rows, bool withColumns) {
    list_.DeleteAllItems();
    for (const FileRow& row : rows) AddRow(row, withColumns);
    listView_->Refresh();
}

// Ignored before a scanner exists and while SetBusy has disabled the tree, that is, while a worker
// runs.
void VolumeScanDlg::OnLabelClick(TreeItem item) {
    FileSystemScanner* scanner = Scanner();
    if (!scanner || !treeView_->isEnabled()) return;
    EntryKey entry = ItemRecord(item);
    if (entry == kNoEntry) return;
    std::vector<FileRow> rows = LabelClickRows(tree_, &icons_, *scanner, item);
    // A folder that still has no children leaves the list as it was.
    if (!scanner->IsFolder(entry) || tree_.GetChildItem(item) != kNoItem) ShowRows(rows, true);
    showingSearchResults = false;
}

void VolumeScanDlg::OnItemExpanded(TreeItem item) {
    FileSystemScanner* scanner = Scanner();
    const EntryKey entry = ItemRecord(item);
    if (!scanner || entry == kNoEntry) return;
    // Only a folder with more than largeFolder children, and only when no worker is busy: with the
    // default 20000, a folder of 20001 children goes to the worker and one of 20000 is filled
    // here.
    if (scanner->IsFolder(entry) && !WorkerRunning() &&
        scanner->Children(entry).size() > largeFolder) {
        // A very large folder is filled on the worker, once the tree's own
        // handling of this opening has returned; the tree is the worker's
        // until then.
        QMetaObject::invokeMethod(
            this, [this, item] { FillLargeFolder(item); }, Qt::QueuedConnection);
        return;
    }
    // An ordinary folder is filled on the user-interface thread at once.
    FillOnDemand(tree_, &icons_, *scanner, item, false);
    // The list is emptied only when the opening actually produced child items.
    if (emptyListOnExpand_ && tree_.GetChildItem(item) != kNoItem) {
        list_.DeleteAllItems();
        listView_->Refresh();
    }
}

// The queued call runs later, so every condition is checked again: the scanner, no other worker,
// and the item still present in the tree.
void VolumeScanDlg::FillLargeFolder(TreeItem item) {
    FileSystemScanner* scanner = Scanner();
    if (!scanner || WorkerRunning() || !tree_.FindRecord(item)) return;
    SetBusy(true, false);
    back_->setEnabled(false);
    // The view is frozen and treeReady_ cleared so that the page does not touch the tree while the
    // worker fills it.
    treeView_->SetFrozen(true);
    treeReady_ = false;
    status_->setText(tr("Listing %1\u2026").arg(QString::fromStdString(tree_.GetItemText(item))));
    fillingItem_ = item;
    ++largeFolderFills;
    // The worker runs the same FillOnDemand as the direct path; FillEnded follows on this thread
    // once it is done.
    StartWorker(Work::Fill,
                [this, scanner, item] { FillOnDemand(tree_, &icons_, *scanner, item, false); });
}

// Reverses FillLargeFolder's setup: the tree returns to the page before the view is unfrozen, then
// the list is handled as in OnItemExpanded.
void VolumeScanDlg::FillEnded() {
    treeReady_ = true;
    treeView_->SetFrozen(false);
    SetBusy(false, false);
    back_->setEnabled(true);
    status_->clear();
    if (emptyListOnExpand_ && tree_.GetChildItem(fillingItem_) != kNoItem) {
        list_.DeleteAllItems();
        listView_->Refresh();
    }
    // Reset so that no later fill can act on a stale item.
    fillingItem_ = kNoItem;
}

// A double click on a file saves it; on a folder, DoubleClickFolder may return rows, which are
// shown without the detail columns.
void VolumeScanDlg::OnTreeDoubleClick(TreeItem item) {
    FileSystemScanner* scanner = Scanner();
    if (!scanner || !treeView_->isEnabled()) return;
    EntryKey entry = ItemRecord(item);
    if (entry == kNoEntry) return;
    if (!scanner->IsFolder(entry)) {
        SaveSingleFile(entry);
        return;
    }
    auto rows = DoubleClickFolder(tree_, &icons_, *scanner, item, folderIconIndex);
    if (rows) {
        ShowRows(*rows, false);
        showingSearchResults = false;
    }
    // The tree is redrawn in both folder cases, whether or not rows came back.
    treeView_->Refresh();
}

// Only checkbox clicks on folder-list rows reach the tree; search rows hold record keys, not tree
// items, so they are ignored.
void VolumeScanDlg::OnListClick(int row, bool onCheckBox, bool tick) {
    if (!onCheckBox || showingSearchResults || !Scanner()) return;
    auto item = static_cast<TreeItem>(list_.GetItemData(row));
    // The stored data is checked against the tree before its check box is set.
    if (item == kNoItem || !tree_.FindRecord(item)) return;
    tree_.SetCheck(item, tick);
    treeView_->Refresh();
}

void VolumeScanDlg::OnListActivated(int row) {
    FileSystemScanner* scanner = Scanner();
    // The row is range-checked because activation may report a row outside the list.
    if (!scanner || row < 0 || row >= list_.GetItemCount() || !treeView_->isEnabled()) return;
    // Search rows stand for records, the other rows for tree items.
    const std::int64_t rowData = list_.GetItemData(row);
    EntryKey entry = showingSearchResults ? static_cast<EntryKey>(rowData)
                                          : ItemRecord(static_cast<TreeItem>(rowData));
    // Activating a folder row does nothing; only files are saved.
    if (entry == kNoEntry || scanner->IsFolder(entry)) return;
    SaveSingleFile(entry);
}

// Shares the busy check with Save and Search, and asks for an output folder only when none is set
// yet.
void VolumeScanDlg::SaveSingleFile(EntryKey entry) {
    FileSystemScanner* scanner = Scanner();
    if (!scanner) return;
    if (scanRunning || WorkerRunning()) {
        ShowMessage(this, tr(kBusy));
        return;
    }
    // Without an output folder the file would land in the file system's root.
    if (saveFolder.isEmpty()) {
        saveFolder = ChooseFolder(this, tr(kChooseFolder));
        saveFolderEdit_->setText(saveFolder);
        if (saveFolder.isEmpty()) {
            ShowMessage(this, tr(kNoFolder));
            return;
        }
    }
    // On the worker, with the worker bar: a large file takes a while. The bar
    // follows the file as it grows on disk.
    const std::filesystem::path output = saveFolder.toStdString();
    // The size is read before the worker starts and fixes the progress range.
    const std::uint64_t size = scanner->Size(entry);
    // The path the file is expected to grow at: a unique child of the output folder, named after
    // the trimmed save name, or after an empty name when the scanner gives none.
    const std::filesystem::path growing = UniqueChild(
        output, scanner->SaveName(entry).empty()
                    ? std::string()
                    : QString::fromStdString(scanner->SaveName(entry)).trimmed().toStdString());
    SetBusy(true, false);
    back_->setEnabled(false);
    stopPressed = false;
    ShowWorkerControls(true);
    // QProgressBar takes int. For example, a size of 5,000,000,000 exceeds INT_MAX
    // (2,147,483,647), so the scale is 5,000,000,000 / 2,147,483,647 + 1 = 3 and the range ends at
    // 1,666,666,666; a size of 0 gives the range 0 to 0.
    progressScale_ = size > INT_MAX ? size / INT_MAX + 1 : 1;
    progress_->setRange(0, static_cast<int>(size / progressScale_));
    progress_->setValue(0);
    status_->setText(tr("saving File  %1").arg(QString::fromStdString(growing.string())));
    // Polls every 100 ms; the connection made here is removed in SaveFileEnded, so repeated saves
    // do not stack up handlers.
    fileProgress_.start(100);
    connect(&fileProgress_, &QTimer::timeout, this, [this, growing] {
        std::error_code ec;
        // The error_code form does not throw while the file does not exist yet; the bar simply
        // keeps its value until it does.
        auto bytes = std::filesystem::file_size(growing, ec);
        if (!ec) progress_->setValue(static_cast<int>(bytes / progressScale_));
    });
    // Cleared before the worker starts, so an empty path at the end means the save failed.
    singleFileWritten_.clear();
    StartWorker(Work::SaveFile, [this, scanner, entry, output] {
        saveSummary_ = SaveSummary();
        singleFileWritten_ = tarnwick::SaveSingleFile(*scanner, entry, output, &saveSummary_);
    });
}

// Stops the timer and drops every connection on it before the controls return, so no late tick
// moves the bar.
void VolumeScanDlg::SaveFileEnded() {
    fileProgress_.stop();
    fileProgress_.disconnect();
    SetBusy(false, false);
    back_->setEnabled(true);
    ShowWorkerControls(false);
    const std::filesystem::path written = singleFileWritten_;
    if (written.empty()) {
        status_->setText(tr("The file could not be saved."));
        return;
    }
    status_->clear();
    // The path is announced only when the volume's family asks for it or the Save button started
    // this save.
    if (!written.empty() && ((family_ && family_->announcesSingleSave) || saveButtonFile_))
        ShowMessage(this, QString::fromStdString(
                              Format("file is dumped in path  :  %s   ", written.c_str())));
    saveButtonFile_ = false;
    ShowSaveProblems();
}

// Nothing is shown when the summary produces an empty report.
void VolumeScanDlg::ShowSaveProblems() {
    const std::string problems = ProblemReport(saveSummary_);
    if (problems.empty()) return;
    ShowMessage(this,
                tr("Not every file came out whole.") + "\n\n" + QString::fromStdString(problems));
}

// Save, Search and the tree are enabled or disabled together; only a search also greys the tree,
// and only then is the saved palette restored.
void VolumeScanDlg::SetBusy(bool busy, bool greyTree) {
    save_->setEnabled(!busy);
    search_->setEnabled(!busy);
    treeView_->setEnabled(!busy);
    if (!greyTree) return;
    if (!busy) {
        treeView_->setPalette(treePalette_);
        return;
    }
    // The window colour a shade darker, and grey text, while a search runs.
    auto darker = [](int channel) { return channel < 10 ? channel : channel - 10; };
    QColor window = palette().color(QPalette::Window);
    QPalette grey = treePalette_;
    QColor base(darker(window.red()), darker(window.green()), darker(window.blue()));
    QColor text = palette().color(QPalette::Disabled, QPalette::WindowText);
    // All three colour groups are set so the grey shows whether or not the window is active.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        grey.setColor(group, QPalette::Base, base);
        grey.setColor(group, QPalette::Text, text);
    }
    treeView_->setPalette(grey);
}

// Decides what will be saved, or why nothing can be, before any folder dialog appears.
void VolumeScanDlg::OnSave() {
    if (scanRunning || WorkerRunning()) {
        ShowMessage(this, tr(kBusy));
        return;
    }
    // What will be saved, or why nothing can be, before a folder is asked for.
    FileSystemScanner* chosen = Scanner();
    const TreeItem selected = tree_.GetSelectedItem();
    EntryKey entry = ItemRecord(selected);
    if (chosen && entry == kNoEntry) {
        ShowMessage(this, selected == kNoItem
                              ? tr("Select a folder in the tree to save it with everything in "
                                   "it, or a file to save that file.")
                              : tr("%1 stands for the whole volume and cannot be saved itself: "
                                   "select a folder or a file below it.")
                                    .arg(QString::fromStdString(tree_.GetItemText(selected))));
        return;
    }
    // A selection that is not a save folder is either a file, saved alone with the Save-button
    // flag set, or a folder with nothing to save.
    if (chosen && !chosen->IsSaveFolder(entry)) {
        if (!chosen->IsFolder(entry)) {
            // A file: saved on its own, as a double click or Enter on it does.
            saveFolder = ChooseFolder(this, tr(kChooseFolder));
            saveFolderEdit_->setText(saveFolder);
            if (saveFolder.isEmpty()) {
                ShowMessage(this, tr(kNoFolder));
                return;
            }
            saveButtonFile_ = true;
            SaveSingleFile(entry);
            return;
        }
        ShowMessage(this, tr("The folder %1 holds nothing that can be saved.")
                              .arg(QString::fromStdString(tree_.GetItemText(selected))));
        return;
    }
    saveFolder = ChooseFolder(this, tr(kChooseFolder));
    saveFolderEdit_->setText(saveFolder);
    if (saveFolder.isEmpty()) {
        ShowMessage(this, tr(kNoFolder));
        return;
    }
    // The scanner and the selection are read again after the modal folder dialog; if they no
    // longer allow a save, it quietly does nothing.
    FileSystemScanner* scanner = Scanner();
    EntryKey folder = ItemRecord(tree_.GetSelectedItem());
    if (!scanner || folder == kNoEntry || !scanner->IsSaveFolder(folder)) return;

    // Reading the volume on a worker: nothing else may read it meanwhile.
    SetBusy(true, false);
    back_->setEnabled(false);
    progress_->setValue(0);
    ShowWorkerControls(true);
    // A stop left over from the scan must not turn this save into nothing.
    stopPressed = false;
    const std::filesystem::path output = saveFolder.toStdString();
    // SaveFolder runs on the worker; each line it reports is copied into a QString and posted
    // through the reporter, so sizeLine_ is changed only on the user-interface thread.
    StartWorker(Work::Save, [this, scanner, folder, output] {
        saveSummary_ = SaveFolder(*scanner, folder, output, session_->Context(),
                                  [this](const std::string& line) {
                                      QString text = QString::fromStdString(line);
                                      reporter_.Post([this, text] { sizeLine_->setText(text); });
                                  });
    });
}

// Restores the controls and lists any files that did not come out whole.
void VolumeScanDlg::SaveEnded() {
    SetBusy(false, false);
    back_->setEnabled(true);
    ShowWorkerControls(false);
    sizeLine_->clear();
    ShowSaveProblems();
}

// Refuses while no scanner exists, as well as while a scan or any other worker runs.
void VolumeScanDlg::OnSearch() {
    FileSystemScanner* scanner = Scanner();
    if (scanRunning || WorkerRunning() || !scanner) {
        ShowMessage(this, tr(kBusy));
        return;
    }
    progress_->setValue(0);
    ShowWorkerControls(true);
    const std::string pattern = searchEdit_->text().toStdString();
    TheAppState().searchText = pattern;
    // The list is cleared and showingSearchResults set before the worker starts, so every appended
    // row is read as a record key.
    list_.DeleteAllItems();
    listView_->Refresh();
    showingSearchResults = true;
    SetBusy(true, true);
    // Rows are posted one at a time as they are found; the outcome is stored as an int for
    // SearchEnded to check.
    StartWorker(Work::Search, [this, scanner, pattern] {
        SearchOutcome outcome =
            SearchEntries(*scanner, pattern, session_->Context(), [this](const FileRow& row) {
                // Appended: the list learns of the new row only.
                reporter_.Post([this, row] {
                    AddRow(row, true);
                    listView_->RowsAppended();
                });
            });
        searchOutcome_ = static_cast<int>(outcome);
    });
}

void VolumeScanDlg::SearchEnded() {
    // Enables the controls again and restores the tree's saved palette.
    SetBusy(false, true);
    listView_->Refresh();
    // An invalid pattern ends the search at once and leaves the worker's
    // controls as they are.
    if (searchOutcome_ != static_cast<int>(SearchOutcome::Finished)) return;
    stopPressed = false;
    ShowWorkerControls(false);
}

}  // namespace tarnwick
