// The scan page on the NTFS sample disk, through the pages a user takes:
// drive selection, the partition table walk, the volume list (NTFS opens
// from it), Standard mode, the scan, the tree with the volume's metadata files
// under the root, the file list and single-file saves of a file and a stream;
// a folder saved from a volume the ntfs-3g driver wrote.
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "app/CPellicorApp.h"
#include "app/ChooseFolder.h"
#include "app/DriveCatalog.h"
#include "app/DriveParsingModes.h"
#include "app/ParceModeNtfsDlg.h"
#include "app/Physical_DriveDialog.h"
#include "app/PopulateDriveDlg.h"
#include "app/VolumeOperations.h"
#include "app/VolumeScanDlg.h"
#include "controls/qt/CheckTreeView.h"
#include "core/OutputFiles.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/gui/ScanPageSupport.h"

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

const char* const kCompletion = "Scanning processing done.Select save button to save the data.";

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qint64 ModificationTime(const QString& path) {
    struct stat st {};
    return ::stat(path.toLocal8Bit().constData(), &st) == 0 ? qint64(st.st_mtime) : -1;
}

}  // namespace

class NtfsScanPageTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir lockDir_;
    QTemporaryDir work_;
    std::unique_ptr<CPellicorApp> app_;
    std::unique_ptr<BoxRecorder> boxes_;
    std::unique_ptr<Physical_DriveDialog> drives_;
    QString samples_;
    QString chosen_;

    static QStringList ListTexts(VolumeScanDlg* page, int column = 0) {
        QStringList texts;
        for (int r = 0; r < page->FileList().GetItemCount(); ++r)
            texts << QString::fromStdString(page->FileList().GetItemText(r, column));
        return texts;
    }

  private slots:
    void initTestCase() {
        qputenv("TZ", "UTC");
        tzset();
        QVERIFY(lockDir_.isValid() && work_.isValid());
        app_ = std::make_unique<CPellicorApp>(lockDir_.path().toStdString());
        samples_ = SampleDiskDir();
        QVERIFY2(!samples_.isEmpty(), "the sample disks could not be made");
        SetChooseFolderHook([this](QWidget*, const QString&) { return chosen_; });
    }

    // A connection Qt refuses is only a warning at run time: a page that
    // silently lost one must fail here.
    void init() { QTest::failOnWarning(QRegularExpression("QObject::connect")); }

    void cleanupTestCase() { SetChooseFolderHook({}); }

    void sampleDiskEndToEnd() {
        boxes_ = std::make_unique<BoxRecorder>();
        app_->catalog = {};
        app_->catalog.disks.push_back(DiskFromImage((samples_ + "/ntfs.img").toStdString()));
        drives_ = std::make_unique<Physical_DriveDialog>();
        QVERIFY(drives_->Create());
        drives_->show();
        SelectFirstIn(drives_.get(), "PHYSICAL DRIVES:");
        QVERIFY(Click(drives_.get(), 1003));
        auto* modes = VisiblePage<DriveParsingModes>();
        QVERIFY(modes);
        QVERIFY(Click(modes, 1229));
        auto* list = VisiblePage<PopulateDriveDlg>();
        QVERIFY(list);
        auto* rows = list->Control<QTableWidget>(1031);
        QTRY_COMPARE(rows->rowCount(), 1);
        QCOMPARE(rows->item(0, 1)->text(), QString("NTFS"));
        rows->selectRow(0);
        // NTFS opens from the volume list without custom settings.
        QVERIFY(Click(list, 1046));
        QVERIFY(boxes_->boxes.isEmpty());
        auto* mode = VisiblePage<ParceModeNtfsDlg>();
        QVERIFY(mode);
        QCOMPARE(QString::fromStdString(mode->volume.fileSystem), QString("NTFS"));
        QVERIFY(Click(mode, 1053));
        auto* page = VisiblePage<VolumeScanDlg>();
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning(), 60000);
        QCOMPARE(page->Outcome(), ScanOutcome::Done);
        QCOMPARE(boxes_->Texts(), QStringList({kCompletion}));

        TreeItem root = page->Tree().GetChildItem(kTreeRoot);
        QCOMPARE(page->Tree().GetItemText(root), std::string("ROOT"));
        for (const QString name : {"$MFT", "$Extend", "README.TXT", "README.TXT:notes",
                                   "holiday.jpg", "q3 summary report.txt"})
            QVERIFY2(Child(page, root, name) != kNoItem, qPrintable(name));

        // A click on a file's label lists it with its columns (the top item
        // stands for no record, so its files are seen one by one).
        TreeItem readme = Child(page, root, "README.TXT");
        QVERIFY(ClickPart(page, readme, TreeHit::Label));
        QCOMPARE(ListTexts(page), QStringList({"README.TXT"}));
        QCOMPARE(QString::fromStdString(page->FileList().GetItemText(0, 3)),
                 QString("03/05/2024  10:20 AM"));
        QCOMPARE(QString::fromStdString(page->FileList().GetItemText(0, 4)), QString("6 Bytes"));

        // A double click saves one file, with its time; a named stream is
        // saved beside its file under a name without the colon.
        chosen_ = work_.filePath("single");
        QDir().mkpath(chosen_);
        TreeItem holiday = Child(page, root, "holiday.jpg");
        QVERIFY(ClickPart(page, holiday, TreeHit::Label, true));
        QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning(), 60000);
        QCOMPARE(QFileInfo(chosen_ + "/holiday.jpg").size(), 70000);
        QCOMPARE(ModificationTime(chosen_ + "/holiday.jpg"),
                 *LocalTimeToUnix(2024, 3, 5, 10, 20, 30));
        QVERIFY(ClickPart(page, Child(page, root, "README.TXT:notes"), TreeHit::Label, true));
        QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning(), 60000);
        QCOMPARE(FileBytes(chosen_ + "/README.TXT_notes"),
                 QByteArray("a note in a named stream\n"));
        QVERIFY(ClickPart(page, readme, TreeHit::Label, true));
        QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning(), 60000);
        QCOMPARE(FileBytes(chosen_ + "/README.TXT"), QByteArray("hello\n"));

        drives_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        boxes_.reset();
    }

    // A volume written by the ntfs-3g driver, picked from the volume list
    // and its information page: Save on a folder brings back its subtree,
    // nested folders, times and named streams included.
    void folderSaveOnAVolumeWrittenByNtfs3g() {
        if (::geteuid() != 0) QSKIP("the ntfs-3g mount needs root");
        const std::string dir = work_.filePath("ntfs3g").toStdString();
        const std::string image = dir + "/volume.img", mnt = dir + "/mnt";
        const std::string make =
            "set -e; mkdir -p " + mnt + "; truncate -s 16M " + image + "; mkntfs -F -q -f " +
            image + " >/dev/null 2>&1; ntfs-3g -o streams_interface=windows " + image + " " + mnt +
            "; trap 'fusermount -u " + mnt + " 2>/dev/null || umount " + mnt + "' EXIT; mkdir -p " +
            mnt + "/Docs/Reports " + mnt + "/Other; head -c 300000 /dev/urandom > " + mnt +
            "/Docs/big.bin; printf 'Quarterly figures\\n' > " + mnt +
            "/Docs/Reports/q3.txt; printf 'a note\\n' > " + mnt +
            "/Docs/Reports/q3.txt:notes; printf 'elsewhere\\n' > " + mnt +
            "/Other/left.txt; touch -d '2024-03-05 10:20:30' " + mnt + "/Docs/big.bin; cp " + mnt +
            "/Docs/big.bin " + dir + "/big.ref";
        QCOMPARE(std::system(("bash -c \"" + make + "\"").c_str()), 0);

        boxes_ = std::make_unique<BoxRecorder>();
        VolumeRecord record;
        QVERIFY(VolumeFromImage(image, record));
        app_->catalog = {};
        app_->catalog.volumes = {record};
        drives_ = std::make_unique<Physical_DriveDialog>();
        QVERIFY(drives_->Create());
        drives_->show();
        SelectFirstIn(drives_.get(), "VOLUMES:");
        VolumeScanDlg* page = ScanSelectedVolume(drives_.get());
        QVERIFY2(page, qPrintable(boxes_->Texts().join("|")));
        QCOMPARE(page->Outcome(), ScanOutcome::Done);

        TreeItem docs = Child(page, page->Tree().GetChildItem(kTreeRoot), "Docs");
        QVERIFY(docs != kNoItem);
        QVERIFY(ClickPart(page, docs, TreeHit::Label));
        chosen_ = work_.filePath("docs-out");
        QDir().mkpath(chosen_);
        boxes_->answers = {true};
        QVERIFY(Click(page, 1269));
        QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning(), 60000);
        QCOMPARE(boxes_->Texts().last(), QString("work done"));
        const QByteArray big = FileBytes(QString::fromStdString(dir + "/big.ref"));
        QCOMPARE(big.size(), 300000);
        QCOMPARE(FileBytes(chosen_ + "/big.bin"), big);
        QCOMPARE(ModificationTime(chosen_ + "/big.bin"), *LocalTimeToUnix(2024, 3, 5, 10, 20, 30));
        QCOMPARE(FileBytes(chosen_ + "/Reports/q3.txt"), QByteArray("Quarterly figures\n"));
        QCOMPARE(FileBytes(chosen_ + "/Reports/q3.txt_notes"), QByteArray("a note\n"));
        // Only the chosen folder's subtree.
        QVERIFY(!QFileInfo::exists(chosen_ + "/left.txt"));
        QVERIFY(!QFileInfo::exists(chosen_ + "/Other"));

        drives_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        boxes_.reset();
    }
};

QTEST_MAIN(NtfsScanPageTest)
#include "NtfsScanPage.moc"
