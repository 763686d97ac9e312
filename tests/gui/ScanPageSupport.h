// What the scan-page tests do the same way: find a tree item by its name,
// click a part of it as a mouse does, and take a volume picked on the first
// page through its information and mode pages to a finished scan.
#pragma once

#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

#include "app/ParceModeNtfsDlg.h"
#include "app/Physical_DriveDialog.h"
#include "app/VolumeOperations.h"
#include "app/VolumeScanDlg.h"
#include "controls/qt/CheckTreeView.h"
#include "tests/gui/GuiTestSupport.h"

namespace tarnwick::test {

// The child of `parent` shown as `name` (surrounding blanks aside), or kNoItem.
inline TreeItem Child(VolumeScanDlg* page, TreeItem parent, const QString& name) {
    CCheckTreeCtrl& tree = page->Tree();
    for (TreeItem item = tree.GetChildItem(parent); item != kNoItem;
         item = tree.GetNextSiblingItem(item))
        if (QString::fromStdString(tree.GetItemText(item)).trimmed() == name) return item;
    return kNoItem;
}

// Scrolls `item` to the top of the view and clicks a part of it; a double
// click is a click followed by the double-click event, as a mouse sends them.
inline bool ClickPart(VolumeScanDlg* page, TreeItem item, TreeHit part, bool twice = false) {
    CCheckTreeCtrl& tree = page->Tree();
    int index = 0;
    for (TreeItem row = tree.GetChildItem(kTreeRoot); row != item;
         row = tree.GetNextVisibleItem(row)) {
        if (row == kNoItem) return false;
        ++index;
    }
    page->TreeView()->verticalScrollBar()->setValue(index);
    QRect rect = page->TreeView()->PartRect(item, part);
    if (rect.isEmpty()) return false;
    QWidget* viewport = page->TreeView()->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, rect.center());
    if (twice) QTest::mouseDClick(viewport, Qt::LeftButton, {}, rect.center());
    return true;
}

// Selects the first item under `group` ("VOLUMES:", "PHYSICAL DRIVES:") on the first page.
inline void SelectFirstIn(Physical_DriveDialog* drives, const QString& group) {
    auto* tree = drives->Control<QTreeWidget>(1022);
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(0) == group)
            tree->setCurrentItem(tree->topLevelItem(i)->child(0));
}

// The volume selected on the first page, through Next, its information page
// and Standard mode, to the scan page once the scan has ended; null when a
// page did not come.
inline VolumeScanDlg* ScanSelectedVolume(Physical_DriveDialog* drives) {
    if (!Click(drives, 1003)) return nullptr;
    auto* info = VisiblePage<VolumeOperations>();
    if (!info || !Click(info, 1046)) return nullptr;
    auto* mode = VisiblePage<ParceModeNtfsDlg>();
    if (!mode || !Click(mode, 1053)) return nullptr;
    auto* page = VisiblePage<VolumeScanDlg>();
    if (page && !QTest::qWaitFor([page] { return !page->WorkerRunning(); }, 60000)) return nullptr;
    return page;
}

}  // namespace tarnwick::test
