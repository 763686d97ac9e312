// The advanced options page on an exFAT volume whose boot sectors are wiped:
// the candidate lists, the picks handed to the next page, and the search's
// worker under Pause, Resume, Stop, Back and the program's end.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/AdvancedChoiceSource.h"
#include "app/CPellicorApp.h"
#include "app/ParceModeNtfsDlg.h"
#include "app/VolumeScanDlg.h"
#include "app/advanceOptions.h"
#include "core/RecoveredFile.h"
#include "fs/FileSystemScanner.h"
#include "tests/gui/GuiTestSupport.h"

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

std::uint32_t Le32At(const QByteArray& bytes, int at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

QStringList Entries(QComboBox* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i) texts << list->itemText(i);
    return texts;
}

QStringList Numbered(const char* prefix, int count) {
    QStringList texts;
    for (int i = 0; i < count; ++i) texts << QString("%1%2").arg(prefix).arg(i);
    return texts;
}

}  // namespace

class AdvancedOptionsTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir dir_;
    std::unique_ptr<CPellicorApp> app_;
    std::unique_ptr<BoxRecorder> boxes_;
    std::unique_ptr<ParceModeNtfsDlg> mode_;
    QString damaged_;  // the fixture volume, both boot sectors wiped
    QString huge_;     // the same at the start of a terabyte of zeros
    qint64 fatOffset_ = 0;
    qint64 heapOffset_ = 0;
    int clusterShift_ = 0;  // the volume's sectors-per-cluster shift

    // The recovery mode page over `image`, Advanced chosen with `maximum`, Next.
    advanceOptions* OpenPage(const QString& image, const char* label, const char* sizeText,
                             const QString& maximum) {
        ReplaceSharedReader();
        if (!TheAppState().reader->Open(image.toStdString())) return nullptr;
        TheAppState().volumeLetterChosen = false;
        mode_ = std::make_unique<ParceModeNtfsDlg>(nullptr);
        mode_->volume.fileSystem = label;
        mode_->volume.sizeText = sizeText;
        mode_->volume.sizeBytes = VolumeSizeMiB(mode_->volume) * 1048576;
        if (!mode_->Create()) return nullptr;
        mode_->show();
        if (!Click(mode_.get(), 1048)) return nullptr;
        mode_->Control<QLineEdit>(1129)->setText(maximum);
        if (!Click(mode_.get(), 1053)) return nullptr;
        return VisiblePage<advanceOptions>();
    }

  private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        app_ = std::make_unique<CPellicorApp>(dir_.path().toStdString());
        damaged_ = dir_.filePath("damaged.img");
        const QString unpack = QString("xz -dc '%1/tests/fixtures/exfat/volume.img.xz' > '%2'")
                                   .arg(TARNWICK_SOURCE_DIR, damaged_);
        QCOMPARE(std::system(unpack.toStdString().c_str()), 0);
        QFile file(damaged_);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        const qint64 sector = qint64(1) << static_cast<std::uint8_t>(bytes[108]);
        fatOffset_ = Le32At(bytes, 80) * sector;
        heapOffset_ = Le32At(bytes, 88) * sector;
        clusterShift_ = static_cast<std::uint8_t>(bytes[109]);
        bytes.replace(0, 512, QByteArray(512, '\0'));
        bytes.replace(12 * 512, 512, QByteArray(512, '\0'));
        QVERIFY(file.seek(0));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
        file.close();
        huge_ = dir_.filePath("huge.img");
        QVERIFY(QFile::copy(damaged_, huge_));
        QFile huge(huge_);
        QVERIFY(huge.open(QIODevice::ReadWrite));
        QVERIFY(huge.resize(qint64(1) << 40));  // sparse
    }

    void init() { boxes_ = std::make_unique<BoxRecorder>(); }

    void cleanup() {
        mode_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        boxes_.reset();
        SetEndProcessHook({});
    }

    // The search fills the lists; the picks reach the next page as the
    // candidates chosen, the heap from its own list.
    void listsFilledAndNextHandsTheChoice() {
        advanceOptions* page = OpenPage(damaged_, "FAT64", "4", "50");
        QVERIFY(page);
        QCOMPARE(page->maxCandidates, 50);
        QCOMPARE(page->Control<QLabel>(1062)->text(), QString("Total fat64 Entries Found:"));
        QVERIFY(page->Control<QComboBox>(1077)->isVisible());
        QVERIFY(page->Control<QLabel>(1076)->isVisible());
        QVERIFY(page->Control<QComboBox>(1069)->isVisible());
        QVERIFY(!page->Control<QLabel>(1068)->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!page->SearchRunning(), 60000);

        auto* tfs = page->Control<QComboBox>(1063);
        auto* cluster = page->Control<QComboBox>(1069);
        auto* heap = page->Control<QComboBox>(1077);
        const AdvancedChoice found = page->Choice();
        QVERIFY(!found.fats.empty());
        QVERIFY(found.heaps.size() > 1);
        QCOMPARE(Entries(tfs), Numbered("FAT64_ENTRY:", int(found.fats.size())));
        // No boot record: the heap and shift solved from the root folder's
        // bitmap and up-case entries come first, labelled as found, then the
        // searched candidates and the fixed shifts, then every other shift.
        QCOMPARE(found.heaps.front(), heapOffset_);
        QCOMPARE(Entries(heap), QStringList{"HEAP_OFFSET_FOUND"} +
                                    Numbered("HEAP_OFFSET_ENTRY:", int(found.heaps.size()) - 1));
        const QStringList shifts = Entries(cluster);
        QCOMPARE(shifts.mid(0, 5),
                 QStringList({QString::number(clusterShift_), "8", "9", "10", "11"}));
        QCOMPARE(shifts.size(), 17);
        for (QComboBox* list : {tfs, cluster, heap}) QCOMPARE(list->currentIndex(), 0);
        QCOMPARE(boxes_->Texts(),
                 QStringList({QString("Number of FAT64-ENTRY found = %1 and Number of "
                                      "HeapOffset-ENTRY found =  %2  . Please select the choice "
                                      "from ( Entry and Heap ) Combobox and click Next button to "
                                      "proceed.")
                                  .arg(found.fats.size())
                                  .arg(found.heaps.size())}));
        QCOMPARE(page->Control<QLabel>(1033)->text(),
                 QString("Parsing done.Click Next to continue."));
        for (int id : {1055, 1060, 1061, 1059}) QVERIFY(!page->Control<QWidget>(id)->isVisible());
        QVERIFY(page->Control<QPushButton>(1067)->isEnabled());
        QVERIFY(page->Control<QPushButton>(1051)->isEnabled());

        // The user picks the volume's real FAT and heap, as found by trying,
        // and the last cluster shift.
        const auto fat = std::find(found.fats.begin(), found.fats.end(), fatOffset_);
        const auto heapAt = std::find(found.heaps.begin(), found.heaps.end(), heapOffset_);
        QVERIFY(fat != found.fats.end() && heapAt != found.heaps.end());
        tfs->setCurrentIndex(int(fat - found.fats.begin()));
        heap->setCurrentIndex(int(heapAt - found.heaps.begin()));
        cluster->setCurrentIndex(int(shifts.indexOf("11")));
        QVERIFY(Click(page, 1067));
        auto* next = VisiblePage<WizardPage>();
        QVERIFY(next && next != page);
        QCOMPARE(next->dialogId(), kScanPageId);
        QCOMPARE(next->previousPageId, kAdvancedOptionsId);
        QVERIFY(!page->isVisible());
        auto* source = dynamic_cast<AdvancedChoiceSource*>(next->parentWidget());
        QVERIFY(source);
        const AdvancedChoice choice = source->Choice();
        QCOMPARE(choice.fats, found.fats);
        QCOMPARE(choice.heaps, found.heaps);
        QCOMPARE(choice.fats.at(choice.fatCandidate), fatOffset_);
        QCOMPARE(choice.heaps.at(choice.heapCandidate), heapOffset_);
        QCOMPARE(choice.clusterValue, 11);
        QCOMPARE(choice.maximum, 50);

        // Back from the advanced page: the recovery mode page as it was left.
        next->hide();
        page->show();
        QPointer<advanceOptions> gone = page;
        QVERIFY(Click(page, 1051));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(gone.isNull());
        QCOMPARE(VisiblePage<ParceModeNtfsDlg>(), mode_.get());
        QVERIFY(!boxes_->Texts().contains("All thread Stopped"));  // Back is quiet
    }

    // A volume without any FAT candidate: the lists stay empty and Next does nothing.
    void nextNeedsAnEntry() {
        const QString blank = dir_.filePath("blank.img");
        QFile file(blank);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(4 << 20));
        file.close();
        advanceOptions* page = OpenPage(blank, "exFAT", "4", "");
        QVERIFY(page);
        QCOMPARE(page->maxCandidates, 3);
        QTRY_VERIFY_WITH_TIMEOUT(!page->SearchRunning(), 60000);
        QCOMPARE(page->Control<QComboBox>(1063)->count(), 0);
        QVERIFY(Click(page, 1067));
        QCOMPARE(VisiblePage<advanceOptions>(), page);
    }

    // Two Pauses hold the search until the second Resume; Stop then ends it
    // with what was found so far.
    void pauseIsCountedAndStopEnds() {
        advanceOptions* page = OpenPage(huge_, "exFAT", "1048576", "50");
        QVERIFY(page);
        QVERIFY(page->SearchRunning());
        QVERIFY(!page->Control<QPushButton>(1051)->isEnabled());
        QVERIFY(!page->Control<QPushButton>(1067)->isEnabled());
        QVERIFY(Click(page, 1060));
        QVERIFY(Click(page, 1060));
        QCOMPARE(page->Control<QLabel>(1033)->text(), QString("Pause button pressed"));
        QTRY_VERIFY_WITH_TIMEOUT(page->SearchHeld(), 30000);
        QVERIFY(Click(page, 1061));
        QCOMPARE(page->Control<QLabel>(1033)->text(), QString("Resume button pressed"));
        QTest::qWait(300);
        QVERIFY(page->SearchHeld());
        QVERIFY(Click(page, 1061));
        QTRY_VERIFY_WITH_TIMEOUT(!page->SearchHeld(), 30000);
        QVERIFY(page->SearchRunning());

        QVERIFY(Click(page, 1059));
        QCOMPARE(page->Control<QLabel>(1033)->text(), QString("stop button pressed"));
        QVERIFY(page->Control<QPushButton>(1051)->isEnabled());
        QVERIFY(page->Control<QPushButton>(1067)->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!page->SearchRunning(), 60000);
        QCOMPARE(boxes_->boxes.size(), 1);
        QVERIFY(boxes_->Texts()[0].startsWith("Number of FAT64-ENTRY found = "));
        // The volume's own FAT lies in the part searched before the stop.
        QVERIFY(page->Choice().fats.size() >= 1);
    }

    // Leaving while the search runs (or is held) stops and waits for it; only
    // the program's end says "All thread Stopped".
    // A FAT32 volume whose boot sector and its backup are wiped, through the
    // whole advanced path: the search, the user's picks, the scan page
    // rebuilding the tree, and a file saved from it with its contents.
    void damagedFat32ThroughTheScanPage() {
        const QString image = dir_.filePath("fat32.img");
        const QString files = dir_.filePath("fat32-files");
        QVERIFY(QDir().mkpath(files + "/Docs"));
        const QString make =
            QString(
                "cd '%1' && head -c 20000 /dev/urandom > Docs/letter.txt && "
                "head -c 9000 /dev/urandom > photo.bin && "
                "mkfs.fat -C -F 32 -s 2 -n CARD '%2' 73728 >/dev/null && "
                "MTOOLS_SKIP_CHECK=1 mcopy -s -i '%2' Docs photo.bin ::/ && "
                "dd if=/dev/zero of='%2' bs=512 count=1 conv=notrunc status=none && "
                "dd if=/dev/zero of='%2' bs=512 seek=6 count=1 conv=notrunc status=none")
                .arg(files, image);
        QCOMPARE(std::system(make.toStdString().c_str()), 0);

        advanceOptions* page = OpenPage(image, "FAT32", "64", "3");
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(!page->SearchRunning(), 60000);
        auto* tfs = page->Control<QComboBox>(1063);
        auto* cluster = page->Control<QComboBox>(1069);
        QVERIFY(tfs->count() > 0);
        QCOMPARE(tfs->itemText(0), QString("FAT32_ENTRY:0"));
        // No boot record: the fixed choices only, in their order.
        QCOMPARE(Entries(cluster), QStringList({"2", "4", "16", "32", "64", "8"}));
        QVERIFY(!page->Control<QComboBox>(1077)->isVisible());
        cluster->setCurrentIndex(0);  // the volume's 2 sectors per cluster
        QVERIFY(Click(page, 1067));

        auto* scan = VisiblePage<VolumeScanDlg>();
        QVERIFY(scan);
        QCOMPARE(scan->recoveryMode, 2);
        QTRY_VERIFY_WITH_TIMEOUT(!scan->WorkerRunning(), 60000);
        QCOMPARE(scan->Outcome(), ScanOutcome::Done);
        QStringList names;
        CCheckTreeCtrl& tree = scan->Tree();
        for (TreeItem item = tree.GetChildItem(kTreeRoot); item != kNoItem;
             item = tree.GetNextVisibleItem(item))
            names << QString::fromStdString(tree.GetItemText(item)).trimmed();
        QVERIFY2(names.contains("Docs") && names.contains("photo.bin"),
                 qPrintable(names.join(",")));

        // The letter comes back whole from below its folder.
        FileSystemScanner* scanner = scan->Scanner();
        QVERIFY(scanner);
        EntryKey letter = kNoEntry;
        for (EntryKey top : scanner->Children(scanner->RootEntry()))
            if (QString::fromStdString(scanner->Name(top)).trimmed() == "Docs")
                for (EntryKey child : scanner->Children(top))
                    if (QString::fromStdString(scanner->Name(child)).trimmed() == "letter.txt")
                        letter = child;
        QVERIFY(letter != kNoEntry);
        const QString saved = dir_.filePath("letter.txt");
        RecoveredFile out(saved.toStdString());
        scanner->SaveEntry(letter, out);
        QVERIFY(out.Finish().status != SaveStatus::Failed);
        QFile original(files + "/Docs/letter.txt"), copy(saved);
        QVERIFY(original.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), original.readAll());
    }

    void leavingDuringTheSearch_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("stop, back") << "stop-back";
        QTest::newRow("paused twice, stop, back") << "pause-stop-back";
        QTest::newRow("close question") << "close";
        QTest::newRow("paused, close question") << "pause-close";
        QTest::newRow("hidden exit") << "exit";
    }

    void leavingDuringTheSearch() {
        QFETCH(QString, how);
        advanceOptions* page = OpenPage(huge_, "exFAT", "1048576", "50");
        QVERIFY(page && page->SearchRunning());
        QPointer<advanceOptions> watched = page;
        int ended = -1;
        SetEndProcessHook([&](int code) { ended = code; });
        if (how.startsWith("pause")) {
            QVERIFY(Click(page, 1060));
            QVERIFY(Click(page, 1060));
            QTRY_VERIFY_WITH_TIMEOUT(page->SearchHeld(), 30000);
        }
        if (how.endsWith("back")) {
            QVERIFY(Click(page, 1059));
            QVERIFY(Click(page, 1051));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(watched.isNull());
            QCOMPARE(VisiblePage<ParceModeNtfsDlg>(), mode_.get());
            QCoreApplication::processEvents();
            QVERIFY(!boxes_->Texts().contains("All thread Stopped"));
            return;
        }
        if (how == "exit") {
            page->findChild<QPushButton*>("id1")->click();
        } else {
            boxes_->answers = {true};
            page->close();
        }
        QCOMPARE(ended, 0);
        QVERIFY(!page->SearchRunning());
        QVERIFY(boxes_->Texts().contains("All thread Stopped"));
        // Nothing the worker had queued reaches the page any more.
        boxes_->Clear();
        QCoreApplication::processEvents();
        QVERIFY(boxes_->boxes.isEmpty());
        QVERIFY(watched);
    }
};

QTEST_MAIN(AdvancedOptionsTest)
#include "AdvancedOptions.moc"
