// The desktop program reads container images of the sample disk as it reads
// the raw disk: "Add image…" takes an E01 set, qcow2, VHDX, VMDK, VHD and split sets by
// their first file, the volume list shows the same volumes and the scan page
// the same tree.
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "app/CPellicorApp.h"
#include "app/DriveParsingModes.h"
#include "app/ParceModeNtfsDlg.h"
#include "app/Physical_DriveDialog.h"
#include "app/PopulateDriveDlg.h"
#include "app/VolumeScanDlg.h"
#include "tests/gui/GuiTestSupport.h"

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Collects the texts of every column in one row, in column order, so two rows can be compared as
// whole lists.
QStringList RowTexts(QTableWidget* list, int row) {
    QStringList texts;
    for (int c = 0; c < list->columnCount(); ++c) texts << list->item(row, c)->text();
    return texts;
}

// What the wizard shows for `image`: the volume rows and, for the first
// volume, the names of the scan page's top level.
struct Shown {
    // One list of cell texts for each volume row, in the order the list shows them.
    QList<QStringList> rows;
    // Names of the children of the tree's single top item, in sibling order.
    QStringList topLevel;
};

}  // namespace

class ContainersTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir lockDir_;
    QTemporaryDir images_;
    std::unique_ptr<CPellicorApp> app_;
    std::unique_ptr<BoxRecorder> boxes_;
    std::unique_ptr<Physical_DriveDialog> drives_;

    // Runs the command under bash -c inside single quotes, with all output discarded, and returns
    // true only on exit status 0. For this reason the command itself must not contain a single
    // quote.
    bool Shell(const QString& command) {
        return std::system(("bash -c '" + command + "' >/dev/null 2>&1").toStdString().c_str()) ==
               0;
    }

    // Walks the wizard from the drive dialog through to the scan page for `image`. It stops at the
    // first step that fails and returns whatever it has collected so far, so empty rows mean the
    // volume list was never reached or had no volumes.
    Shown Walk(const QString& image) {
        Shown shown;
        // The old dialog is dropped and the catalog emptied, so images added in earlier walks do
        // not add drives to this one.
        drives_.reset();
        app_->catalog = {};
        drives_ = std::make_unique<Physical_DriveDialog>();
        if (!drives_->Create()) return shown;
        drives_->show();
        if (!drives_->AddImage(image)) return shown;  // as "Add image…" does
        if (!Click(drives_.get(), 1003)) return shown;
        auto* modes = VisiblePage<DriveParsingModes>();
        if (!modes || !Click(modes, 1229)) return shown;
        QPointer<PopulateDriveDlg> list = VisiblePage<PopulateDriveDlg>();
        if (!list) return shown;
        auto* rows = list->Control<QTableWidget>(1031);
        for (int r = 0; r < rows->rowCount(); ++r) shown.rows << RowTexts(rows, r);
        // With no volume there is nothing to pick, so the walk ends with the rows alone.
        if (rows->rowCount() == 0) return shown;
        rows->selectRow(0);
        if (!Click(list, 1046)) return shown;
        auto* mode = VisiblePage<ParceModeNtfsDlg>();
        if (!mode || !Click(mode, 1053)) return shown;
        auto* scan = VisiblePage<VolumeScanDlg>();
        if (!scan) return shown;
        auto* done = scan->findChild<QPushButton*>("id1057");
        // The done button becomes enabled when the scan finishes. The walk waits up to 60 seconds
        // for it before reading the tree.
        if (!done || !QTest::qWaitFor([&] { return done->isEnabled(); }, 60000)) return shown;
        // The tree's first item under kTreeRoot is the volume's own root; its children are the top
        // level being compared.
        const TreeItem root = scan->Tree().GetChildItem(kTreeRoot);
        for (TreeItem item = scan->Tree().GetChildItem(root); item != kNoItem;
             item = scan->Tree().GetNextSiblingItem(item))
            shown.topLevel << QString::fromStdString(scan->Tree().GetItemText(item));
        // Closes the scan page, so the next walk starts from a fresh drive dialog.
        Click(scan, 1057);
        return shown;
    }

  private slots:
    // Makes every container from the one raw sample disk: an E01 set in 2 MiB segments, qcow2,
    // VHDX, VMDK, a fixed VHD, and 3 MiB split pieces numbered from 001. Each should therefore
    // show exactly what the raw disk shows.
    void initTestCase() {
        QVERIFY(lockDir_.isValid() && images_.isValid());
        app_ = std::make_unique<CPellicorApp>(lockDir_.path().toStdString());
        const QString samples = SampleDiskDir();
        QVERIFY2(!samples.isEmpty(), "the sample disks could not be made");
        const QString raw = samples + "/mbr.img";
        const QString dir = images_.path();
        QVERIFY(Shell("mkdir -p " + dir + "/e01 && ewfacquire -u -q -c deflate:fast -S 2MiB -t " +
                      dir + "/e01/disk " + raw));
        QVERIFY(Shell("qemu-img convert -O qcow2 " + raw + " " + dir + "/disk.qcow2"));
        QVERIFY(Shell("qemu-img convert -O vhdx " + raw + " " + dir + "/disk.vhdx"));
        QVERIFY(Shell("qemu-img convert -O vmdk " + raw + " " + dir + "/disk.vmdk"));
        QVERIFY(
            Shell("qemu-img convert -O vpc -o subformat=fixed " + raw + " " + dir + "/disk.vhd"));
        QVERIFY(Shell("mkdir -p " + dir + "/split && split -b 3M -d -a 3 --numeric-suffixes=1 " +
                      raw + " " + dir + "/split/disk."));
    }

    // A fresh recorder for each test, so only this test's message boxes are compared.
    void init() { boxes_ = std::make_unique<BoxRecorder>(); }
    void cleanup() {
        drives_.reset();
        boxes_.reset();
    }

    void containersShowWhatTheRawDiskShows() {
        const Shown raw = Walk(SampleDiskDir() + "/mbr.img");
        // The raw disk's walk is the reference that every container below must match.
        QCOMPARE(raw.rows.size(), 5);
        QVERIFY(raw.topLevel.contains("README.TXT"));
        // The same boxes too: the scan's end, and no error.
        const QStringList rawBoxes = boxes_->Texts();
        for (const char* name : {"e01/disk.E01", "disk.qcow2", "disk.vhdx", "disk.vmdk", "disk.vhd",
                                 "split/disk.001"}) {
            // Cleared before each walk, so that walk's boxes alone are compared with the raw
            // disk's.
            boxes_->boxes.clear();
            const Shown shown = Walk(images_.path() + "/" + name);
            QVERIFY2(!shown.rows.isEmpty(), name);
            QCOMPARE(boxes_->Texts(), rawBoxes);
            QCOMPARE(shown.rows, raw.rows);
            QCOMPARE(shown.topLevel, raw.topLevel);
        }
    }

    // Copies only the first two segments of an E01 set made in 2 MiB pieces, so the set stops
    // short of segment 3. The walk must then end before the volume list and say which segment is
    // missing.
    void aDamagedContainerSaysWhy() {
        const QString dir = images_.path() + "/short";
        QVERIFY(Shell("mkdir -p " + dir + " && cp " + images_.path() + "/e01/disk.E01 " +
                      images_.path() + "/e01/disk.E02 " + dir));
        const Shown shown = Walk(dir + "/disk.E01");
        QVERIFY(shown.rows.isEmpty());
        QVERIFY2(boxes_->Texts().join("\n").contains("E01 segment 3 missing"),
                 qPrintable(boxes_->Texts().join("; ")));
    }
};

QTEST_MAIN(ContainersTest)
#include "Containers.moc"
