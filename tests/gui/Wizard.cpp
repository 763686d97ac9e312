// The wizard's page chain from a disk image to the recovery mode page, the
// messages each page gives for a bad choice, Enter/Escape, the close question,
// the single-instance rule and a signature scan stopped by the user.
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <cerrno>
#include <cstdlib>

#include "app/CPellicorApp.h"
#include "app/DeviceAccess.h"
#include "app/DriveParsingModes.h"
#include "app/ParceModeNtfsDlg.h"
#include "app/Physical_DriveDialog.h"
#include "app/PopulateDriveDlg.h"
#include "app/SectorUpDown.h"
#include "app/SingleInstance.h"
#include "app/VolumeOperations.h"
#include "app/VolumeScanDlg.h"
#include "disk/FileReadSeek.h"
#include "tests/gui/GuiTestSupport.h"

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Builds a volume record for the drive page's "VOLUMES:" group. The volume name repeats the root
// path. The byte size comes from the size text, so `sizeText` must be set before `VolumeSizeMiB`
// reads the record. If `VolumeSizeMiB` gives 100 for "100  MB", then sizeBytes is 100 * 1048576 =
// 104857600.
VolumeRecord Volume(const char* fileSystem, const char* rootPath, const char* sizeText) {
    VolumeRecord record;
    record.fileSystem = fileSystem;
    record.rootPath = rootPath;
    record.volumeName = rootPath;
    record.sizeText = sizeText;
    record.sizeBytes = VolumeSizeMiB(record) * 1048576;
    return record;
}

// Collects the text of every column of one row, left to right, so a whole row can be compared
// against one expected list. Every cell of the row must hold an item.
QStringList RowTexts(QTableWidget* list, int row) {
    QStringList texts;
    for (int c = 0; c < list->columnCount(); ++c) texts << list->item(row, c)->text();
    return texts;
}

}  // namespace

// Each private slot is one Qt Test case, run in order. `init` and `cleanup` run around each case,
// and `initTestCase` runs once before all of them. The application object and the sample directory
// are shared by all cases. The first page and the message recorder are made fresh for each case.
class WizardTest : public QObject {
    Q_OBJECT

  private:
    // The lock directory given to the application. The missing-disk case also uses it as a parent
    // for a file name that is never created.
    QTemporaryDir lockDir_;
    // Built once. `OpenDrives` empties its catalog and refills it for each case.
    std::unique_ptr<CPellicorApp> app_;
    // Made anew in `init`, so each case starts with no recorded boxes and no queued answers.
    std::unique_ptr<BoxRecorder> boxes_;
    // The first page of the current case. `OpenDrives` and `cleanup` release it.
    std::unique_ptr<Physical_DriveDialog> drives_;
    // The folder of sample images (mbr.img, gpt.img, nombr.img) that the cases read or copy.
    QString samples_;

    // Replaces the first page with one built on a catalog holding only the given disk images and
    // volumes. Returns null when the page cannot be created, and shows it otherwise.
    Physical_DriveDialog* OpenDrives(const QStringList& disks,
                                     const std::vector<VolumeRecord>& volumes = {}) {
        // Releases the old page before its catalog is replaced, so no page from an earlier step is
        // left on the old entries.
        drives_.reset();
        // Clears both the disks and the volumes of the earlier case before the new ones are added.
        app_->catalog = {};
        for (const QString& disk : disks)
            app_->catalog.disks.push_back(DiskFromImage(disk.toStdString()));
        app_->catalog.volumes = volumes;
        // The page is constructed only after the catalog holds the new disks and volumes.
        drives_ = std::make_unique<Physical_DriveDialog>();
        if (!drives_->Create()) return nullptr;
        drives_->show();
        return drives_.get();
    }

    // Sets the current item of the drive tree to the `child`-th item under the top-level row whose
    // text is `group`. A negative `child` selects the group row itself, which the "VOLUMES:
    // itself" case needs. If no group matches, the selection stays as it was.
    static void Select(Physical_DriveDialog* page, const QString& group, int child) {
        auto* tree = page->Control<QTreeWidget>(1022);
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* top = tree->topLevelItem(i);
            if (top->text(0) == group) tree->setCurrentItem(child < 0 ? top : top->child(child));
        }
    }

    // Drive selection -> scan mode -> volume list (table walk) on the first disk.
    PopulateDriveDlg* VolumeListOf(const QString& disk) {
        // Walks from the first page to the volume list in three steps. Each step returns null as
        // soon as a page does not come, so callers need one null check.
        Physical_DriveDialog* drives = OpenDrives({disk});
        // Child 0 is the only disk, because the catalog was filled with just `disk`.
        Select(drives, "PHYSICAL DRIVES:", 0);
        if (!Click(drives, 1003)) return nullptr;
        auto* modes = VisiblePage<DriveParsingModes>();
        // Clicks 1229 on the scan mode page, with its default choice left as it is.
        if (!modes || !Click(modes, 1229)) return nullptr;
        return VisiblePage<PopulateDriveDlg>();
    }

  private slots:
    // Runs once: it builds the application on the temporary lock directory and makes the sample
    // disks that every case reads.
    void initTestCase() {
        QVERIFY(lockDir_.isValid());
        app_ = std::make_unique<CPellicorApp>(lockDir_.path().toStdString());
        samples_ = SampleDiskDir();
        QVERIFY2(!samples_.isEmpty(), "the sample disks could not be made");
    }

    // A new recorder for each case, so counts and texts of boxes never carry over from an earlier
    // case.
    void init() { boxes_ = std::make_unique<BoxRecorder>(); }

    // The first page goes first. Then queued deferred deletions are delivered, so pages closed
    // with a later delete are destroyed before the next case. The recorder is released last.
    void cleanup() {
        drives_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        boxes_.reset();
    }

    // Checks three pages on the way to the volume list: the first page, the list's parent widget
    // and the list itself.
    void everyPageIsTitledAndHasTheHelpMenu() {
        PopulateDriveDlg* list = VolumeListOf(samples_ + "/mbr.img");
        QVERIFY(list);
        for (QWidget* page :
             {static_cast<QWidget*>(drives_.get()), static_cast<QWidget*>(list->parentWidget()),
              static_cast<QWidget*>(list)}) {
            QCOMPARE(page->windowTitle(), QString("Velmora Tarnwick v1.0"));
            // The help button is found by its object name, "id" followed by the control id.
            auto* help = page->findChild<QToolButton*>("id1326");
            QVERIFY(help && help->menu());
            QStringList items;
            // Strips the mnemonic markers, so "&Help" compares as "Help".
            for (QAction* action : help->menu()->actions()) items << action->text().remove('&');
            QCOMPARE(items, QStringList({"Help", "About", "Software Webpage"}));
        }
        // These tooltips belong to the volume list page's own buttons.
        QCOMPARE(list->Control<QPushButton>(1229)->toolTip(), QString("Filter volume entries."));
        QCOMPARE(list->Control<QPushButton>(1160)->toolTip(), QString("Add Custom Volume entry."));
        QCOMPARE(list->Control<QPushButton>(1046)->toolTip(), QString("Next"));
        QCOMPARE(list->Control<QPushButton>(1036)->toolTip(), QString("Back"));
    }

    // The table walk lists the volumes in table order; Next on a FAT32 row
    // reaches the recovery mode page, and the chain walks back unchanged.
    void chainFromDiskImageToRecoveryModeAndBack() {
        // Walks the whole chain forward and back on mbr.img, checking the state of each page on
        // the way.
        const QString disk = samples_ + "/mbr.img";
        Physical_DriveDialog* drives = OpenDrives({disk});
        Select(drives, "PHYSICAL DRIVES:", 0);
        QVERIFY(Click(drives, 1003));
        auto* modes = VisiblePage<DriveParsingModes>();
        QVERIFY(modes);
        // The first page hides once the scan mode page is shown.
        QVERIFY(!drives->isVisible());
        // Label 1263 shows the path of the selected disk image.
        QCOMPARE(modes->Control<QLabel>(1263)->text(), disk);
        // By default 1323 is checked, and 1144 and 1153 stay disabled. `scanModeControls` shows
        // that they are enabled only after 1324 is chosen.
        QVERIFY(modes->Control<QRadioButton>(1323)->isChecked());
        QVERIFY(!modes->Control<QCheckBox>(1144)->isEnabled());
        QVERIFY(!modes->Control<QCheckBox>(1153)->isEnabled());
        QVERIFY(Click(modes, 1229));

        // A guarded pointer, so the case can later see that Back destroyed this page.
        QPointer<PopulateDriveDlg> list = VisiblePage<PopulateDriveDlg>();
        QVERIFY(list);
        auto* rows = list->Control<QTableWidget>(1031);
        // The columns are index, file system, size text and start sector. The rows come in table
        // order, lowest start first.
        const QList<QStringList> expected = {
            {"0", "FAT32", "40   MB", "2048"},  {"1", "FAT16", "16   MB", "86016"},
            {"2", "extX", "8   MB", "120832"},  {"3", "FAT64", "8   MB", "139264"},
            {"4", "FAT16", "6   MB", "174080"},
        };
        // The row count must match before the rows are compared one by one.
        QCOMPARE(rows->rowCount(), expected.size());
        for (int r = 0; r < rows->rowCount(); ++r) QCOMPARE(RowTexts(rows, r), expected[r]);
        // For a table walk, 1160 and 1034 stay hidden while 1131 is enabled.
        QVERIFY(!list->Control<QPushButton>(1160)->isVisible());
        QVERIFY(list->Control<QCheckBox>(1131)->isEnabled());
        QVERIFY(!list->Control<QPushButton>(1034)->isVisible());

        // Selecting row 0 fills the index label and the start and end sector fields.
        rows->selectRow(0);
        QCOMPARE(list->Control<QLabel>(1143)->text(), QString("0"));
        QCOMPARE(list->Control<QLineEdit>(1146)->text(), QString("2048"));
        // The end sector is the start plus the size in 512-byte sectors, less one. 40 MB is 40 *
        // 2048 = 81920 sectors, and 2048 + 81920 - 1 = 83967.
        QCOMPARE(list->Control<QLineEdit>(1149)->text(), QString::number(2048 + 40 * 2048 - 1));
        // Next carries the selected row's record to the recovery mode page.
        QVERIFY(Click(list, 1046));
        auto* mode = VisiblePage<ParceModeNtfsDlg>();
        QVERIFY(mode);
        QCOMPARE(QString::fromStdString(mode->volume.fileSystem), QString("FAT32"));
        QCOMPARE(mode->volume.startSector, 2048);
        // 1047 is checked, which matches recoveryMode 1. `recoveryModesByLabel` shows that 1048
        // gives 2.
        QVERIFY(mode->Control<QRadioButton>(1047)->isChecked());
        QCOMPARE(mode->recoveryMode, 1);

        // Next goes on to the scan page with Standard; Back once its scan is done.
        QVERIFY(Click(mode, 1053));
        // The scan page is found only as a WizardPage and is recognised by its dialog id.
        auto* scan = VisiblePage<WizardPage>();
        QVERIFY(scan);
        QCOMPARE(scan->dialogId(), kScanPageId);
        QVERIFY(!mode->isVisible());
        // Waits up to 60 seconds for the scan to end, which shows as button 1057 becoming enabled.
        // The click on 1057 then brings the recovery mode page back.
        QTRY_VERIFY_WITH_TIMEOUT(scan->findChild<QPushButton*>("id1057")->isEnabled(), 60000);
        QVERIFY(Click(scan, 1057));
        QCOMPARE(VisiblePage<ParceModeNtfsDlg>(), mode);
        // Boxes shown by the scan page are dropped here, so the final check covers only the later
        // steps.
        boxes_->Clear();

        // Clicking 1051 goes back. Queued deletions are then delivered, so any page removed by
        // Back is gone before the list is checked.
        QVERIFY(Click(mode, 1051));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The same list object comes back, with its rows and its selected row kept.
        QCOMPARE(VisiblePage<PopulateDriveDlg>(), list.data());
        QCOMPARE(rows->rowCount(), expected.size());
        QCOMPARE(rows->currentRow(), 0);

        // Back from the volume list destroys it; Next makes a new one that scans afresh.
        modes->Control<QCheckBox>(1253)->setChecked(false);
        // With 1253 cleared just above, Back on the list destroys it once deferred deletions run,
        // and the guarded pointer becomes null.
        QVERIFY(Click(list, 1036));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(list.isNull());
        QCOMPARE(VisiblePage<DriveParsingModes>(), modes);
        // A second Next makes a new list whose walk again finds the five rows.
        QVERIFY(Click(modes, 1229));
        auto* again = VisiblePage<PopulateDriveDlg>();
        QVERIFY(again);
        QCOMPARE(again->Control<QTableWidget>(1031)->rowCount(), expected.size());
        // No box may have appeared in this walk since the recorder was last cleared.
        QVERIFY(boxes_->boxes.isEmpty());
    }

    // A lettered volume goes through the volume information page.
    void chainThroughVolumeInformation() {
        // Two mounted volumes and no disks, so "VOLUMES:" is the first group.
        Physical_DriveDialog* drives = OpenDrives({}, {Volume("FAT32", "/media/a", "100  MB"),
                                                       Volume("exFAT", "/media/b", "512000  MB")});
        auto* tree = drives->Control<QTreeWidget>(1022);
        QCOMPARE(tree->topLevelItem(0)->text(0), QString("VOLUMES:"));
        // Descending, as drive letters are listed Z first.
        QCOMPARE(tree->topLevelItem(0)->child(0)->text(0), QString("/media/b"));
        // Child 0 is "/media/b", because of the descending order checked above.
        Select(drives, "VOLUMES:", 0);
        QVERIFY(Click(drives, 1003));
        auto* info = VisiblePage<VolumeOperations>();
        QVERIFY(info);
        // The information page shows the root path, file system and size text of the record as
        // given.
        QCOMPARE(info->Control<QLabel>(1039)->text(), QString("/media/b"));
        QCOMPARE(info->Control<QLabel>(1041)->text(), QString("exFAT"));
        QCOMPARE(info->Control<QLabel>(1042)->text(), QString("512000  MB"));
        QVERIFY(Click(info, 1046));
        auto* mode = VisiblePage<ParceModeNtfsDlg>();
        QVERIFY(mode);
        // For exFAT, 1048 is offered and 1049 is not, as the exFAT row of
        // `recoveryModesByLabel_data` also states.
        QVERIFY(mode->Control<QRadioButton>(1048)->isVisibleTo(mode));
        QVERIFY(!mode->Control<QRadioButton>(1049)->isVisibleTo(mode));
        QVERIFY(Click(mode, 1048));
        // exFAT reads a formatted drive's chains differently, so it offers the choice.
        QVERIFY(mode->Control<QCheckBox>(1255)->isVisibleTo(mode));
        // Going through the information page marks in the app state that a lettered volume was
        // chosen.
        QVERIFY(TheAppState().volumeLetterChosen);
    }

    // Volumes nested in a volume are rows below it, named by their path; a
    // locked one says what it needs, one holding others says to choose.
    void nestedVolumesAreRowsBelowTheirs() {
        // The fixture script builds nested.img in a temporary folder and throws its output away. A
        // zero exit status means the image was made.
        QTemporaryDir dir;
        const std::string make = TARNWICK_SOURCE_DIR "/tests/fixtures/make-nested-disk.sh '" +
                                 dir.path().toStdString() + "' >/dev/null 2>&1";
        QCOMPARE(std::system(make.c_str()), 0);
        // The script leaves nested.luks only when it could make an encrypted volume, so that case
        // expects three rows instead of two.
        const bool luks = QFileInfo::exists(dir.path() + "/nested.luks");
        PopulateDriveDlg* list = VolumeListOf(dir.path() + "/nested.img");
        QVERIFY(list);
        auto* rows = list->Control<QTableWidget>(1031);
        QCOMPARE(rows->rowCount(), luks ? 3 : 2);
        // The outer volume is row "0". The volume inside it is named by the path "0/1" and starts
        // at sector 4096.
        QCOMPARE(RowTexts(rows, 0), QStringList({"0", "partition table", "12   MB", "2048"}));
        QCOMPARE(RowTexts(rows, 1), QStringList({"0/1", "FAT16", "8   MB", "4096"}));

        // Next on the outer volume gives a box and no new page.
        rows->selectRow(0);
        QVERIFY(Click(list, 1046));
        QCOMPARE(boxes_->Texts(),
                 QStringList({"Volume 0 holds volumes of its own; choose one of them."}));
        boxes_->Clear();
        if (luks) {
            // The encrypted row is selected and refused with a message naming its format.
            QCOMPARE(RowTexts(rows, 2).mid(0, 2), QStringList({"1", "LUKS1"}));
            rows->selectRow(2);
            QVERIFY(Click(list, 1046));
            QCOMPARE(boxes_->Texts(), QStringList({"Volume 1 is encrypted (LUKS1): it needs a "
                                                   "passphrase or key file before it can be "
                                                   "read."}));
            boxes_->Clear();
        }
        // Neither refusal opened the recovery mode page.
        QVERIFY(!VisiblePage<ParceModeNtfsDlg>());
        rows->selectRow(1);
        QVERIFY(Click(list, 1046));
        auto* mode = VisiblePage<ParceModeNtfsDlg>();
        QVERIFY(mode);
        QCOMPARE(QString::fromStdString(mode->volume.fileSystem), QString("FAT16"));
        // The nested volume's own start sector is carried over, not its parent's 2048.
        QCOMPARE(mode->volume.startSector, 4096);
        QVERIFY(boxes_->boxes.isEmpty());
    }

    // Each row gives a choice key, read by `messagesForBadChoices`, and the expected box texts.
    // '|' separates texts when more than one box is expected.
    void messagesForBadChoices_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("message");
        // Nothing is selected on the first page before Next.
        QTest::newRow("nothing selected") << "drives-none"
                                          << "Please select a volume or a drive..";
        QTest::newRow("VOLUMES: itself") << "drives-volumes"
                                         << "Please select a volume or a drive..";
        QTest::newRow("no row") << "list-none"
                                << "please select a valid volume.";
        QTest::newRow("ext volume") << "list-ext"
                                    << "Software does not support selected file system.";
        QTest::newRow("a file system no family reads")
            << "info-udf"
            << "Software does not support selected file system.";
        // Expects two distinct texts, the reader's message first and then the list's.
        QTest::newRow("missing disk") << "missing-disk"
                                      << "invalid handle ...|file not opened..";
    }

    // Builds the state named by `choice`, tries to go on, and checks that the current page stays,
    // that the expected boxes appeared and that no recovery mode page came.
    void messagesForBadChoices() {
        QFETCH(QString, choice);
        QFETCH(QString, message);
        QWidget* stays = nullptr;
        // The drive and UDF cases use a first page with mbr.img and one UDF volume.
        if (choice.startsWith("drives") || choice == "info-udf") {
            Physical_DriveDialog* drives =
                OpenDrives({samples_ + "/mbr.img"}, {Volume("UDF", "/media/c", "10  MB")});
            // -1 selects the "VOLUMES:" row itself. "drives-none" selects nothing at all.
            if (choice == "drives-volumes") Select(drives, "VOLUMES:", -1);
            if (choice == "info-udf") {
                Select(drives, "VOLUMES:", 0);
                QVERIFY(Click(drives, 1003));
                // For the UDF case, the information page is the page that must stay.
                stays = VisiblePage<VolumeOperations>();
                QVERIFY(Click(stays, 1046));
            } else {
                stays = drives;
                QVERIFY(Click(drives, 1003));
            }
        } else if (choice == "missing-disk") {
            // This file name is never created, so opening it fails and the list has no rows. Its
            // messages appear while the pages open, with no click needed.
            PopulateDriveDlg* list = VolumeListOf(lockDir_.path() + "/no-such-disk.img");
            QVERIFY(list);
            stays = list;
            QCOMPARE(list->Control<QTableWidget>(1031)->rowCount(), 0);
        } else {
            PopulateDriveDlg* list = VolumeListOf(samples_ + "/mbr.img");
            QVERIFY(list);
            // Row 2 is the extX volume. "list-none" leaves every row unselected.
            if (choice == "list-ext") list->Control<QTableWidget>(1031)->selectRow(2);
            stays = list;
            QVERIFY(Click(list, 1046));
        }
        // The page where the choice was made is still shown.
        QVERIFY(stays->isVisible());
        QStringList expected = message.split('|');
        // The missing disk: the reader's message comes once from the scan mode page
        // and once more from the volume list's own open.
        QStringList shown = boxes_->Texts();
        // Duplicates are removed so the expected list names each distinct text once, in first-seen
        // order.
        shown.removeDuplicates();
        QCOMPARE(shown, expected);
        QVERIFY(!VisiblePage<ParceModeNtfsDlg>());
    }

    // Custom settings override the row: the sectors and the chosen file system.
    void customSettingsMakeTheRecord() {
        // Custom settings replace the start and end sectors and the file system that the selected
        // row would give.
        PopulateDriveDlg* list = VolumeListOf(samples_ + "/mbr.img");
        QVERIFY(list);
        auto* rows = list->Control<QTableWidget>(1031);
        // extX alone is refused, as the "ext volume" case shows.
        rows->selectRow(2);  // extX: refused without custom settings
        // The file-system combo shows FAT64 even though the row says extX.
        QCOMPARE(list->Control<QComboBox>(1152)->currentText(), QString("FAT64"));
        // A real click on 1131 turns custom settings on and enables the combo.
        ClickAt(list->Control<QCheckBox>(1131));
        QVERIFY(list->Control<QComboBox>(1152)->isEnabled());
        // An assistive tool's toggle (no click) switches the settings off and on too.
        QAccessibleInterface* box =
            QAccessible::queryAccessibleInterface(list->Control<QCheckBox>(1131));
        // The checkbox must expose an action interface for the toggle below to run.
        QVERIFY(box && box->actionInterface());
        // The first toggle turns the settings off and the second turns them back on. The combo's
        // enabled state follows each time.
        for (bool on : {false, true}) {
            box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
            QCOMPARE(list->Control<QCheckBox>(1131)->isChecked(), on);
            QCOMPARE(list->Control<QComboBox>(1152)->isEnabled(), on);
        }
        // The start field is paired with a SectorUpDown control.
        auto* start = list->findChild<SectorUpDown*>();
        QVERIFY(start);
        // 206847 - 2048 + 1 = 204800 sectors, and 204800 / 2048 = 100 MB, which gives the size
        // text "100".
        list->Control<QLineEdit>(1146)->setText("2048");
        list->Control<QLineEdit>(1149)->setText("206847");
        list->Control<QComboBox>(1152)->setCurrentText("FAT32");
        QVERIFY(Click(list, 1046));
        auto* mode = VisiblePage<ParceModeNtfsDlg>();
        QVERIFY(mode);
        // The custom file system is stored in lower case ("fat32"), while a record taken from a
        // row keeps the row's "FAT32".
        QCOMPARE(QString::fromStdString(mode->volume.fileSystem), QString("fat32"));
        QCOMPARE(QString::fromStdString(mode->volume.sizeText), QString("100"));
        QCOMPARE(mode->volume.startSector, 2048);

        // Back, custom settings off: the record comes back from the row's texts.
        QVERIFY(Click(mode, 1051));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        rows->selectRow(0);
        // This click turns custom settings off, so the next record comes from row 0's texts.
        ClickAt(list->Control<QCheckBox>(1131));
        QVERIFY(Click(list, 1046));
        mode = VisiblePage<ParceModeNtfsDlg>();
        QVERIFY(mode);
        QCOMPARE(QString::fromStdString(mode->volume.fileSystem), QString("FAT32"));
        // The size text is the row's "40", not the custom "100" of the first pass.
        QCOMPARE(QString::fromStdString(mode->volume.sizeText), QString("40"));
        QVERIFY(boxes_->boxes.isEmpty());
    }

    // A click on a row picks the "Treat file system as:" entry its label begins;
    // a label no entry begins with leaves the choice as it was.
    void rowClickPicksTheTreatAsEntry() {
        // gpt.img, with 1253 clicked on the scan mode page, gives four rows.
        Physical_DriveDialog* drives = OpenDrives({samples_ + "/gpt.img"});
        Select(drives, "PHYSICAL DRIVES:", 0);
        QVERIFY(Click(drives, 1003));
        auto* modes = VisiblePage<DriveParsingModes>();
        QVERIFY(Click(modes, 1253));  // GPT format
        QVERIFY(Click(modes, 1229));
        auto* list = VisiblePage<PopulateDriveDlg>();
        QVERIFY(list);
        auto* rows = list->Control<QTableWidget>(1031);
        auto* treatAs = list->Control<QComboBox>(1152);
        QStringList labels;
        // Column 1 holds each row's file-system label.
        for (int r = 0; r < rows->rowCount(); ++r) labels << rows->item(r, 1)->text();
        QCOMPARE(labels, QStringList({"FAT32", "FAT64", "Linux filesystem", "HFS+"}));
        // "Linux filesystem" begins no combo entry, so row 2 keeps the FAT64 chosen for row 1.
        const QStringList picked = {"FAT32", "FAT64", "FAT64", "HFS+"};
        for (int r = 0; r < rows->rowCount(); ++r) {
            // Clicks the centre of the label cell as a mouse would, since the choice follows a row
            // click.
            QRect cell = rows->visualItemRect(rows->item(r, 1));
            QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, cell.center());
            QCOMPARE(rows->currentRow(), r);
            QCOMPARE(treatAs->currentText(), picked[r]);
        }
    }

    // Checks the start-sector up/down buttons and adding a custom row by hand.
    void upDownAndAddCustomVolume() {
        PopulateDriveDlg* list = VolumeListOf(samples_ + "/mbr.img");
        QVERIFY(list);
        auto* rows = list->Control<QTableWidget>(1031);
        // Row 1 is the FAT16 volume at 86016. Custom settings are turned on before the up/down
        // control is used.
        rows->selectRow(1);
        ClickAt(list->Control<QCheckBox>(1131));
        auto* edit = list->Control<QLineEdit>(1146);
        auto* upDown = list->Control<QWidget>(1145);
        QCOMPARE(edit->text(), QString("86016"));
        // The buttons are found inside 1145 by the object names "up" and "down".
        QTest::mouseClick(upDown->findChild<QToolButton*>("up"), Qt::LeftButton);
        QCOMPARE(edit->text(), QString("86017"));
        edit->setText("1");
        QTest::mouseClick(upDown->findChild<QToolButton*>("down"), Qt::LeftButton);
        QTest::mouseClick(upDown->findChild<QToolButton*>("down"), Qt::LeftButton);
        // Starting from 1, two steps down stop at 0 rather than going below zero.
        QCOMPARE(edit->text(), QString("0"));

        // A table walk has no "Add Custom Volume"; call it as a scan page would.
        list->OnAddCustomVolume();
        QCOMPARE(rows->rowCount(), 6);
        // The new row gets the next index, 5, with the label "CUSTOM " (trailing blank) and zero
        // size and start. It becomes current and turns custom settings on.
        QCOMPARE(RowTexts(rows, 5), QStringList({"5", "CUSTOM ", "0", "0"}));
        QCOMPARE(rows->currentRow(), 5);
        QVERIFY(list->Control<QCheckBox>(1131)->isChecked());
    }

    // Checks which scan mode controls enable which others.
    void scanModeControls() {
        Physical_DriveDialog* drives = OpenDrives({samples_ + "/mbr.img"});
        Select(drives, "PHYSICAL DRIVES:", 0);
        QVERIFY(Click(drives, 1003));
        auto* modes = VisiblePage<DriveParsingModes>();
        QVERIFY(modes);
        QVERIFY(!modes->Control<QLineEdit>(1157)->isEnabled());
        // Choosing 1324 enables 1144 and 1153 and unchecks 1323.
        QVERIFY(Click(modes, 1324));
        QVERIFY(modes->Control<QCheckBox>(1144)->isEnabled());
        QVERIFY(modes->Control<QCheckBox>(1153)->isEnabled());
        QVERIFY(!modes->Control<QRadioButton>(1323)->isChecked());
        // Checking 1153 enables both fields 1157 and 1158, and 1157 starts at "0".
        QVERIFY(Click(modes, 1153));
        QVERIFY(modes->Control<QLineEdit>(1157)->isEnabled());
        QVERIFY(modes->Control<QLineEdit>(1158)->isEnabled());
        QCOMPARE(modes->Control<QLineEdit>(1157)->text(), QString("0"));
        // Going back to 1323 unchecks 1153 and disables 1157 again.
        QVERIFY(Click(modes, 1323));
        QVERIFY(!modes->Control<QCheckBox>(1153)->isChecked());
        QVERIFY(!modes->Control<QLineEdit>(1157)->isEnabled());
    }

    // Each row gives a file-system label and whether 1048, 1049 and 1255 should be visible for it.
    void recoveryModesByLabel_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("advanced");
        QTest::addColumn<bool>("deep");
        QTest::addColumn<bool>("formatted");
        QTest::newRow("FAT32") << "FAT32" << true << false << true;
        QTest::newRow("fat16") << "fat16" << true << false << true;
        QTest::newRow("FAT64") << "FAT64" << true << false << true;
        QTest::newRow("exFAT") << "exFAT" << true << false << true;
        QTest::newRow("extX") << "extX" << false << false << false;
        QTest::newRow("HFS+") << "HFS+" << false << true << false;
        // The rows show that letter case does not matter and leading blanks are ignored. "FAT"
        // elsewhere in the name shows both 1048 and 1049 but not 1255.
        QTest::newRow("leading blanks") << "  fat32" << true << false << true;
        QTest::newRow("FAT later in the name") << "Basic FAT data" << true << true << false;
    }

    void recoveryModesByLabel() {
        QFETCH(QString, label);
        QFETCH(bool, advanced);
        QFETCH(bool, deep);
        QFETCH(bool, formatted);
        // A recovery mode page made on its own, with no parent. The label must be set before
        // Create, because the checks below follow it.
        ParceModeNtfsDlg page(nullptr);
        page.volume.fileSystem = label.toStdString();
        QVERIFY(page.Create());
        page.show();
        // 1047 is visible for every label.
        QVERIFY(page.Control<QRadioButton>(1047)->isVisible());
        QCOMPARE(page.Control<QRadioButton>(1048)->isVisible(), advanced);
        QCOMPARE(page.Control<QRadioButton>(1049)->isVisible(), deep);
        // Field 1129 is hidden in Standard mode but already holds "3".
        QVERIFY(!page.Control<QWidget>(1129)->isVisible());
        QCOMPARE(page.Control<QLineEdit>(1129)->text(), QString("3"));
        // Rows that do not offer 1048 end here.
        if (!advanced) return;
        QVERIFY(Click(&page, 1048));
        // 1048 sets mode 2 and shows 1129. Whether 1255 appears depends on the label.
        QCOMPARE(page.recoveryMode, 2);
        QVERIFY(page.Control<QWidget>(1129)->isVisible());
        QCOMPARE(page.Control<QCheckBox>(1255)->isVisible(), formatted);
        if (formatted) {
            // Checking 1255 sets driveFormatted. Choosing 1048 again clears both the flag and the
            // checkbox.
            QVERIFY(Click(&page, 1255));
            QVERIFY(TheAppState().driveFormatted);
            QVERIFY(Click(&page, 1048));  // choosing a mode again clears it
            QVERIFY(!TheAppState().driveFormatted);
            QVERIFY(!page.Control<QCheckBox>(1255)->isChecked());
        }
        // Going back to 1047 restores mode 1 and hides 1129.
        QVERIFY(Click(&page, 1047));
        QCOMPARE(page.recoveryMode, 1);
        QVERIFY(!page.Control<QWidget>(1129)->isVisible());
    }

    // Enter and Escape do nothing on any page: no box, no page change.
    void enterAndEscapeAreSwallowed() {
        // Reaches the recovery mode page, then sends each key to every page of the chain.
        PopulateDriveDlg* list = VolumeListOf(samples_ + "/mbr.img");
        QVERIFY(list);
        list->Control<QTableWidget>(1031)->selectRow(0);
        QVERIFY(Click(list, 1046));
        auto* mode = VisiblePage<ParceModeNtfsDlg>();
        QVERIFY(mode);
        // The four pages from the first page to the recovery mode page, taken in wizard order.
        const QList<QWidget*> pages = {drives_.get(), list->parentWidget(), list, mode};
        for (QWidget* page : pages) {
            // Pages hidden by the wizard are shown again so they can receive keys.
            page->show();
            for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
                // To the page and to the control that has the focus.
                QTest::keyClick(page, static_cast<Qt::Key>(key));
                for (auto* button : page->findChildren<QPushButton*>()) {
                    if (!button->isVisible()) continue;
                    button->setFocus();
                    QTest::keyClick(button, static_cast<Qt::Key>(key));
                }
                // The class name in the failure message names the page that closed.
                QVERIFY2(page->isVisible(), page->metaObject()->className());
            }
            // Each page except the recovery mode page is hidden again, so that page stays the
            // visible one for the checks below.
            if (page != mode) page->hide();
        }
        QVERIFY(boxes_->boxes.isEmpty());
        // No page changed, and no scan page appeared.
        QCOMPARE(VisiblePage<ParceModeNtfsDlg>(), mode);
        QVERIFY(!VisiblePage<VolumeScanDlg>());
    }

    // The close question: No leaves everything; Yes opens the web page, stops
    // the workers and ends the process.
    void closeQuestion() {
        // Closing a page asks whether to close the application.
        PopulateDriveDlg* list = VolumeListOf(samples_ + "/mbr.img");
        QVERIFY(list);
        int ended = -1;
        QStringList opened;
        // The hooks replace ending the process and opening a URL, so the test process survives and
        // records what would have happened. -1 means "not ended".
        SetEndProcessHook([&](int code) { ended = code; });
        SetOpenUrlHook([&](const QString& url) { opened << url; });
        // One answer, No, is used for the next question.
        boxes_->answers = {false};
        // No keeps the page open, does not end the process and opens nothing.
        list->close();
        QCOMPARE(boxes_->Texts(), QStringList({"Do you want to Close Application ?"}));
        QCOMPARE(boxes_->boxes[0].kind, BoxKind::Question);
        QVERIFY(list->isVisible());
        QCOMPARE(ended, -1);
        QVERIFY(opened.isEmpty());

        // Yes ends with code 0 and opens the web page address once.
        boxes_->answers = {true};
        list->close();
        QCOMPARE(ended, 0);
        QCOMPARE(opened, QStringList({WebPageAddress()}));
        // The default hooks come back, so later cases are not recorded here.
        SetEndProcessHook({});
        SetOpenUrlHook({});
    }

    // The hidden "EXIT" command ends the program's event loop, from the first
    // page and from a later one.
    void hiddenExitEndsTheModalLoop_data() {
        // Runs the exit from the first page and from the scan mode page.
        QTest::addColumn<bool>("fromScanMode");
        QTest::newRow("drive selection") << false;
        QTest::newRow("scan mode") << true;
    }

    // Runs the real event loop. The exit command must end it with code 0.
    void hiddenExitEndsTheModalLoop() {
        QFETCH(bool, fromScanMode);
        Physical_DriveDialog* drives = OpenDrives({samples_ + "/mbr.img"});
        QWidget* exitFrom = drives;
        // A zero-time timer runs this only after exec has started the loop. All state is captured
        // by reference, because the lambda runs while the case is still inside exec.
        QTimer::singleShot(0, this, [&] {
            if (fromScanMode) {
                Select(drives, "PHYSICAL DRIVES:", 0);
                Click(drives, 1003);
                // Null when the scan mode page did not come. In that case nothing is clicked and
                // the guard timer ends the loop.
                exitFrom = VisiblePage<DriveParsingModes>();
            }
            // The hidden command is the button named "id1".
            if (exitFrom) exitFrom->findChild<QPushButton*>("id1")->click();
        });
        // After 20 seconds the loop is ended with 99, so a missing exit fails the comparison
        // instead of hanging.
        QTimer never;  // never hang
        never.setSingleShot(true);
        connect(&never, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        never.start(20000);
        // 0 means the hidden command, not the guard timer, ended the loop.
        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(exitFrom);
        QVERIFY(!exitFrom->isVisible());
        QVERIFY(!drives->isVisible());
    }

    // Adding image files puts a whole disk among the disks and a bare volume among the volumes.
    void addImageSortsDisksFromVolumes() {
        QTemporaryDir dir;
        const QString volume = dir.path() + "/fat16.img";
        // Copies 32768 sectors from sector 86016, which is 32768 / 2048 = 16 MB, the FAT16 volume
        // of row 1.
        QString cut = QString("dd if=%1/mbr.img of=%2 bs=512 skip=86016 count=32768 status=none")
                          .arg(samples_, volume);
        QCOMPARE(std::system(cut.toStdString().c_str()), 0);
        Physical_DriveDialog* drives = OpenDrives({});
        // gpt.img is added as a disk and becomes the selected disk.
        QVERIFY(drives->AddImage(samples_ + "/gpt.img"));
        QVERIFY(drives->SelectedDisk());
        QCOMPARE(QString::fromStdString(drives->SelectedDisk()->devicePath), samples_ + "/gpt.img");
        // The cut image is added as a volume, and its file system reads as "FAT".
        QVERIFY(drives->AddImage(volume));
        QVERIFY(drives->SelectedVolume());
        QCOMPARE(QString::fromStdString(drives->SelectedVolume()->fileSystem), QString("FAT"));
        // A file that does not exist is not added.
        QVERIFY(!drives->AddImage(dir.path() + "/missing.img"));
        // With a volume selected, Next goes to the information page.
        QVERIFY(Click(drives, 1003));
        QVERIFY(VisiblePage<VolumeOperations>());
    }

    // "Filter Entries" keeps only records that start one sector after the
    // record before them: boot sectors at 63, 64 and 2048 leave the one at 64.
    void filterEntries() {
        // Builds a 4 MB disk holding copies of the FAT16 boot sector at sectors 63, 64 and 2048.
        QTemporaryDir dir;
        const QString disk = dir.path() + "/copies.img";
        const QString boot = samples_ + "/mbr.img";
        QString make = QString("truncate -s 4M %1").arg(disk);
        // Each dd writes one sector at the given sector. conv=notrunc keeps the 4 MB size and the
        // copies already written.
        for (int sector : {63, 64, 2048})
            make += QString(
                        " && dd if=%1 of=%2 bs=512 skip=86016 seek=%3 count=1 conv=notrunc "
                        "status=none")
                        .arg(boot, disk)
                        .arg(sector);
        QCOMPARE(std::system(make.toStdString().c_str()), 0);
        Physical_DriveDialog* drives = OpenDrives({disk});
        Select(drives, "PHYSICAL DRIVES:", 0);
        QVERIFY(Click(drives, 1003));
        auto* modes = VisiblePage<DriveParsingModes>();
        // 1324, then 1144, then 1229, so every sector is read.
        QVERIFY(Click(modes, 1324));
        QVERIFY(Click(modes, 1144));  // every sector, also inside a found volume
        QVERIFY(Click(modes, 1229));
        auto* list = VisiblePage<PopulateDriveDlg>();
        QVERIFY(list);
        // Waits up to 60 seconds for the scan worker to end.
        QTRY_VERIFY_WITH_TIMEOUT(!list->ScanRunning(), 60000);
        auto* rows = list->Control<QTableWidget>(1031);
        QCOMPARE(rows->rowCount(), 3);
        // Three rows with 2048 on top, so the scan lists the highest start first.
        QCOMPARE(rows->item(0, 3)->text(), QString("2048"));
        // On the list page, 1229 is "Filter Entries".
        QVERIFY(Click(list, 1229));
        QCOMPARE(rows->rowCount(), 1);
        // Only the copy at 64 follows one at 63 (63 + 1 = 64). The size text here has two blanks,
        // where the table walk's "16   MB" has three.
        QCOMPARE(RowTexts(rows, 0), QStringList({"1", "FAT16", "16  MB", "64"}));
        // Filtering removes table rows only. All three records are kept.
        QCOMPARE(list->Volumes().size(), size_t(3));
    }

    // A disk whose every sector is a boot record: the list stops at its bound
    // and says so, instead of growing without end.
    void crowdedDiskStopsAtTheRowBound() {
        // Fills a disk with more boot sectors than the list may hold.
        QTemporaryDir dir;
        const QString disk = dir.path() + "/crowded.img";
        QFile source(samples_ + "/mbr.img");
        QVERIFY(source.open(QIODevice::ReadOnly));
        // 86016 * 512 is the byte offset of the FAT16 boot sector in mbr.img.
        QVERIFY(source.seek(qint64(86016) * 512));
        const QByteArray boot = source.read(512);
        QFile out(disk);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // kMaxScanRows + 500 copies, so the bound is reached well before the end of the disk.
        for (std::size_t i = 0; i < PopulateDriveDlg::kMaxScanRows + 500; ++i) out.write(boot);
        out.close();
        Physical_DriveDialog* drives = OpenDrives({disk});
        Select(drives, "PHYSICAL DRIVES:", 0);
        QVERIFY(Click(drives, 1003));
        auto* modes = VisiblePage<DriveParsingModes>();
        QVERIFY(Click(modes, 1324));
        QVERIFY(Click(modes, 1144));
        QVERIFY(Click(modes, 1229));
        auto* list = VisiblePage<PopulateDriveDlg>();
        QVERIFY(list);
        // Allows up to 120 seconds, twice the other waits.
        QTRY_VERIFY_WITH_TIMEOUT(!list->ScanRunning(), 120000);
        // The table holds exactly kMaxScanRows rows.
        QCOMPARE(list->Control<QTableWidget>(1031)->rowCount(),
                 int(PopulateDriveDlg::kMaxScanRows));
        // The bound's message comes first and the usual end message after it.
        QCOMPARE(boxes_->Texts(),
                 QStringList({"Too many volumes found; the scan stopped after 10000.",
                              "populated partitions...."}));
    }

    // A disk that cannot be opened: the first page that opens it says why,
    // with the system's error text, once; the next page says only its own
    // "file not opened..". For a device the user may not read, the advice
    // names the disk group and the command line.
    void unreadableSourceSaysWhyOnce() {
        // The device opener is installed for the first part, and `SetSourceOpener({})` clears it
        // again after the second page has tried.
        InstallDeviceOpener();
        const QString missing = "/nonexistent-tarnwick/disk.img";
        Physical_DriveDialog* drives = OpenDrives({missing});
        Select(drives, "PHYSICAL DRIVES:", 0);
        QVERIFY(Click(drives, 1003));
        auto* modes = VisiblePage<DriveParsingModes>();
        QVERIFY(modes);
        // Exactly one box after Next on the first page.
        QCOMPARE(boxes_->boxes.size(), 1);
        // The first box adds the path and the system's text for a missing file.
        QCOMPARE(boxes_->Texts().first(),
                 QString("invalid handle ...\n\n%1 cannot be opened: No such file or directory.")
                     .arg(missing));
        QVERIFY(Click(modes, 1229));
        // The volume list's own open adds only its short text.
        QCOMPARE(boxes_->Texts().mid(1), QStringList({"file not opened.."}));
        SetSourceOpener({});

        // Checks the advice text alone: path, error number and a note. EACCES gives "Permission
        // denied", and the note is shown in parentheses.
        const QString advice = UnreadableSourceText({"/dev/sdz", EACCES, "UDisks2 is not running"});
        for (const char* part :
             {"/dev/sdz cannot be opened: Permission denied.", "(UDisks2 is not running)",
              "join the \"disk\" group", "sudo tarnwick volumes /dev/sdz"})
            QVERIFY2(advice.contains(part), qPrintable(advice));
    }

    // The lock in a directory is taken by the first holder. A second holder on the same directory
    // sees it as running.
    void singleInstance() {
        QTemporaryDir dir;
        SingleInstance first(dir.path().toStdString());
        QVERIFY(!first.AlreadyRunning());
        {
            // Kept in its own scope, so the second holder is released before the application case
            // below.
            SingleInstance second(dir.path().toStdString());
            QVERIFY(second.AlreadyRunning());
        }
        // A second application start shows the message and ends without a page.
        CPellicorApp second(lockDir_.path().toStdString());
        QCOMPARE(second.InitInstance({"tarnwick-gui"}), 0);
        QCOMPARE(boxes_->Texts(),
                 QStringList({"Another instance of application is already running"}));
        QVERIFY(!VisiblePage<Physical_DriveDialog>());
    }

    // A signature scan of a very large disk: the volumes at its start appear,
    // newest on top, while the scan runs; Stop ends it and the page comes back.
    void signatureScanWithStop() {
        // A copy of nombr.img grown to 2^40 bytes. A signature scan cannot finish within the
        // waits, so Stop is tested while the scan runs.
        QTemporaryDir dir;
        const QString big = dir.path() + "/big.img";
        QVERIFY(QFile::copy(samples_ + "/nombr.img", big));
        {
            QFile file(big);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Resizing only extends the file, so the volumes at its start stay in place.
            QVERIFY(file.resize(qint64(1) << 40));  // sparse: a terabyte of zeros
        }
        Physical_DriveDialog* drives = OpenDrives({big});
        Select(drives, "PHYSICAL DRIVES:", 0);
        QVERIFY(Click(drives, 1003));
        auto* modes = VisiblePage<DriveParsingModes>();
        QVERIFY(Click(modes, 1324));
        QVERIFY(Click(modes, 1229));
        QPointer<PopulateDriveDlg> list = VisiblePage<PopulateDriveDlg>();
        QVERIFY(list);
        // While the scan runs, Back (1036) and Next (1046) are disabled.
        QVERIFY(list->ScanRunning());
        QVERIFY(!list->Control<QPushButton>(1036)->isEnabled());
        QVERIFY(!list->Control<QPushButton>(1046)->isEnabled());
        auto* rows = list->Control<QTableWidget>(1031);
        // Five volumes, the ext4 one found by its superblock.
        QTRY_COMPARE_WITH_TIMEOUT(rows->rowCount(), 5, 60000);
        // Newest on top: row 0 has the highest start, 174080, and row 4 the lowest, 2048. This is
        // the reverse of the table walk's order.
        QCOMPARE(RowTexts(rows, 0).mid(1), QStringList({"FAT16", "6  MB", "174080"}));
        QCOMPARE(RowTexts(rows, 2).mid(1), QStringList({"extX", "8  MB", "120832"}));
        QCOMPARE(RowTexts(rows, 4).mid(1), QStringList({"FAT32", "40  MB", "2048"}));
        QVERIFY(list->ScanRunning());

        // Clicking 1034 stops the scan. Back is enabled at once, even though the worker may still
        // be ending.
        QVERIFY(Click(list, 1034));
        QVERIFY(list->Control<QPushButton>(1036)->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!list->ScanRunning(), 60000);
        // Stopping gives the same end message as a finished scan.
        QCOMPARE(boxes_->Texts(), QStringList({"populated partitions...."}));
        // The progress bar stays below 1000.
        QVERIFY(list->Control<QProgressBar>(1254)->value() < 1000);
        // After the scan, Next, Add Custom and the prompt label are back.
        QVERIFY(list->Control<QPushButton>(1046)->isEnabled());
        QVERIFY(list->Control<QPushButton>(1160)->isEnabled());
        QCOMPARE(list->Control<QLabel>(1316)->text(),
                 QString("Select volume and click next button..."));
        QCOMPARE(rows->rowCount(), 5);
        // After a scan, a custom row goes to row 0, not to the end as after a table walk.
        list->OnAddCustomVolume();  // a scan's custom row goes on top
        QCOMPARE(RowTexts(rows, 0), QStringList({"5", "CUSTOM ", "0", "0"}));
    }

    // Back while the worker still runs: the page stops and waits for it.
    void backDuringScanStopsTheWorker() {
        // An empty 2^40-byte file keeps the worker running without finding any volume.
        QTemporaryDir dir;
        const QString big = dir.path() + "/big.img";
        {
            QFile file(big);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(qint64(1) << 40));
        }
        Physical_DriveDialog* drives = OpenDrives({big});
        Select(drives, "PHYSICAL DRIVES:", 0);
        QVERIFY(Click(drives, 1003));
        auto* modes = VisiblePage<DriveParsingModes>();
        QVERIFY(Click(modes, 1324));
        QVERIFY(Click(modes, 1229));
        QPointer<PopulateDriveDlg> list = VisiblePage<PopulateDriveDlg>();
        QVERIFY(list && list->ScanRunning());
        // Stop, then Back at once, while the worker may still be running.
        QVERIFY(Click(list, 1034));
        QVERIFY(Click(list, 1036));
        // Delivering deferred deletions destroys the list, and the guarded pointer shows it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(list.isNull());
        QCOMPARE(VisiblePage<DriveParsingModes>(), modes);
        // Whatever the worker had queued was dropped with the page.
        QCoreApplication::processEvents();
        // Either no box, or only the end message from the stop.
        QVERIFY(boxes_->boxes.isEmpty() ||
                boxes_->Texts() == QStringList({"populated partitions...."}));
    }
};

// Makes main: it creates the application object and runs every test slot. The moc include below is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(WizardTest)
#include "Wizard.moc"
