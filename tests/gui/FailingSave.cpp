// Saving from a device that really fails (nbdkit's ddrescue filter behind
// nbdfuse answers EIO for one 4 KiB block inside one file): after the save
// the page names the file that did not come out whole, for a folder save
// and for a single file, and says nothing more when every file is whole.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <chrono>
#include <thread>

#include "app/CPellicorApp.h"
#include "app/ChooseFile.h"
#include "app/ChooseFolder.h"
#include "app/DriveCatalog.h"
#include "app/ParceModeNtfsDlg.h"
#include "app/Physical_DriveDialog.h"
#include "app/VolumeOperations.h"
#include "app/VolumeScanDlg.h"
#include "controls/qt/CheckTreeView.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/gui/ScanPageSupport.h"

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

const char* const kProblems = "Not every file came out whole.";

int Shell(const std::string& script) {
    return std::system(("bash -c '" + script + "'").c_str());
}

}  // namespace

class FailingSaveTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir lockDir_;
    QTemporaryDir work_;
    std::unique_ptr<CPellicorApp> app_;
    std::unique_ptr<BoxRecorder> boxes_;
    std::unique_ptr<Physical_DriveDialog> drives_;
    QString chosen_;
    std::string mount_;

  private slots:
    void initTestCase() {
        QVERIFY(lockDir_.isValid() && work_.isValid());
        app_ = std::make_unique<CPellicorApp>(lockDir_.path().toStdString());
        SetChooseFolderHook([this](QWidget*, const QString&) { return chosen_; });
    }

    void cleanupTestCase() {
        SetChooseFolderHook({});
        // The pages hold the device open: they go first, also after a failed check.
        drives_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (mount_.empty()) return;
        Shell("fusermount3 -u " + mount_ + " 2>/dev/null || fusermount3 -uz " + mount_);
        // nbdfuse ends once unmounted; its folder can go with the rest.
        for (int i = 0; i < 200 && QFileInfo::exists(QString::fromStdString(mount_ + "/nbd")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }

    void folderAndFileSavesNameTheIncompleteFile() {
        if (::geteuid() != 0) QSKIP("nbdfuse needs FUSE, which needs root here");
        const std::string dir = work_.path().toStdString();
        const std::string image = dir + "/fat.img";
        mount_ = dir + "/mnt";
        QCOMPARE(Shell("set -e; cd " + dir + "; truncate -s 16M fat.img; mkfs.vfat -F 16 -s 4 " +
                       "fat.img >/dev/null; head -c 65536 /dev/urandom > big.bin; " +
                       "echo small > small.txt; mmd -i fat.img ::/Docs; " +
                       "mcopy -i fat.img big.bin small.txt ::/Docs/"),
                 0);
        // big.bin lies in consecutive clusters of the fresh volume; its third
        // 4 KiB block is the one the device cannot read.
        QFile imageFile(QString::fromStdString(image)),
            bigFile(QString::fromStdString(dir + "/big.bin"));
        QVERIFY(imageFile.open(QIODevice::ReadOnly) && bigFile.open(QIODevice::ReadOnly));
        const QByteArray bytes = imageFile.readAll();
        const qint64 at = bytes.indexOf(bigFile.read(64));
        QVERIFY(at > 0);
        const qint64 bad = (at + 8192 + 4095) / 4096 * 4096;
        QFile map(QString::fromStdString(dir + "/rescue.map"));
        QVERIFY(map.open(QIODevice::WriteOnly));
        map.write(QString("# Rescue Logfile\n0x0 +\n0x0 0x%1 +\n0x%1 0x1000 -\n0x%2 0x%3 +\n")
                      .arg(bad, 0, 16)
                      .arg(bad + 4096, 0, 16)
                      .arg(bytes.size() - bad - 4096, 0, 16)
                      .toUtf8());
        map.close();
        QCOMPARE(Shell("cd " + dir + " && mkdir -p mnt && (nbdfuse -P nbdfuse.pid mnt --command " +
                       "nbdkit -s --filter=ddrescue file fat.img ddrescue-mapfile=rescue.map " +
                       ">nbdfuse.log 2>&1 &)"),
                 0);
        const QString device = QString::fromStdString(mount_ + "/nbd");
        QTRY_VERIFY_WITH_TIMEOUT(
            QFileInfo(QString::fromStdString(dir + "/nbdfuse.pid")).size() > 0 &&
                QFileInfo::exists(device),
            10000);

        boxes_ = std::make_unique<BoxRecorder>();
        VolumeRecord record;
        QVERIFY(VolumeFromImage(device.toStdString(), record));
        app_->catalog = {};
        app_->catalog.volumes = {record};
        drives_ = std::make_unique<Physical_DriveDialog>();
        QVERIFY(drives_->Create());
        drives_->show();
        SelectFirstIn(drives_.get(), "VOLUMES:");
        VolumeScanDlg* page = ScanSelectedVolume(drives_.get());
        QVERIFY2(page, qPrintable(boxes_->Texts().join("|") + " " +
                                  QString::fromStdString(record.fileSystem)));

        TreeItem docs = Child(page, page->Tree().GetChildItem(kTreeRoot), "Docs");
        QVERIFY(docs != kNoItem);
        QVERIFY(ClickPart(page, docs, TreeHit::Label));
        chosen_ = work_.filePath("out");
        QDir().mkpath(chosen_);
        boxes_->Clear();
        boxes_->answers = {true};
        QVERIFY(Click(page, 1269));
        QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(boxes_->Texts().size() >= 3, 10000);
        const QStringList texts = boxes_->Texts();
        QCOMPARE(texts.at(texts.size() - 2), QString("work done"));
        QVERIFY2(texts.last().startsWith(kProblems), qPrintable(texts.last()));
        QVERIFY2(texts.last().contains("1 file(s) incomplete, 0 failed (4096 unreadable bytes"),
                 qPrintable(texts.last()));
        QVERIFY2(texts.last().contains("big.bin"), qPrintable(texts.last()));
        QVERIFY2(!texts.last().contains("small.txt"), qPrintable(texts.last()));
        // The whole file beside it came out as it was written.
        QFile small(chosen_ + "/small.txt");
        QVERIFY(small.open(QIODevice::ReadOnly));
        QCOMPARE(small.readAll(), QByteArray("small\n"));
        QCOMPARE(QFileInfo(chosen_ + "/big.bin").size(), 65536);

        // A single whole file: no word of problems; the damaged one: named.
        QVERIFY(ClickPart(page, docs, TreeHit::Button));
        boxes_->Clear();
        QVERIFY(ClickPart(page, Child(page, docs, "small.txt"), TreeHit::Label, true));
        QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning(), 60000);
        QTest::qWait(50);
        for (const QString& text : boxes_->Texts())
            QVERIFY2(!text.startsWith(kProblems), qPrintable(text));
        boxes_->Clear();
        QVERIFY(ClickPart(page, Child(page, docs, "big.bin"), TreeHit::Label, true));
        QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!boxes_->Texts().isEmpty(), 10000);
        QVERIFY2(boxes_->Texts().last().startsWith(kProblems),
                 qPrintable(boxes_->Texts().join("|")));
        QVERIFY2(boxes_->Texts().last().contains("/big (1).bin"),
                 qPrintable(boxes_->Texts().join("|")));

        drives_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        boxes_.reset();
    }

    // The image itself (not the failing device) with the mapfile chosen on
    // the first page: the block it marks is read as unreadable, and the save
    // names the same file.
    void mapfileChosenOnTheFirstPage() {
        const QString image = work_.filePath("fat.img"), map = work_.filePath("rescue.map");
        if (!QFileInfo::exists(map)) QSKIP("made by the test before");
        boxes_ = std::make_unique<BoxRecorder>();
        app_->catalog = {};
        drives_ = std::make_unique<Physical_DriveDialog>();
        QVERIFY(drives_->Create());
        drives_->show();
        QVERIFY(drives_->AddImage(image));
        QVERIFY(drives_->SelectedVolume());
        SetChooseFileHook([&](QWidget*, FileChoice) { return map; });
        drives_->findChild<QPushButton*>("badMap")->click();
        SetChooseFileHook({});
        QVERIFY2(boxes_->Texts().isEmpty(), qPrintable(boxes_->Texts().join("|")));
        VolumeScanDlg* page = ScanSelectedVolume(drives_.get());
        QVERIFY2(page, qPrintable(boxes_->Texts().join("|")));
        TreeItem docs = Child(page, page->Tree().GetChildItem(kTreeRoot), "Docs");
        QVERIFY(docs != kNoItem);
        QVERIFY(ClickPart(page, docs, TreeHit::Label));
        chosen_ = work_.filePath("out-map");
        QDir().mkpath(chosen_);
        boxes_->answers = {true};
        QVERIFY(Click(page, 1269));
        QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(boxes_->Texts().size() >= 3, 10000);
        const QString last = boxes_->Texts().last();
        QVERIFY2(last.startsWith(kProblems), qPrintable(boxes_->Texts().join("|")));
        QVERIFY2(last.contains("1 file(s) incomplete") && last.contains("/big.bin"),
                 qPrintable(last));
        // Only the marked block is lost: the device test's copy is the same bytes.
        QFile fromMap(chosen_ + "/big.bin"), fromDevice(work_.filePath("out/big.bin"));
        QVERIFY(fromMap.open(QIODevice::ReadOnly) && fromDevice.open(QIODevice::ReadOnly));
        QCOMPARE(fromMap.readAll(), fromDevice.readAll());

        // A mapfile for a volume that is not a plain image, or a file that is
        // not a mapfile, is refused with the reason.
        boxes_->Clear();
        QVERIFY(!drives_->ChooseBadMap(image));
        QVERIFY2(!boxes_->Texts().isEmpty() && boxes_->Texts().last().contains("cannot be used"),
                 qPrintable(boxes_->Texts().join("|")));

        drives_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        boxes_.reset();
    }
};

QTEST_MAIN(FailingSaveTest)
#include "FailingSave.moc"
