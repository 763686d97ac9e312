// The scan page after the scan: the result tree's clicks, openings and double
// clicks, the file list and its ticks, saving and searching.
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "app/CPellicorApp.h"
#include "app/ChooseFolder.h"
#include "app/UiHooks.h"
#include "app/VolumeScanDlg.h"
#include "controls/qt/CheckListView.h"
#include "controls/qt/CheckTreeView.h"
#include "core/Text.h"
#include "fs/FamilyRegistry.h"
#include "scan/EntrySearch.h"
#include "scan/SaveProcedure.h"
#include "scan/TreeDoubleClick.h"

namespace tarnwick {
namespace {

const char* const kBusy = "Please wait for other process to complete";
const char* const kChooseFolder = "Please choose a folder.";
const char* const kNoFolder = "select output folder";

}  // namespace

EntryKey VolumeScanDlg::ItemRecord(TreeItem item) const {
    // The top item stands for no record of its own.
    if (item == kNoItem || tree_.GetParentItem(item) == kNoItem) return kNoEntry;
    return ItemEntry(tree_, item);
}

void VolumeScanDlg::AddRow(const FileRow& row, bool withColumns) {
    int at = list_.InsertItem(list_.GetItemCount(), row.text);
    if (withColumns) {
        const std::string* texts[] = {&row.columns.created, &row.columns.accessed,
                                      &row.columns.modified, &row.columns.size,
                                      &row.columns.attributes};
        for (int c = 0; c < 5; ++c) list_.SetItemText(at, c + 1, *texts[c]);
    }
    // Folder rows stand for their tree items, search rows for their records.
    list_.SetItemData(at, row.item != kNoItem ? static_cast<std::int64_t>(row.item) : row.entry);
}

void VolumeScanDlg::ShowRows(const std::vector<FileRow>& rows, bool withColumns) {
    list_.DeleteAllItems();
    for (const FileRow& row : rows) AddRow(row, withColumns);
    listView_->Refresh();
}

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
    if (!scanner || ItemRecord(item) == kNoEntry) return;
    FillOnDemand(tree_, &icons_, *scanner, item, false);
    if (emptyListOnExpand_ && tree_.GetChildItem(item) != kNoItem) {
        list_.DeleteAllItems();
        listView_->Refresh();
    }
}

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
    treeView_->Refresh();
}

void VolumeScanDlg::OnListClick(int row, bool onCheckBox, bool tick) {
    if (!onCheckBox || showingSearchResults || !Scanner()) return;
    auto item = static_cast<TreeItem>(list_.GetItemData(row));
    if (item == kNoItem || !tree_.FindRecord(item)) return;
    tree_.SetCheck(item, tick);
    treeView_->Refresh();
}

void VolumeScanDlg::SaveSingleFile(EntryKey entry) {
    FileSystemScanner* scanner = Scanner();
    if (!scanner) return;
    if (scanRunning || WorkerRunning()) {
        ShowMessage(this, kBusy);
        return;
    }
    // Without an output folder the file would land in the file system's root.
    if (saveFolder.isEmpty()) {
        saveFolder = ChooseFolder(this, kChooseFolder);
        saveFolderEdit_->setText(saveFolder);
        if (saveFolder.isEmpty()) {
            ShowMessage(this, kNoFolder);
            return;
        }
    }
    std::filesystem::path written =
        tarnwick::SaveSingleFile(*scanner, entry, saveFolder.toStdString());
    if (!written.empty() && family_ && family_->announcesSingleSave)
        ShowMessage(this, QString::fromStdString(
                              Format("file is dumped in path  :  %s   ", written.c_str())));
}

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
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        grey.setColor(group, QPalette::Base, base);
        grey.setColor(group, QPalette::Text, text);
    }
    treeView_->setPalette(grey);
}

void VolumeScanDlg::OnSave() {
    if (scanRunning || WorkerRunning()) {
        ShowMessage(this, kBusy);
        return;
    }
    saveFolder = ChooseFolder(this, kChooseFolder);
    saveFolderEdit_->setText(saveFolder);
    if (saveFolder.isEmpty()) {
        ShowMessage(this, kNoFolder);
        return;
    }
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
    StartWorker(Work::Save, [this, scanner, folder, output] {
        SaveFolder(*scanner, folder, output, session_->Context(), [this](const std::string& line) {
            QString text = QString::fromStdString(line);
            reporter_.Post([this, text] { sizeLine_->setText(text); });
        });
    });
}

void VolumeScanDlg::SaveEnded() {
    SetBusy(false, false);
    back_->setEnabled(true);
    ShowWorkerControls(false);
    sizeLine_->clear();
}

void VolumeScanDlg::OnSearch() {
    FileSystemScanner* scanner = Scanner();
    if (scanRunning || WorkerRunning() || !scanner) {
        ShowMessage(this, kBusy);
        return;
    }
    progress_->setValue(0);
    ShowWorkerControls(true);
    const std::string pattern = searchEdit_->text().toStdString();
    TheAppState().searchText = pattern;
    list_.DeleteAllItems();
    listView_->Refresh();
    showingSearchResults = true;
    SetBusy(true, true);
    StartWorker(Work::Search, [this, scanner, pattern] {
        SearchOutcome outcome =
            SearchEntries(*scanner, pattern, session_->Context(), [this](const FileRow& row) {
                reporter_.Post([this, row] {
                    AddRow(row, true);
                    listView_->Refresh();
                });
            });
        searchOutcome_ = static_cast<int>(outcome);
    });
}

void VolumeScanDlg::SearchEnded() {
    SetBusy(false, true);
    listView_->Refresh();
    // An invalid pattern ends the search at once and leaves the worker's
    // controls as they are.
    if (searchOutcome_ != static_cast<int>(SearchOutcome::Finished)) return;
    stopPressed = false;
    ShowWorkerControls(false);
}

}  // namespace tarnwick
