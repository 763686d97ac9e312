// The scan page end to end on fixture volumes: disk image, volume, recovery
// mode, scan, folders opened, the file list and its ticks, saving a folder
// and a single file (contents and times on disk), search, advanced exFAT
// from an options page, and Pause/Resume/Stop, Back, the exit command and the
// close question while a worker runs.
#include <sys/stat.h>

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/AdvancedChoiceSource.h"
#include "app/CPellicorApp.h"
#include "app/ChooseFolder.h"
#include "app/DriveParsingModes.h"
#include "app/ParceModeNtfsDlg.h"
#include "app/Physical_DriveDialog.h"
#include "app/PopulateDriveDlg.h"
#include "app/VolumeOperations.h"
#include "app/VolumeScanDlg.h"
#include "controls/qt/CheckListView.h"
#include "controls/qt/CheckTreeItemModel.h"
#include "controls/qt/CheckTreeView.h"
#include "core/OutputFiles.h"
#include "disk/FileReadSeek.h"
#include "fs/AdvancedChoice.h"
#include "fs/FamilyRegistry.h"
#include "fs/FileSystemScanner.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/gui/ScanPageSupport.h"
#include "tests/support/ExpectedListing.h"

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Exact text the page shows, both as a box and as the status label, when a Standard scan finishes.
// FAT, ext4 and exFAT runs compare against it word for word; the HFS+ row expects "Work Done." in
// the label and no box at all.
const char* const kCompletion = "Scanning processing done.Select save button to save the data.";
// Box text shown when a save or search click comes in while the page is still busy.
// pauseResumeStopDuringAScan expects it twice in a row, once for each refused click.
// scanThatCannotStart expects it after a scan that never got going.
const char* const kBusy = "Please wait for other process to complete";

// An advanced options page as far as the scan page sees it: its three lists
// and the picks it hands on.
class OptionsPage : public WizardPage, public AdvancedChoiceSource {
  public:
    // Registers under kAdvancedOptionsId so that a VolumeScanDlg whose previousPageId equals that
    // id reads its picks from this page. The lists and the choice are stored by value.
    OptionsPage(QWidget* parent, CandidateLists lists, AdvancedChoice choice)
        : WizardPage(kAdvancedOptionsId, parent), lists_(std::move(lists)), choice_(choice) {}
    // Returns the picks fixed at construction, whatever the combo boxes currently show; the scan
    // page reads them through the AdvancedChoiceSource interface.
    AdvancedChoice Choice() const override { return choice_; }

  protected:
    // Builds one combo box per candidate list and names each with ControlName, so a lookup by id
    // on this page finds them. advancedExFat checks that the scan page itself has no control 1063.
    bool OnInitDialog(QVBoxLayout* body) override {
        auto fill = [&](int id, const std::vector<std::string>& texts) {
            auto* list = new QComboBox(this);
            list->setObjectName(ControlName(id));
            for (const std::string& text : texts) list->addItem(QString::fromStdString(text));
            // An empty candidate list leaves the box with no current item (-1) instead of pointing
            // at a row that does not exist.
            list->setCurrentIndex(texts.empty() ? -1 : 0);
            body->addWidget(list);
        };
        fill(1063, lists_.fatTexts);
        fill(1069, lists_.clusterChoices);
        fill(1077, lists_.heapTexts);
        return true;
    }

  private:
    CandidateLists lists_;
    AdvancedChoice choice_;
};

// Returns the whole file, or an empty array when it cannot be opened. A missing output therefore
// compares unequal to any non-empty expected bytes, and the failure shows up in the comparison
// rather than here.
QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whole seconds since the epoch from st_mtime. Returns -1 when stat fails, which never matches a
// real stamp, so a missing output fails the time comparison.
qint64 ModificationTime(const QString& path) {
    struct stat st {};
    return ::stat(path.toLocal8Bit().constData(), &st) == 0 ? qint64(st.st_mtime) : -1;
}

// One line of the exFAT fixture's listing.
struct Listed {
    // Hex SHA-256 text from the listing; compared with toHex of the saved file's hash after
    // toLatin1.
    QString hash;
    qint64 mtime = 0;  // UTC
};

// Keys each entry by its path exactly as the listing writes it, for example "docs/readme.txt". The
// test looks files up by the same relative paths it saves under.
QMap<QString, Listed> ExFatListing() {
    QMap<QString, Listed> listing;
    for (const test::ListedEntry& e :
         test::ReadExpectedListing(TARNWICK_SOURCE_DIR "/tests/fixtures/exfat/volume.expected")) {
        // The text carries no zone, so it is parsed first and then forced to UTC. For example,
        // "2024-01-01 00:00:00" becomes 1704067200 seconds.
        QDateTime time =
            QDateTime::fromString(QString::fromStdString(e.mtime), "yyyy-MM-dd HH:mm:ss");
        time.setTimeZone(QTimeZone::utc());
        listing[QString::fromStdString(e.path)] = {QString::fromStdString(e.sha256),
                                                   time.toSecsSinceEpoch()};
    }
    return listing;
}

}  // namespace

// One CPellicorApp serves every test. Each test walks the real wizard pages from the drive dialog
// down to the scan page, then waits for the page's worker with a timeout.
class ScanPageTest : public QObject {
    Q_OBJECT

  private:
    // Temporary directory whose path is handed to the CPellicorApp constructor.
    QTemporaryDir lockDir_;
    // Holds the decompressed exFAT image, the reference photo and every outN folder that saves
    // write into.
    QTemporaryDir work_;
    // Created once in initTestCase; OpenDrives rewrites its catalog before each walk through the
    // pages.
    std::unique_ptr<CPellicorApp> app_;
    // Recreated in init and destroyed in cleanup, so every test sees only its own boxes and
    // scripted answers.
    std::unique_ptr<BoxRecorder> boxes_;
    // Owns the drive dialog, which the later pages hang off. It is reset before a new dialog is
    // made and in cleanup.
    std::unique_ptr<Physical_DriveDialog> drives_;
    QString samples_;
    QString exfatVolume_;
    QString holidayReference_;
    // The folder the chooser hook hands back. When it is empty the chooser returns nothing, and
    // the save paths answer with "select output folder".
    QString chosen_;
    // Every title the chooser hook was called with. Its size tells how many times the page asked
    // for a folder.
    QStringList chooserTitles_;
    // Counter for NextOutput, giving out1, out2 and so on, so no two saves in one run share a
    // folder.
    int outputs_ = 0;

    // Replaces the catalog with the given disk images and volume records, then makes a fresh drive
    // dialog. Returns nullptr if Create fails so callers can chain the failure.
    Physical_DriveDialog* OpenDrives(const QStringList& disks,
                                     const std::vector<VolumeRecord>& volumes = {}) {
        // The previous dialog and its pages go first, so only one drive dialog exists at a time.
        drives_.reset();
        app_->catalog = {};
        for (const QString& disk : disks)
            app_->catalog.disks.push_back(DiskFromImage(disk.toStdString()));
        app_->catalog.volumes = volumes;
        drives_ = std::make_unique<Physical_DriveDialog>();
        if (!drives_->Create()) return nullptr;
        drives_->show();
        return drives_.get();
    }

    // Drive selection -> scan mode -> volume list -> recovery mode for a row
    // of a disk image; `treatAs` switches custom settings on.
    ParceModeNtfsDlg* ModePageFor(const QString& disk, int row, const QString& treatAs,
                                  qint64 endSector = -1) {
        // Every step returns nullptr on failure. A wrong turn anywhere in the walk therefore
        // surfaces as a null page at the caller's QVERIFY.
        Physical_DriveDialog* drives = OpenDrives({disk});
        SelectFirstIn(drives, "PHYSICAL DRIVES:");
        if (!Click(drives, 1003)) return nullptr;
        auto* modes = VisiblePage<DriveParsingModes>();
        if (!modes) return nullptr;
        // Ticked only for images whose path contains "gpt"; mbr.img runs leave it off.
        modes->Control<QCheckBox>(1253)->setChecked(disk.contains("gpt"));
        if (!Click(modes, 1229)) return nullptr;
        auto* list = VisiblePage<PopulateDriveDlg>();
        if (!list) return nullptr;
        // row indexes the volume table of the chosen disk. sampleVolumeEndToEnd uses 0 to 2 on
        // mbr.img and 2 to 3 on gpt.img.
        list->Control<QTableWidget>(1031)->selectRow(row);
        if (!treatAs.isEmpty()) {
            if (!Click(list, 1131)) return nullptr;
            list->Control<QComboBox>(1152)->setCurrentText(treatAs);
            // The default of -1 leaves the field as the page filled it; only a non-negative end
            // sector is typed in.
            if (endSector >= 0) list->Control<QLineEdit>(1149)->setText(QString::number(endSector));
        }
        if (!Click(list, 1046)) return nullptr;
        return VisiblePage<ParceModeNtfsDlg>();
    }

    // The HFS+ volume of the GPT disk with a terabyte as its custom size: a
    // Deep search runs through it for a long time (past the image's end the
    // reader gives zeros).
    ParceModeNtfsDlg* HugeHfsVolume() {
        // The end sector is 2^31 = 2147483648; at 512-byte sectors that is 2^40 bytes, which is
        // the terabyte of the comment above.
        return ModePageFor(samples_ + "/gpt.img", 3, "HFS+", qint64(1) << 31);
    }

    // A modeRadio of 0 keeps the page's default mode; any other id is clicked first. A null mode,
    // or any failed click, yields nullptr.
    VolumeScanDlg* ScanPageFor(ParceModeNtfsDlg* mode, int modeRadio) {
        if (!mode || (modeRadio && !Click(mode, modeRadio)) || !Click(mode, 1053)) return nullptr;
        return VisiblePage<VolumeScanDlg>();
    }

    // Reaches the scan page through the VOLUMES list instead of a disk partition, with no mode
    // change. Returns nullptr if the image cannot be turned into a volume record.
    VolumeScanDlg* ScanVolumeImage(const QString& image) {
        VolumeRecord record;
        if (!VolumeFromImage(image.toStdString(), record)) return nullptr;
        Physical_DriveDialog* drives = OpenDrives({}, {record});
        SelectFirstIn(drives, "VOLUMES:");
        if (!Click(drives, 1003)) return nullptr;
        auto* info = VisiblePage<VolumeOperations>();
        if (!info || !Click(info, 1046)) return nullptr;
        return ScanPageFor(VisiblePage<ParceModeNtfsDlg>(), 0);
    }

    // Column 0 holds names. The tests read columns 3 and 4 only to check they are filled.
    static QStringList ListTexts(VolumeScanDlg* page, int column = 0) {
        QStringList texts;
        for (int r = 0; r < page->FileList().GetItemCount(); ++r)
            texts << QString::fromStdString(page->FileList().GetItemText(r, column));
        return texts;
    }

    // A fresh output folder that the chooser hands out next.
    QString NextOutput() {
        // The pre-increment makes the first folder out1. The folder is created here because the
        // chooser hook hands the path back without creating it.
        chosen_ = work_.filePath(QString("out%1").arg(++outputs_));
        QDir().mkpath(chosen_);
        return chosen_;
    }

    // Save of the selected folder, answered Yes; waits for the worker.
    bool SaveSelected(VolumeScanDlg* page, const QString& output) {
        // Setting chosen_ makes the chooser return this folder, and the single scripted Yes
        // answers the file-count question. qWaitFor returns false after 60 s if the worker is
        // still running.
        chosen_ = output;
        boxes_->answers = {true};
        if (!Click(page, 1269)) return false;
        return QTest::qWaitFor([page] { return !page->WorkerRunning(); }, 60000);
    }

  private slots:
    void initTestCase() {
        // Volume times are compared as the tools wrote them: in UTC.
        qputenv("TZ", "UTC");
        tzset();
        QVERIFY(lockDir_.isValid() && work_.isValid());
        // Built once for the whole test case and kept until the test object goes away.
        app_ = std::make_unique<CPellicorApp>(lockDir_.path().toStdString());
        samples_ = SampleDiskDir();
        QVERIFY2(!samples_.isEmpty(), "the sample disks could not be made");
        exfatVolume_ = work_.filePath("exfat.img");
        // std::system returns 0 only when the shell pipeline succeeds. The fixture is decompressed
        // into the work directory so tests can read the image directly.
        QCOMPARE(
            std::system(("xz -dc " TARNWICK_SOURCE_DIR "/tests/fixtures/exfat/volume.img.xz > " +
                         exfatVolume_.toStdString())
                            .c_str()),
            0);
        // The photo as mtools reads it from the FAT32 volume of the MBR disk.
        holidayReference_ = work_.filePath("holiday-reference.jpg");
        // The "@@1048576" suffix tells mtools to read the file system starting 1 MiB into the disk
        // image. MTOOLS_SKIP_CHECK=1 turns off its sanity checks, and -n overwrites without
        // asking.
        QCOMPARE(std::system(("MTOOLS_SKIP_CHECK=1 mcopy -n -i " + samples_.toStdString() +
                              "/mbr.img@@1048576 ::/Photos/holiday.jpg " +
                              holidayReference_.toStdString())
                                 .c_str()),
                 0);
        // The expected size confirms the right file came out before it is used as the reference
        // for saved photos.
        QCOMPARE(QFileInfo(holidayReference_).size(), 70000);
        // Replaces the folder dialog. It records the title and returns chosen_ as it stands at the
        // moment of the call, so tests steer each choice by setting chosen_ beforehand.
        SetChooseFolderHook([this](QWidget*, const QString& title) {
            chooserTitles_ << title;
            return chosen_;
        });
    }

    // Removes the hook so nothing keeps calling into this object after the test case ends.
    void cleanupTestCase() { SetChooseFolderHook({}); }

    void init() {
        boxes_ = std::make_unique<BoxRecorder>();
        chooserTitles_.clear();
        chosen_.clear();
    }

    // The drive dialog goes first, then deferred deletions are flushed while the recorder still
    // exists. The end-process hook is cleared because leavingWhileAWorkerRuns installs one that
    // captures a local variable.
    void cleanup() {
        drives_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        boxes_.reset();
        SetEndProcessHook({});
    }

    // Standard (and Deep on HFS+) scans of the sample volumes: the tree, the
    // list, the tick mirroring, a folder save and a single-file save.
    void sampleVolumeEndToEnd_data() {
        QTest::addColumn<QString>("disk");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("treatAs");
        QTest::addColumn<int>("modeRadio");
        QTest::addColumn<QString>("doneStatus");
        QTest::addColumn<bool>("dumpedMessage");
        // The FAT rows need no custom settings. ext4 and HFS+ are forced through treatAs.
        // dumpedMessage says whether a single-file save shows the "file is dumped" box.
        QTest::newRow("FAT32") << "mbr.img" << 0 << "" << 0 << kCompletion << false;
        QTest::newRow("FAT16") << "mbr.img" << 1 << "" << 0 << kCompletion << false;
        QTest::newRow("ext4") << "mbr.img" << 2 << "EXTX" << 0 << kCompletion << true;
        QTest::newRow("ext4 on GPT") << "gpt.img" << 2 << "EXTX" << 0 << kCompletion << true;
        QTest::newRow("HFS+") << "gpt.img" << 3 << "HFS+" << 0 << "Work Done." << true;
    }

    void sampleVolumeEndToEnd() {
        QFETCH(QString, disk);
        QFETCH(int, row);
        QFETCH(QString, treatAs);
        QFETCH(int, modeRadio);
        QFETCH(QString, doneStatus);
        QFETCH(bool, dumpedMessage);
        VolumeScanDlg* page =
            ScanPageFor(ModePageFor(samples_ + "/" + disk, row, treatAs), modeRadio);
        QVERIFY(page);
        QCOMPARE(page->windowTitle(), QString("Velmora Tarnwick v1.0"));
        QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning(), 60000);
        QCOMPARE(page->Outcome(), ScanOutcome::Done);
        const bool hfs = treatAs == "HFS+";
        // HFS+ ends with no box; every other row ends with exactly one completion box.
        QCOMPARE(boxes_->Texts(), hfs ? QStringList() : QStringList({kCompletion}));
        QCOMPARE(page->Control<QLabel>(1033)->text(), doneStatus);
        QVERIFY(!page->scanRunning);
        QVERIFY(page->Control<QPushButton>(1057)->isEnabled());
        // These controls are hidden once the scan is over.
        for (int id : {1055, 1059, 1060, 1061}) QVERIFY(!page->Control<QWidget>(id)->isVisible());

        TreeItem root = page->Tree().GetChildItem(kTreeRoot);
        QVERIFY(root != kNoItem);
        TreeItem photos = Child(page, root, "Photos");
        TreeItem documents = Child(page, root, "Documents");
        TreeItem readme = Child(page, root, "README.TXT");
        QVERIFY(photos != kNoItem && documents != kNoItem && readme != kNoItem);
        // Closed folders carry a lazy marker until they are filled.
        QCOMPARE(page->Tree().GetItemText(page->Tree().GetChildItem(photos)),
                 std::string("..DUMY.."));

        // A click on a folder's label fills it and lists its files.
        QVERIFY(ClickPart(page, photos, TreeHit::Label));
        QCOMPARE(ListTexts(page), QStringList({"holiday.jpg"}));
        QVERIFY(!ListTexts(page, 4).first().isEmpty());
        QCOMPARE(page->FileList().GetColumnCount(), 6);
        SaveScreenshot(page, "page139-VolumeScanDlg-files");
        TreeItem holiday = Child(page, photos, "holiday.jpg");
        QVERIFY(holiday != kNoItem);
        QVERIFY(!page->Tree().GetCheck(holiday));
        // Ticking the row ticks its tree item (and the folder it fills).
        QAbstractItemModel* rows = page->ListView()->model();
        // Setting the check role through the model acts like a user tick. The tree then mirrors it
        // on the file and on its folder.
        QVERIFY(rows->setData(rows->index(0, 0), Qt::Checked, Qt::CheckStateRole));
        QVERIFY(page->Tree().GetCheck(holiday));
        QVERIFY(page->Tree().GetCheck(photos));

        // Opening a folder with its button empties the list (on these file systems).
        QVERIFY(ClickPart(page, documents, TreeHit::Button));
        // After a button open, the EXTX rows leave one entry in the list while the other file
        // systems leave none. The next label click on Documents empties it.
        QCOMPARE(page->FileList().GetItemCount(), treatAs == "EXTX" ? 1 : 0);
        TreeItem reports = Child(page, documents, "Reports");
        QVERIFY(reports != kNoItem);
        QVERIFY(ClickPart(page, documents, TreeHit::Label));
        QCOMPARE(page->FileList().GetItemCount(), 0);  // only a subfolder

        // Save the selected folder: its subtree below the chosen folder.
        const QString docsOut = NextOutput();
        QVERIFY(SaveSelected(page, docsOut));
        QCOMPARE(chooserTitles_, QStringList({"Please choose a folder."}));
        // mid(size - 2) takes the last two boxes: the count question, answered by the scripted
        // Yes, then the closing "work done".
        QCOMPARE(boxes_->Texts().mid(boxes_->boxes.size() - 2),
                 QStringList({"number of files found inside this folder = 1 .do u want to "
                              "continue dumping these files..?",
                              "work done"}));
        // The selected folder's contents land directly under the chosen folder: Reports/... rather
        // than Documents/Reports/....
        QCOMPARE(FileBytes(docsOut + "/Reports/q3 summary report.txt"),
                 QByteArray("Quarterly figures\n"));

        // With TZ=UTC this is the Unix time of 2024-03-05 10:20:30 UTC. Both saved files must
        // carry that modification time.
        const qint64 stamped = *LocalTimeToUnix(2024, 3, 5, 10, 20, 30);
        QVERIFY(ClickPart(page, photos, TreeHit::Label));
        const QString photosOut = NextOutput();
        QVERIFY(SaveSelected(page, photosOut));
        QCOMPARE(FileBytes(photosOut + "/holiday.jpg"), FileBytes(holidayReference_));
        QCOMPARE(ModificationTime(photosOut + "/holiday.jpg"), stamped);
        // The status label keeps the last "saving File" line, with its double space, after the
        // worker ends.
        QCOMPARE(page->Control<QLabel>(1033)->text(), "saving File  " + photosOut + "/holiday.jpg");
        QVERIFY(page->Control<QPushButton>(1057)->isEnabled());
        QVERIFY(!page->Control<QWidget>(1055)->isVisible());
        QVERIFY(page->Control<QLabel>(1325)->text().isEmpty());

        // A double click on a file saves it into the last output folder.
        boxes_->Clear();
        // The final true makes it a double click. It saves into the last output folder without
        // asking, which is why only two chooser titles are counted afterwards.
        QVERIFY(ClickPart(page, readme, TreeHit::Label, true));
        QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning(), 60000);
        const QString saved = photosOut + "/README.TXT";
        QCOMPARE(FileBytes(saved), QByteArray("hello\n"));
        QCOMPARE(ModificationTime(saved), stamped);
        QCOMPARE(boxes_->Texts(), dumpedMessage
                                      ? QStringList({"file is dumped in path  :  " + saved + "   "})
                                      : QStringList());
        // One title per SaveSelected; the double-click save reused photosOut and did not open the
        // chooser.
        QCOMPARE(chooserTitles_.size(), 2);
    }

    // Deep mode on HFS+: the catalog nodes found block by block; folders
    // whose parent record was not found gather under "ORPHAN_ENTRY".
    void deepHfsPlus() {
        // 1049 is the mode radio clicked before the scan starts; the test then expects
        // recoveryMode 3.
        VolumeScanDlg* page = ScanPageFor(ModePageFor(samples_ + "/gpt.img", 3, "HFS+"), 1049);
        QVERIFY(page);
        QCOMPARE(page->recoveryMode, 3);
        QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning(), 60000);
        QCOMPARE(page->Outcome(), ScanOutcome::Done);
        QCOMPARE(page->Control<QLabel>(1033)->text(), QString("Work Done."));
        TreeItem orphans = Child(page, page->Tree().GetChildItem(kTreeRoot), "ORPHAN_ENTRY");
        QVERIFY(orphans != kNoItem);
        // ORPHAN_ENTRY has to be expanded with its button before its Photos child can be looked
        // up.
        QVERIFY(ClickPart(page, orphans, TreeHit::Button));
        TreeItem photos = Child(page, orphans, "Photos");
        QVERIFY(ClickPart(page, photos, TreeHit::Label));
        QVERIFY(ListTexts(page).contains("holiday.jpg"));
        const QString out = NextOutput();
        QVERIFY(SaveSelected(page, out));
        QCOMPARE(FileBytes(out + "/holiday.jpg"), FileBytes(holidayReference_));
        QCOMPARE(ModificationTime(out + "/holiday.jpg"), *LocalTimeToUnix(2024, 3, 5, 10, 20, 30));
    }

    // The exFAT fixture volume picked as a volume (its own device path):
    // saving a nested folder, a single file, and the recycle bin's names.
    void exFatVolumeEndToEnd() {
        // The expected listing is read before the scan starts, so a missing listing shows up as
        // empty hashes in the comparisons below.
        const QMap<QString, Listed> listing = ExFatListing();
        VolumeScanDlg* page = ScanVolumeImage(exfatVolume_);
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning(), 60000);
        QCOMPARE(page->Outcome(), ScanOutcome::Done);
        QCOMPARE(boxes_->Texts(), QStringList({kCompletion}));
        // The page shows the image file itself as the device path, since the volume was picked
        // directly.
        QCOMPARE(page->Control<QLineEdit>(1322)->text(), exfatVolume_);
        TreeItem root = page->Tree().GetChildItem(kTreeRoot);
        TreeItem many = Child(page, root, "many");
        TreeItem docs = Child(page, root, "docs");
        TreeItem old = Child(page, root, "oldfolder");
        QVERIFY(many != kNoItem && docs != kNoItem && old != kNoItem);
        QVERIFY(ClickPart(page, many, TreeHit::Label));
        // 40 entries, with f01.txt first, so the zero-padded names come in order.
        QCOMPARE(page->FileList().GetItemCount(), 40);
        QCOMPARE(ListTexts(page).first(), QString("f01.txt"));

        // A deleted folder filled by a click shows its entries red.
        QVERIFY(ClickPart(page, old, TreeHit::Label));
        TreeItem child = Child(page, old, "child.txt");
        QVERIFY(child != kNoItem);
        QCOMPARE(page->Tree().GetItemTextColour(child), kRedTextColour);

        QVERIFY(ClickPart(page, docs, TreeHit::Label));
        const QString out = NextOutput();
        QVERIFY(SaveSelected(page, out));
        QVERIFY(
            boxes_->Texts().contains("number of files found inside this folder = 3 .do u want to "
                                     "continue dumping these files..?"));
        for (const QString path :
             {"docs/readme.txt", "docs/reports/2024/q1.txt", "docs/reports/2024/deep.bin"}) {
            // mid(5) drops "docs/", because the save writes the selected folder's contents:
            // "docs/reports/2024/q1.txt" becomes out/reports/2024/q1.txt.
            const QString file = out + "/" + path.mid(5);
            QCOMPARE(QCryptographicHash::hash(FileBytes(file), QCryptographicHash::Sha256).toHex(),
                     listing[path].hash.toLatin1());
            // One second of slack on the time; the path is printed if the check fails.
            QVERIFY2(qAbs(ModificationTime(file) - listing[path].mtime) <= 1, qPrintable(path));
        }

        TreeItem root01 = Child(page, root, "root01.txt");
        QVERIFY(ClickPart(page, root01, TreeHit::Label, true));
        QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning(), 60000);
        QCOMPARE(
            QCryptographicHash::hash(FileBytes(out + "/root01.txt"), QCryptographicHash::Sha256)
                .toHex(),
            listing["root01.txt"].hash.toLatin1());
        // The double click saves into out, the folder just used for docs, and the box names the
        // full path with three trailing spaces.
        QCOMPARE(boxes_->Texts().last(), "file is dumped in path  :  " + out + "/root01.txt   ");

        // The per-user recycle folder's "$R" file has its original name back.
        TreeItem bin = Child(page, root, "$RECYCLE.BIN");
        QVERIFY(ClickPart(page, bin, TreeHit::Button));
        TreeItem user = Child(page, bin, "S-1-5-21-1000");
        QVERIFY(ClickPart(page, user, TreeHit::Label));
        // The file must not be listed under its "$R" name inside the per-user folder.
        QVERIFY(!ListTexts(page).contains("$RAB12CD.txt"));
    }

    // A single-file save before any output folder was chosen asks for one
    // first; cancelling it writes nothing anywhere.
    void singleFileSaveAsksForTheFolderFirst() {
        VolumeScanDlg* page = ScanVolumeImage(exfatVolume_);
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning(), 60000);
        TreeItem root01 = Child(page, page->Tree().GetChildItem(kTreeRoot), "root01.txt");
        boxes_->Clear();
        // An empty chosen_ makes the chooser return nothing; the page then shows the box and keeps
        // saveFolder empty.
        chosen_.clear();
        QVERIFY(ClickPart(page, root01, TreeHit::Label, true));
        QCOMPARE(chooserTitles_, QStringList({"Please choose a folder."}));
        QCOMPARE(boxes_->Texts(), QStringList({"select output folder"}));
        QVERIFY(page->saveFolder.isEmpty());

        // Now the chooser returns a real folder. The same double click saves the file, and the
        // folder is remembered in saveFolder.
        const QString out = NextOutput();
        QVERIFY(ClickPart(page, root01, TreeHit::Label, true));
        QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning(), 60000);
        QVERIFY(QFileInfo::exists(out + "/root01.txt"));
        QCOMPARE(page->saveFolder, out);
    }

    // A folder above the large-folder bound is filled on the worker; the
    // view shows its entries once the worker is done.
    void largeFolderFillsOnTheWorker() {
        VolumeScanDlg* page = ScanPageFor(ModePageFor(samples_ + "/mbr.img", 0, ""), 0);
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning(), 60000);
        // A bound of 0 makes every folder count as large, so even the one-file Photos folder is
        // filled on the worker.
        page->largeFolder = 0;
        TreeItem root = page->Tree().GetChildItem(kTreeRoot);
        TreeItem photos = Child(page, root, "Photos");
        QVERIFY(ClickPart(page, photos, TreeHit::Button));
        // Polled, because the fill count only rises once the worker has been started from the
        // button click.
        QTRY_COMPARE(page->largeFolderFills, 1);
        QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning(), 60000);
        QVERIFY(Child(page, photos, "holiday.jpg") != kNoItem);
        auto* model = page->TreeView()->ItemModel();
        // The view must show the folder expanded with exactly the worker's entry under it, not
        // just the tree object.
        QVERIFY(page->TreeView()->isExpanded(model->IndexOf(photos)));
        QCOMPARE(model->rowCount(model->IndexOf(photos)), 1);
        QCOMPARE(
            model->IndexOf(photos).model()->index(0, 0, model->IndexOf(photos)).data().toString(),
            QString("holiday.jpg"));
    }

    // Enter in the search box runs the search; the page stays. Save with the
    // top item says why nothing is saved; with a file it saves that file;
    // Enter on a file row of the list saves that file too.
    void keyboardSearchAndSaveChoices() {
        VolumeScanDlg* page = ScanPageFor(ModePageFor(samples_ + "/mbr.img", 0, ""), 0);
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning(), 60000);
        boxes_->Clear();
        auto* edit = page->Control<QLineEdit>(1319);
        edit->setText("README");
        edit->setFocus();
        // Return in the search box runs the search. isVisible afterwards shows the key did not
        // move the wizard off the page.
        QTest::keyClick(edit, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning(), 60000);
        // Search rows carry the full path from ROOT, joined with backslashes.
        QCOMPARE(ListTexts(page), QStringList({"ROOT\\README.TXT"}));
        QVERIFY(page->isVisible());

        TreeItem root = page->Tree().GetChildItem(kTreeRoot);
        // With the top item selected, Save refuses with its message and opens no chooser at all.
        page->Tree().SelectItem(root);
        boxes_->Clear();
        chooserTitles_.clear();
        QVERIFY(Click(page, 1269));
        QCOMPARE(boxes_->Texts(),
                 QStringList({"ROOT stands for the whole volume and cannot be saved itself: "
                              "select a folder or a file below it."}));
        QVERIFY(chooserTitles_.isEmpty());

        TreeItem readme = Child(page, root, "README.TXT");
        // A label click selects README.TXT; Save then writes that single file without any count
        // question.
        QVERIFY(ClickPart(page, readme, TreeHit::Label));
        const QString out = NextOutput();
        boxes_->Clear();
        QVERIFY(Click(page, 1269));
        QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning(), 60000);
        QCOMPARE(FileBytes(out + "/README.TXT"), QByteArray("hello\n"));
        QCOMPARE(boxes_->Texts(),
                 QStringList({"file is dumped in path  :  " + out + "/README.TXT   "}));

        // The list's row for the file, by keyboard: the next copy gets " (1)".
        page->ListView()->setFocus();
        page->ListView()->setCurrentIndex(page->ListView()->model()->index(0, 0));
        // Return on a list row saves that file again. Because README.TXT already exists, the copy
        // becomes "README (1).TXT", with the number inserted before the extension.
        QTest::keyClick(page->ListView(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning(), 60000);
        QCOMPARE(FileBytes(out + "/README (1).TXT"), QByteArray("hello\n"));
        QVERIFY(page->isVisible());
    }

    // Search: "|" alternates, rows carry the path from "ROOT"; ticks on search
    // rows stay out of the tree; an invalid pattern gets its message.
    void search() {
        VolumeScanDlg* page = ScanPageFor(ModePageFor(samples_ + "/mbr.img", 0, ""), 0);
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning(), 60000);
        QCOMPARE(page->findChild<QLabel*>("searchHint")->text(),
                 QString("* Use \"|\" to find multiple file type "));
        boxes_->Clear();
        // "|" separates alternatives, so both the photo and the readme match; rows come back in
        // the order shown.
        page->Control<QLineEdit>(1319)->setText("jpg|README");
        QVERIFY(Click(page, 1318));
        QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning(), 60000);
        QCOMPARE(ListTexts(page), QStringList({"ROOT\\Photos\\holiday.jpg", "ROOT\\README.TXT"}));
        QVERIFY(!ListTexts(page, 3).first().isEmpty());
        QCOMPARE(boxes_->Texts(), QStringList({"Searching Finished"}));
        QCOMPARE(page->Control<QLabel>(1033)->text(), QString("Searching Finished"));
        // The last search pattern is kept in the shared app state.
        QCOMPARE(QString::fromStdString(TheAppState().searchText), QString("jpg|README"));
        QVERIFY(page->showingSearchResults);
        QVERIFY(page->TreeView()->isEnabled());
        QVERIFY(page->Control<QPushButton>(1269)->isEnabled());
        QVERIFY(!page->Control<QWidget>(1055)->isVisible());
        QAbstractItemModel* rows = page->ListView()->model();
        QVERIFY(rows->setData(rows->index(0, 0), Qt::Checked, Qt::CheckStateRole));
        // Ticking a search row leaves the tree with no ticked items.
        QCOMPARE(page->Tree().CountChecked(), 0);

        boxes_->Clear();
        // This pattern is refused with a message. The list is emptied, and the tree and search
        // button are enabled again.
        page->Control<QLineEdit>(1319)->setText("*.jpg");
        QVERIFY(Click(page, 1318));
        QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning(), 60000);
        QCOMPARE(boxes_->Texts(),
                 QStringList({"such characters are not allowed for search.Try again with "
                              "different pattern."}));
        QCOMPARE(page->FileList().GetItemCount(), 0);
        QVERIFY(page->TreeView()->isEnabled());
        QVERIFY(page->Control<QPushButton>(1318)->isEnabled());
    }

    // A label no family reads, and a page reached without a reader: the
    // message, the status, and whether Back is offered.
    void scanThatCannotStart_data() {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("withReader");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("back");
        QTest::newRow("unknown label") << "XFS" << true << "not a valid drive."
                                       << "Not a valid Drive .Go back" << true;
        QTest::newRow("no reader")
            << "fat32" << false
            << "Please Restart the program to re begin necessary initialization..."
            << "" << false;
    }

    void scanThatCannotStart() {
        QFETCH(QString, label);
        QFETCH(bool, withReader);
        QFETCH(QString, message);
        QFETCH(QString, status);
        QFETCH(bool, back);
        // Either installs a fresh shared reader, or removes it so the page starts with none.
        if (withReader)
            ReplaceSharedReader();
        else
            TheAppState().reader.reset();
        // The mode page is built directly with only a file-system label, skipping the drive dialog
        // and volume list.
        auto mode = std::make_unique<ParceModeNtfsDlg>(nullptr);
        mode->volume.fileSystem = label.toStdString();
        QVERIFY(mode->Create());
        // The scan page's parent is the mode page, whose unique_ptr releases it when the test
        // ends.
        auto* page = new VolumeScanDlg(mode.get());
        QVERIFY(page->Create());
        page->show();
        QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning(), 60000);
        QCOMPARE(boxes_->Texts(), QStringList({message}));
        QCOMPARE(page->Control<QLabel>(1033)->text(), status);
        QCOMPARE(page->Control<QPushButton>(1057)->isEnabled(), back);
        // The flag stays set when the scan could not start, which is why Save below still gets the
        // busy box.
        QVERIFY(page->scanRunning);
        // No parser: Stop does nothing; Save and Search still refuse.
        QVERIFY(Click(page, 1059));
        // With no parser running, Stop leaves stopPressed unset.
        QVERIFY(!page->stopPressed);
        QVERIFY(Click(page, 1269));
        QCOMPARE(boxes_->Texts().last(), QString(kBusy));
        // Restores the shared reader that later tests rely on.
        ReplaceSharedReader();
    }

    // Save asks for a folder first; a cancelled choice writes nothing. The top
    // item is no folder to save: Save says so instead of asking for a folder
    // and then doing nothing.
    void saveRefusals() {
        VolumeScanDlg* page = ScanPageFor(ModePageFor(samples_ + "/mbr.img", 0, ""), 0);
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning(), 60000);
        TreeItem root = page->Tree().GetChildItem(kTreeRoot);
        QVERIFY(ClickPart(page, Child(page, root, "Photos"), TreeHit::Label));
        boxes_->Clear();
        chosen_.clear();
        // No folder chosen, so Save answers "select output folder" and writes nothing.
        QVERIFY(Click(page, 1269));
        QCOMPARE(boxes_->Texts(), QStringList({"select output folder"}));

        boxes_->Clear();
        QVERIFY(ClickPart(page, root, TreeHit::Label));
        const QString out = NextOutput();
        QVERIFY(Click(page, 1269));
        // Refused before any worker starts, with a single box and no folder remembered.
        QVERIFY(!page->WorkerRunning());
        QCOMPARE(boxes_->boxes.size(), 1);
        QVERIFY(boxes_->Texts().first().startsWith("ROOT stands for the whole volume"));
        QVERIFY(QDir(out).isEmpty());
        QVERIFY(page->saveFolder.isEmpty());
    }

    // Advanced mode on exFAT behind an options page: its lists are copied,
    // its picks build the tree.
    void advancedExFat() {
        FileReadSeek reader;
        QVERIFY(reader.Open(exfatVolume_.toStdString()));
        ScanTarget target;
        target.volume = VolumeView(&reader, 0, reader.MediumBytes());
        target.fileSystem = "exFAT";
        WorkerControl control;
        // Candidate lists are found in process with a reporter that shows nothing. The choice
        // below takes all FAT and heap candidates and the first cluster choice.
        auto lists = RunCandidateSearch(target, 3, NullReporter(), control);
        QVERIFY(lists && !lists->fats.empty() && !lists->heaps.empty());
        AdvancedChoice choice;
        choice.fats = lists->fats;
        choice.heaps = lists->heaps;
        // std::stoi throws if the first cluster choice is not numeric.
        choice.clusterValue = std::stoi(lists->clusterChoices.front());

        VolumeRecord record;
        QVERIFY(VolumeFromImage(exfatVolume_.toStdString(), record));
        Physical_DriveDialog* drives = OpenDrives({}, {record});
        SelectFirstIn(drives, "VOLUMES:");
        QVERIFY(Click(drives, 1003));
        QVERIFY(Click(VisiblePage<VolumeOperations>(), 1046));
        auto* mode = VisiblePage<ParceModeNtfsDlg>();
        QVERIFY(mode && Click(mode, 1048));
        // The options page is parented to the mode page, which is hidden so the options page takes
        // its place in the wizard.
        auto* options = new OptionsPage(mode, *lists, choice);
        QVERIFY(options->Create());
        mode->hide();
        auto* page = new VolumeScanDlg(options);
        // Set before Create so the scan page asks the options page for its picks.
        page->previousPageId = kAdvancedOptionsId;
        QVERIFY(page->Create());
        page->show();
        QCOMPARE(page->recoveryMode, 2);
        QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning(), 60000);
        QCOMPARE(page->Outcome(), ScanOutcome::Done);
        // The picks are asked of the options page; no hidden copy of its lists.
        QVERIFY(!page->Control<QComboBox>(1063));
        QCOMPARE(boxes_->Texts().last(), QString(kCompletion));
        // The files are found again from the candidates.
        CCheckTreeCtrl& tree = page->Tree();
        QStringList names;
        // The walk goes over visible items only, so names under collapsed folders are not
        // collected.
        for (TreeItem item = tree.GetChildItem(kTreeRoot); item != kNoItem;
             item = tree.GetNextVisibleItem(item))
            names << QString::fromStdString(tree.GetItemText(item));
        QVERIFY2(names.contains("docs") && names.contains("root01.txt"),
                 qPrintable(names.join(",")));
    }

    // A long Deep scan of a huge HFS+ volume: Save and Search refuse, Pause
    // counts, Stop ends a paused worker, and Back goes after it.
    void pauseResumeStopDuringAScan() {
        ParceModeNtfsDlg* mode = HugeHfsVolume();
        QVERIFY(mode);
        VolumeScanDlg* page = ScanPageFor(mode, 1049);
        QVERIFY(page);
        // The huge volume keeps the worker busy, so Back is still disabled and the first two
        // clicks are refused.
        QVERIFY(page->WorkerRunning());
        QVERIFY(!page->Control<QPushButton>(1057)->isEnabled());
        QVERIFY(Click(page, 1269));
        QVERIFY(Click(page, 1318));
        QCOMPARE(boxes_->Texts(), QStringList({kBusy, kBusy}));

        QVERIFY(Click(page, 1060));
        QVERIFY(Click(page, 1060));
        // Each Pause adds one. After one Resume one pause is still pending, yet the worker counts
        // as running.
        QCOMPARE(page->PausesPending(), 2);
        QCOMPARE(page->Control<QLabel>(1033)->text(), QString("Pause button pressed"));
        QVERIFY(Click(page, 1061));
        QCOMPARE(page->PausesPending(), 1);
        QCOMPARE(page->Control<QLabel>(1033)->text(), QString("Resume button pressed"));
        QVERIFY(page->WorkerRunning());

        // Stop ends the paused worker, after which Back is enabled again.
        QVERIFY(Click(page, 1059));
        QVERIFY(page->stopPressed);
        QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning(), 60000);
        QVERIFY(page->Control<QPushButton>(1057)->isEnabled());
        QVERIFY(!page->Control<QWidget>(1055)->isVisible());
        // The QPointer becomes null once the page is deleted. Back schedules that deletion, which
        // the flush carries out, leaving the mode page visible again.
        QPointer<VolumeScanDlg> gone = page;
        QVERIFY(Click(page, 1057));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(gone.isNull());
        QCOMPARE(VisiblePage<ParceModeNtfsDlg>(), mode);
    }

    // Leaving the page while a worker runs (paused, or waiting on a box)
    // stops it and waits for it; nothing arrives afterwards.
    void leavingWhileAWorkerRuns_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Back during a paused scan") << "back";
        QTest::newRow("exit command") << "exit";
        QTest::newRow("close question answered Yes") << "close";
        QTest::newRow("Back while a save asks") << "save";
    }

    void leavingWhileAWorkerRuns() {
        QFETCH(QString, how);
        // -1 shows that the hook never ran. The hook records the exit code instead of ending the
        // test process.
        int ended = -1;
        SetEndProcessHook([&](int code) { ended = code; });
        QPointer<VolumeScanDlg> page;
        if (how == "save") {
            page = ScanPageFor(ModePageFor(samples_ + "/mbr.img", 0, ""), 0);
            QVERIFY(page);
            QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning(), 60000);
            TreeItem photos = Child(page, page->Tree().GetChildItem(kTreeRoot), "Photos");
            QVERIFY(ClickPart(page, photos, TreeHit::Label));
            // When the save's question box appears, the hook leaves the page from inside the box
            // and then answers Yes. The save must stop without writing the photo.
            SetMessageBoxHook([&](QWidget*, BoxKind kind, const QString&) {
                if (kind == BoxKind::Question && page) page->GoBack();
                return true;
            });
            chosen_ = NextOutput();
            QVERIFY(Click(page, 1269));
            // The page is either gone or hidden; the flush that follows must destroy it.
            QTRY_VERIFY_WITH_TIMEOUT(page.isNull() || !page->isVisible(), 60000);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(page.isNull());
            QVERIFY(!QFileInfo::exists(chosen_ + "/holiday.jpg"));
            return;
        }
        page = ScanPageFor(HugeHfsVolume(), 1049);
        QVERIFY(page && page->WorkerRunning());
        QVERIFY(Click(page, 1060));
        if (how == "back") {
            page->GoBack();
        } else if (how == "exit") {
            // The button named "id1" is the exit command of this row. It ends through the hook
            // with code 0 and stops the worker.
            page->findChild<QPushButton*>("id1")->click();
            QCOMPARE(ended, 0);
            QVERIFY(page && !page->WorkerRunning());
            // After the exit the page reports mode -1 and "All thread Stopped".
            QCOMPARE(page->recoveryMode, -1);
            QCOMPARE(page->Control<QLabel>(1033)->text(), QString("All thread Stopped"));
            // Neither the exit command nor the close question destroys the page, so it is deleted
            // here to let the final check see a null pointer.
            page->deleteLater();
        } else {
            // The scripted Yes answers the close question; ending then goes through the hook with
            // code 0.
            boxes_->answers = {true};
            page->close();
            QCOMPARE(boxes_->Texts().last(), QString("Do you want to Close Application ?"));
            QCOMPARE(ended, 0);
            QVERIFY(page && !page->WorkerRunning());
            page->deleteLater();
        }
        // Deferred deletions are flushed first, then pending events are processed, so anything the
        // stopped worker queued would arrive after the page is gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(page.isNull());
        QCoreApplication::processEvents();
    }
};

// Creates the application object the widgets need and runs every private slot in ScanPageTest.
QTEST_MAIN(ScanPageTest)
#include "ScanPage.moc"
