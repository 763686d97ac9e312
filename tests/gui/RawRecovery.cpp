// The raw recovery page and the signature settings dialog: a disk walked to
// the page as RAW, carved, a category ticked and saved byte for byte; a
// signature file written with the dialog and loaded by the page; the page's
// messages; and the carving worker under Pause, Resume, Stop and the end.
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <memory>

#include "app/CPellicorApp.h"
#include "app/CarveResultTree.h"
#include "app/ChooseFile.h"
#include "app/ChooseFolder.h"
#include "app/DriveParsingModes.h"
#include "app/Physical_DriveDialog.h"
#include "app/PopulateDriveDlg.h"
#include "app/RawRecoveryDialog.h"
#include "app/RawSettingDlg.h"
#include "controls/qt/CheckTreeView.h"
#include "tests/gui/GuiTestSupport.h"

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Drives the raw recovery page end to end against disk images built once in initTestCase. The
// first is a 6 MiB partitioned image with known pictures written into its volume. The second is a
// sparse 1 TiB copy that keeps the carving worker busy long enough to pause and stop. Each test
// reaches a page either through the full dialog chain (WalkToRawPage, kept in drives_) or directly
// (OpenPage, kept in page_), and message boxes go to the BoxRecorder that init creates for every
// test. File and folder choices are answered by hooks whose lambdas capture test locals by
// reference, so cleanup must destroy the pages, flush deferred deletes and clear the hooks before
// the next test.
constexpr qint64 kVolumeStart = 2048 * 512;
// Picture offsets inside the volume use this unit: the first PNG at 65536, the BMP at kMiB + 512 =
// 1049088 and the second PNG at 2 * kMiB + 8192 = 2105344. These are exactly the names expected in
// the file list and in the saved folder.
constexpr qint64 kMiB = 1048576;

// A picture that compresses into a few sectors.
QByteArray Picture(const char* format, int seed) {
    // Every channel mixes x, y and the seed, masked to a byte, so seeds 3 and 7 give two PNGs with
    // different bytes. The byte-for-byte checks can then tell which carved file came from which
    // offset.
    QImage image(160, 120, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * seed) & 0xFF, (y * 3 + seed) & 0xFF, (x ^ y) & 0xFF));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The result of save is not checked here; an empty array is caught by the signature check in
    // initTestCase.
    image.save(&buffer, format);
    return bytes;
}

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    // A path that cannot be opened yields an empty array, so a missing saved file fails the
    // comparison with the picture instead of stopping the test.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The top-level child of the tree's root whose text starts with `text`.
TreeItem Category(CCheckTreeCtrl& tree, const QString& text) {
    // Starts under the "RAW RECOVERY " node and matches by prefix, because category texts end in a
    // count such as " (2)". The first match wins, and kNoItem is returned when nothing matches.
    TreeItem root = tree.GetChildItem(kTreeRoot);
    for (TreeItem item = tree.GetChildItem(root); item != kNoItem;
         item = tree.GetNextSiblingItem(item))
        if (QString::fromStdString(tree.GetItemText(item)).startsWith(text)) return item;
    return kNoItem;
}

void ClickItem(CheckTreeView* view, TreeItem item, TreeHit part) {
    // Clicks the centre of the rectangle the view reports for that part of the item, so the label,
    // checkbox and expand button are each hit the way a user would hit them.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->PartRect(item, part).center());
}

QStringList ListTexts(QTreeWidget* list) {
    QStringList texts;
    // Reads only the first column of top-level rows, which is what the file list beside the tree
    // holds.
    for (int i = 0; i < list->topLevelItemCount(); ++i) texts << list->topLevelItem(i)->text(0);
    return texts;
}

}  // namespace

// Qt Test runs initTestCase once, then each test slot between init and cleanup, and data slots
// feed their rows to the matching test.
class RawRecoveryTest : public QObject {
    Q_OBJECT

  private:
    // Holds every generated image and signature file for the whole run.
    QTemporaryDir dir_;
    std::unique_ptr<CPellicorApp> app_;
    std::unique_ptr<BoxRecorder> boxes_;
    std::unique_ptr<Physical_DriveDialog> drives_;
    std::unique_ptr<RawRecoveryDialog> page_;
    QString disk_;
    QString huge_;
    QByteArray png1_, png2_, bmp_;
    // Adjacent literals are joined at compile time, so this is FileSetting.txt in the build
    // folder; OpenPage gives it to each page as the default signature file.
    const QString defaultFile_ = TARNWICK_BINARY_DIR "/FileSetting.txt";

    // Drive selection -> scan mode -> volume list -> custom RAW -> raw page.
    RawRecoveryDialog* WalkToRawPage() {
        // The previous drive dialog is destroyed first, and the catalog is emptied so the test
        // image is the only physical drive listed.
        drives_.reset();
        app_->catalog = {};
        app_->catalog.disks.push_back(DiskFromImage(disk_.toStdString()));
        drives_ = std::make_unique<Physical_DriveDialog>();
        if (!drives_->Create()) return nullptr;
        drives_->show();
        // Selects the first child under the "PHYSICAL DRIVES:" heading; if the heading is absent,
        // nothing is selected.
        auto* tree = drives_->Control<QTreeWidget>(1022);
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->text(0) == "PHYSICAL DRIVES:")
                tree->setCurrentItem(tree->topLevelItem(i)->child(0));
        // Each step returns nullptr when a page or click is missing, so the caller's QVERIFY(page)
        // fails at the first broken step rather than at a later dereference.
        if (!Click(drives_.get(), 1003)) return nullptr;
        auto* modes = VisiblePage<DriveParsingModes>();
        if (!modes || !Click(modes, 1229)) return nullptr;
        auto* list = VisiblePage<PopulateDriveDlg>();
        if (!list) return nullptr;
        list->Control<QTableWidget>(1031)->selectRow(0);
        if (!Click(list, 1131)) return nullptr;
        list->Control<QComboBox>(1152)->setCurrentText("RAW");
        if (!Click(list, 1046)) return nullptr;
        return VisiblePage<RawRecoveryDialog>();
    }

    // A page of its own over `image`, as the volume list would open it.
    RawRecoveryDialog* OpenPage(const QString& image, const char* sizeText) {
        // Opens a fresh shared reader on the image so nothing from an earlier page's scan carries
        // over; a failed open returns nullptr.
        ReplaceSharedReader();
        TheAppState().sourcePageId = kDriveSelectionId;
        if (!TheAppState().reader->Open(image.toStdString())) return nullptr;
        // Assigning page_ destroys any page that an earlier call left behind.
        page_ = std::make_unique<RawRecoveryDialog>(nullptr);
        page_->previousPageId = kVolumeListId;
        page_->defaultSignaturePath = defaultFile_;
        page_->volume.fileSystem = "RAW";
        page_->volume.sizeText = sizeText;
        // The MiB count from the text times 1048576; with "1048576" in the worker test this gives
        // 2^40 bytes, the whole sparse image.
        page_->volume.sizeBytes = VolumeSizeMiB(page_->volume) * 1048576;
        // 1048576 / 512 = 2048, the partition start given to sfdisk.
        page_->volume.startSector = kVolumeStart / 512;
        if (!page_->Create()) return nullptr;
        page_->show();
        return page_.get();
    }

  private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        app_ = std::make_unique<CPellicorApp>(dir_.path().toStdString());
        QVERIFY(QFile::exists(defaultFile_));
        // A FAT12 volume at sector 2048 of a small disk, with two PNG files
        // and a BMP file written over it at sector starts, one across a
        // chunk boundary.
        disk_ = dir_.filePath("disk.img");
        const QString volume = dir_.filePath("volume.img");
        const QString make =
            QString(
                "truncate -s 3M '%1' && mkfs.fat -s 1 '%1' >/dev/null && truncate -s 6M '%2' && "
                "printf 'start=2048, size=6144, type=1\\n' | sfdisk -q '%2' && "
                "dd if='%1' of='%2' bs=512 seek=2048 conv=notrunc status=none")
                .arg(volume, disk_);
        // Because of the && chain, the status is zero only if every tool succeeded. sfdisk places
        // one partition of 6144 sectors (3 MiB) at sector 2048, and dd copies the formatted volume
        // there without truncating the disk.
        QCOMPARE(std::system(make.toStdString().c_str()), 0);
        png1_ = Picture("PNG", 3);
        png2_ = Picture("PNG", 7);
        bmp_ = Picture("BMP", 5);
        // Carving finds files by these leading bytes, so the encoders must have produced them.
        QVERIFY(png1_.startsWith("\x89PNG") && bmp_.startsWith("BM"));
        QFile file(disk_);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Offsets are relative to the volume; seek adds kVolumeStart, so the BMP lands at 1048576
        // + 1049088 = 2097664 in the disk file.
        for (auto [offset, bytes] : {std::pair{qint64(65536), png1_}, std::pair{kMiB + 512, bmp_},
                                     std::pair{2 * kMiB + 8192, png2_}}) {
            QVERIFY(file.seek(kVolumeStart + offset));
            QCOMPARE(file.write(bytes), qint64(bytes.size()));
        }
        file.close();
        huge_ = dir_.filePath("huge.img");
        // The copy holds the same pictures at the same offsets; only its length changes.
        QVERIFY(QFile::copy(disk_, huge_));
        QFile huge(huge_);
        QVERIFY(huge.open(QIODevice::ReadWrite));
        // 1 << 40 is 1099511627776 bytes, far more than the worker can scan within the timeouts,
        // so the worker tests find it still running.
        QVERIFY(huge.resize(qint64(1) << 40));  // sparse
    }

    // A new recorder for each test, so message lists start empty.
    void init() { boxes_ = std::make_unique<BoxRecorder>(); }

    void cleanup() {
        // Pages go first and deferred deletes are then flushed, so widgets scheduled with
        // deleteLater are gone before the recorder is. The hooks are cleared because their lambdas
        // refer to locals of the test that just ended.
        page_.reset();
        drives_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        boxes_.reset();
        SetChooseFileHook({});
        SetChooseFolderHook({});
        SetEndProcessHook({});
    }

    // From the disk to the saved files: the finds by category, a category's
    // files listed on a click, the ticked category saved byte for byte.
    void resultTreeFromTheEnginesReports() {
        CCheckTreeCtrl tree;
        tree.Initialise();
        tree.SetSmartCheck(true);
        // Categories use icon index 7 and files use 3; FileLeaves relies on kFolder to tell
        // folders from file leaves.
        constexpr int kFolder = 7;
        struct Icons : IconLookup {
            int GetFolderIconIndex() override { return kFolder; }
            int GetFileIconIndex(const std::string&, bool) override { return 3; }
        } icons;
        // The two callbacks fill rows, which mirrors the category list the page shows.
        CarveResultTree results(tree, icons);
        QStringList rows;
        results.onCategoryAdded = [&](std::size_t, const std::string& text) {
            rows << QString::fromStdString(text);
        };
        results.onCategoryText = [&](std::size_t c, const std::string& text) {
            // Updates replace a row by category index, so a category must have been added before
            // its text changes.
            rows[static_cast<int>(c)] = QString::fromStdString(text);
        };
        // Finds of the two categories alternate, as they lie on a volume.
        results.CategoriesSet({"Images", "Documents"});
        QCOMPARE(rows, QStringList({"Images", "Documents"}));
        // Reports arrive in volume order and alternate between categories; the third argument
        // picks the category, and the first becomes the leaf's item data, as the data 2 on "12288
        // .png" shows.
        results.ItemFound(0, "4096 .png", 0, 1);
        results.ItemFound(1, "8192 .pdf", 1, 1);
        results.ItemFound(2, "12288 .png", 0, 2);
        QCOMPARE(rows, QStringList({"Images (2)", "Documents (1)"}));

        const TreeItem root = results.Root();
        QCOMPARE(tree.GetChildItem(kTreeRoot), root);
        // The root's text has a trailing space.
        QCOMPARE(tree.GetItemText(root), std::string("RAW RECOVERY "));
        QVERIFY(tree.IsExpanded(root));
        const TreeItem images = tree.GetChildItem(root);
        const TreeItem documents = tree.GetNextSiblingItem(images);
        QCOMPARE(tree.GetItemText(images), std::string("Images (2)"));
        QCOMPARE(tree.GetItemText(documents), std::string("Documents (1)"));
        const std::vector<TreeItem> imageFiles = FileLeaves(tree, images, kFolder);
        QCOMPARE(imageFiles.size(), std::size_t(2));
        QCOMPARE(tree.GetItemText(imageFiles[1]), std::string("12288 .png"));
        QCOMPARE(tree.GetItemData(imageFiles[1]), std::int64_t(2));
        // Only category folders sit directly under the root.
        QVERIFY(FileLeaves(tree, root, kFolder).empty());  // categories are folders

        // Ticks select finds in tree order: category by category.
        QVERIFY(results.TickedItems().empty());
        tree.SetCheck(root, true);
        // Ticking the root selects all three finds, ordered by category: Images gives 0 and 2,
        // then Documents gives 1, rather than report order 0, 1, 2.
        QCOMPARE(results.TickedItems(), (std::vector<std::size_t>{0, 2, 1}));
        tree.SetCheck(root, false);
        tree.SetCheck(FileLeaves(tree, documents, kFolder).at(0), true);
        // Unticking the root clears its children, so only the single Documents leaf, index 1, is
        // left.
        QCOMPARE(results.TickedItems(), (std::vector<std::size_t>{1}));
    }

    void carveTickAndSave() {
        RawRecoveryDialog* page = WalkToRawPage();
        QVERIFY(page);
        QCOMPARE(page->previousPageId, kVolumeListId);
        // The walk hands the page the volume at sector 2048, where sfdisk put the partition.
        QCOMPARE(page->volume.startSector, 2048);
        auto* path = page->Control<QLineEdit>(1304);
        QCOMPARE(path->text(),
                 QDir(QCoreApplication::applicationDirPath()).filePath("FileSetting.txt"));
        QVERIFY(page->Control<QCheckBox>(1255)->isChecked());
        QCOMPARE(page->Control<QLabel>(1033)->text(),
                 QString("Please select parse button to scan the default file."));
        // These four controls stay hidden until a scan runs; workerPauseResumeStop checks that
        // they are visible while the worker works.
        for (int id : {1027, 1060, 1250, 1248}) QVERIFY(!page->Control<QWidget>(id)->isVisible());

        // This program's folder holds no default file; the shipped one is
        // chosen as the user's own.
        path->setText(defaultFile_);
        // Starting the scan disables 1229 and the path edit; the edit stays disabled after the
        // worker ends.
        QVERIFY(Click(page, 1238));
        QVERIFY(page->WorkerRunning());
        QVERIFY(!page->Control<QPushButton>(1229)->isEnabled());
        QVERIFY(!path->isEnabled());
        // The 3 MiB volume gets up to a minute, and a single message box marks the end.
        QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning(), 60000);
        QCOMPARE(boxes_->Texts(),
                 QStringList({"Scanning processing done.Select save button to save the data.."}));
        QCOMPARE(page->Control<QLabel>(1033)->text(), QString("Processing done"));
        QVERIFY(page->Control<QPushButton>(1229)->isEnabled());
        QVERIFY(page->Control<QPushButton>(1282)->isEnabled());
        QVERIFY(!path->isEnabled());

        CCheckTreeCtrl& tree = page->Tree();
        const TreeItem root = tree.GetChildItem(kTreeRoot);
        QCOMPARE(QString::fromStdString(tree.GetItemText(root)), QString("RAW RECOVERY "));
        const TreeItem pngs = Category(tree, "Images (PNG)");
        const TreeItem bmps = Category(tree, "Images (BMP)");
        QVERIFY(pngs != kNoItem && bmps != kNoItem);
        QCOMPARE(QString::fromStdString(tree.GetItemText(pngs)), QString("Images (PNG) (2)"));
        QCOMPARE(QString::fromStdString(tree.GetItemText(bmps)), QString("Images (BMP) (1)"));
        // Nothing else was found on the volume.
        QCOMPARE(page->Engine()->Items().size(), std::size_t(3));

        // Offsets count from the volume's first byte.
        auto* files = page->Control<QTreeWidget>(1281);
        QCOMPARE(files->headerItem()->text(0), QString("File(s) List"));
        ClickItem(page->TreeView(), pngs, TreeHit::Label);
        // Selecting a category by its label lists its finds, named by offset within the volume.
        QCOMPARE(ListTexts(files), QStringList({"65536 .png", "2105344 .png"}));
        ClickItem(page->TreeView(), root, TreeHit::Label);
        // The root holds only folders, so its list is empty.
        QVERIFY(ListTexts(files).isEmpty());
        ClickItem(page->TreeView(), bmps, TreeHit::Label);
        QCOMPARE(ListTexts(files), QStringList({"1049088 .bmp"}));

        // Save with nothing ticked, then the PNG category ticked.
        QVERIFY(Click(page, 1252));
        // With nothing ticked, Save shows a message and asks for no folder, which is why titles
        // later holds exactly one request.
        QCOMPARE(boxes_->Texts().last(), QString("Please Select item from tree to save"));
        QTemporaryDir out;
        QStringList titles;
        SetChooseFolderHook([&](QWidget*, const QString& title) {
            titles << title;
            return out.path();
        });
        // The tick comes from the checkbox; expanding and selecting afterwards only arrange the
        // screenshot.
        ClickItem(page->TreeView(), pngs, TreeHit::CheckBox);
        QVERIFY(tree.GetCheck(pngs));
        ClickItem(page->TreeView(), pngs, TreeHit::Button);  // opened, for the picture
        ClickItem(page->TreeView(), pngs, TreeHit::Label);
        SaveScreenshot(page, "page151-RawRecoveryDialog-ticked");
        // Cleared so that the save's own message is compared alone.
        boxes_->Clear();
        QVERIFY(Click(page, 1252));
        QCOMPARE(titles, QStringList({"Please choose a folder."}));
        QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning(), 60000);
        // Only the ticked PNG category is written: one subfolder named after the category, holding
        // each file named by its offset and equal byte for byte to what initTestCase wrote.
        QCOMPARE(boxes_->Texts(), QStringList({QString("2 file(s) saved to %1.").arg(out.path())}));
        // The chosen folder is shown in edit 1240.
        QCOMPARE(page->Control<QLineEdit>(1240)->text(), out.path());
        QCOMPARE(QDir(out.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList({"Images (PNG)"}));
        QCOMPARE(FileBytes(out.filePath("Images (PNG)/65536.png")), png1_);
        QCOMPARE(FileBytes(out.filePath("Images (PNG)/2105344.png")), png2_);
        QVERIFY(page->Control<QPushButton>(1229)->isEnabled());

        // One scan per page.
        QVERIFY(Click(page, 1238));
        // A second scan on the same page is refused with the same message as a missing signature
        // file, and no worker starts.
        QCOMPARE(boxes_->Texts().last(), QString("enter the info file first.."));
        QVERIFY(!page->WorkerRunning());
    }

    // The settings dialog writes a signature file; the raw page loads it.
    void settingsDialogWritesWhatThePageLoads() {
        const QString mine = dir_.filePath("mine.sig");
        QList<FileChoice> asked;
        // Only SaveAs gets a path; an Open request returns empty, which later acts as a cancelled
        // Open on the page.
        SetChooseFileHook([&](QWidget*, FileChoice kind) {
            asked << kind;
            return kind == FileChoice::SaveAs ? mine : QString();
        });
        RawSettingDlg dialog;
        dialog.show();
        QCOMPARE(dialog.windowTitle(), QString("Velmora Tarnwick v1.0"));
        auto* help = dialog.Control<QToolButton>(1306);
        QVERIFY(help->toolTip().startsWith("Enter file extention .\n"));
        // Clicking the help button switches its tooltip text.
        QTest::mouseClick(help, Qt::LeftButton);
        QVERIFY(help->toolTip().startsWith("here enter the file extentiom .\n"));
        QCOMPARE(dialog.Control<QToolButton>(1315)->toolTip(),
                 QString("here enter the name of category you want to put these files under"));
        // Buttons 1, 2 and 1269 use their caption as their tooltip.
        for (int id : {1, 2, 1269})
            QCOMPARE(dialog.Control<QPushButton>(id)->toolTip(),
                     dialog.Control<QPushButton>(id)->text());

        // Save before a target is chosen writes nothing.
        QVERIFY(Click(&dialog, 1269));
        QVERIFY(!QFile::exists(mine));
        QVERIFY(boxes_->boxes.isEmpty());
        // 1229 asks the hook for a SaveAs target and shows it in edit 1303.
        QVERIFY(Click(&dialog, 1229));
        QCOMPARE(dialog.Control<QLineEdit>(1303)->text(), mine);

        auto fill = [&](const char* ext, const char* header, const char* category) {
            dialog.Control<QLineEdit>(1292)->setText(ext);
            dialog.Control<QLineEdit>(1293)->setText(header);
            dialog.Control<QLineEdit>(1299)->setText("100000");
            dialog.Control<QLineEdit>(1300)->setText(category);
            QVERIFY(Click(&dialog, 1269));
        };
        // An empty extension is refused, then a header of commas only; the two valid entries show
        // that headers are accepted with and without the 0x prefix.
        fill("", "0x89,0x50", "x");
        fill("png", ",,", "x");
        fill("png", "0x89,0x50,0x4E,0x47", "My PNG");
        fill("bmp", "42,4D", "My BMP");
        QCOMPARE(
            boxes_->Texts(),
            QStringList({"extention length is zero..", "signature length is zero..",
                         "everything initialized well.....", "everything initialized well....."}));
        // Each accepted entry adds 171 bytes and the refused ones add nothing: 2 × 171 = 342.
        QCOMPARE(QFileInfo(mine).size(), 2 * 171);
        // Digits only in the number fields.
        QTest::keyClicks(dialog.Control<QLineEdit>(1298), "12ab3");
        QCOMPARE(dialog.Control<QLineEdit>(1298)->text(), QString("123"));
        // Neither Return nor Escape, sent to the dialog or to an edit, closes it; only button 1
        // hides it.
        for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
            QTest::keyClick(&dialog, static_cast<Qt::Key>(key));
            QTest::keyClick(dialog.Control<QLineEdit>(1292), static_cast<Qt::Key>(key));
        }
        QVERIFY(dialog.isVisible());
        QVERIFY(Click(&dialog, 1));
        QVERIFY(!dialog.isVisible());

        // The page loads only that file.
        boxes_->Clear();
        // A fresh 3 MiB volume over the small disk.
        RawRecoveryDialog* page = OpenPage(disk_, "3");
        QVERIFY(page);
        QVERIFY(Click(page, 1255));  // no default items
        QVERIFY(Click(page, 1237));  // the Open dialog, cancelled: the edit is emptied
        QCOMPARE(asked.last(), FileChoice::Open);
        QVERIFY(page->Control<QLineEdit>(1304)->text().isEmpty());
        page->Control<QLineEdit>(1304)->setText(mine);
        // With mine as the only signature file, the same three pictures are found under its own
        // category names.
        QVERIFY(Click(page, 1238));
        QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning(), 60000);
        CCheckTreeCtrl& tree = page->Tree();
        QCOMPARE(QString::fromStdString(tree.GetItemText(Category(tree, "My PNG"))),
                 QString("My PNG (2)"));
        QCOMPARE(QString::fromStdString(tree.GetItemText(Category(tree, "My BMP"))),
                 QString("My BMP (1)"));
    }

    // The page's Setting button opens the dialog modally; a cancelled "..."
    // leaves no target ("file can not be created") and Save writes nothing.
    void settingButtonOpensTheDialog() {
        // Every file dialog returns empty, so the settings dialog never gets a target.
        SetChooseFileHook([](QWidget*, FileChoice) { return QString(); });
        RawRecoveryDialog* page = OpenPage(disk_, "3");
        QVERIFY(page);
        bool seen = false;
        // A zero timer fires inside the modal loop that Click(page, 1282) starts, so it can drive
        // the dialog while that click is still pending; seen proves the dialog was the active
        // modal widget.
        QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<RawSettingDlg*>(QApplication::activeModalWidget());
            if (!dialog) return;
            seen = true;
            Click(dialog, 1229);
            dialog->Control<QLineEdit>(1292)->setText("png");
            dialog->Control<QLineEdit>(1293)->setText("89,50");
            Click(dialog, 1269);
            // The expected path has no target; then button 2 ends the dialog and the page's click
            // returns.
            if (!dialog->TargetFile().isEmpty()) return;
            Click(dialog, 2);
        });
        QTimer::singleShot(20000, this, [] {  // never hang
            if (auto* dialog = QApplication::activeModalWidget()) dialog->close();
        });
        QVERIFY(Click(page, 1282));
        QVERIFY(seen);
        QVERIFY(!QApplication::activeModalWidget());
        // Saving without a target gives exactly this one message.
        QCOMPARE(boxes_->Texts(), QStringList({"file can not be created"}));
    }

    // The page's refusals leave it ready for another Parse.
    void parseRefusals_data() {
        QTest::addColumn<bool>("loadDefault");
        QTest::addColumn<QString>("userFile");
        QTest::addColumn<QString>("sizeText");
        QTest::addColumn<QStringList>("messages");
        // The last row ticks the default file, but the size "0" is refused before any loading
        // matters.
        QTest::newRow("nothing to load") << false << ""
                                         << "3" << QStringList({"enter the info file first.."});
        QTest::newRow("user file missing") << true << "missing.sig"
                                           << "3" << QStringList({"can not open file"});
        QTest::newRow("user file too short") << true << "short.sig"
                                             << "3" << QStringList({"not a valid file.."});
        QTest::newRow("zero size volume") << true << ""
                                          << "0" << QStringList({"zero size volume.."});
    }

    void parseRefusals() {
        QFETCH(bool, loadDefault);
        QFETCH(QString, userFile);
        QFETCH(QString, sizeText);
        QFETCH(QStringList, messages);
        // Rewritten for every row; 170 bytes is one byte short of a 171-byte record, hence "not a
        // valid file..".
        QFile shortFile(dir_.filePath("short.sig"));
        QVERIFY(shortFile.open(QIODevice::WriteOnly));
        shortFile.write(QByteArray(170, 'x'));
        shortFile.close();
        RawRecoveryDialog* page = OpenPage(disk_, sizeText.toLatin1().constData());
        QVERIFY(page);
        page->Control<QCheckBox>(1255)->setChecked(loadDefault);
        page->Control<QLineEdit>(1304)->setText(userFile.isEmpty() ? "" : dir_.filePath(userFile));
        QVERIFY(Click(page, 1238));
        QCOMPARE(boxes_->Texts(), messages);
        QVERIFY(!page->WorkerRunning());
        // A refusal still sets the label to "Processing done", hides the run controls and
        // re-enables the inputs.
        QCOMPARE(page->Control<QLabel>(1033)->text(), QString("Processing done"));
        for (int id : {1027, 1060, 1250, 1248}) QVERIFY(!page->Control<QWidget>(id)->isVisible());
        for (int id : {1229, 1237, 1304, 1282}) QVERIFY(page->Control<QWidget>(id)->isEnabled());
        QVERIFY(Click(page, 1252));
        QCOMPARE(boxes_->Texts().last(), QString("Please Select item from tree to save"));

        // Parse again with something to load, on a volume with a size.
        boxes_->Clear();
        // Restores a 3 MiB size for the zero-size row; sizeBytes is recomputed because it does not
        // follow the text by itself.
        page->volume.sizeText = "3";
        page->volume.sizeBytes = VolumeSizeMiB(page->volume) * 1048576;
        page->Control<QCheckBox>(1255)->setChecked(true);
        page->Control<QLineEdit>(1304)->clear();
        QVERIFY(Click(page, 1238));
        QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning(), 60000);
        // Three finds show that the refused attempt left nothing in the way.
        QCOMPARE(page->Engine()->Items().size(), std::size_t(3));
    }

    // The default file loaded twice (box ticked, its path in the edit) finds
    // what loading it once finds.
    void defaultFileTwiceFindsTheSame() {
        // One list of (start, length) per pass.
        std::vector<std::pair<std::int64_t, std::int64_t>> found[2];
        for (int twice = 0; twice < 2; ++twice) {
            RawRecoveryDialog* page = OpenPage(disk_, "3");
            QVERIFY(page);
            // The first pass clears the edit so only the ticked box loads the default file; the
            // second keeps the edit as OpenPage left it.
            if (!twice) page->Control<QLineEdit>(1304)->clear();
            QVERIFY(Click(page, 1238));
            QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning(), 60000);
            for (const CarvedItem& item : page->Engine()->Items())
                found[twice].emplace_back(item.start, item.length);
        }
        QCOMPARE(found[0].size(), std::size_t(3));
        // Equal lists mean that loading the same signatures twice added no duplicate finds.
        QVERIFY(found[0] == found[1]);
    }

    // The carving worker: two Pauses hold it until the second Resume; Stop
    // ends it with the completion message; leaving stops and waits for it.
    void workerPauseResumeStop_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("pause twice, resume twice, stop") << "counted";
        QTest::newRow("stop while paused") << "pause-stop";
        QTest::newRow("close question") << "close";
        QTest::newRow("page destroyed") << "destroy";
    }

    void workerPauseResumeStop() {
        QFETCH(QString, how);
        // The sparse 1 TiB copy as a 1048576 MiB volume, so the scan cannot finish during the
        // test.
        RawRecoveryDialog* page = OpenPage(huge_, "1048576");
        QVERIFY(page);
        QVERIFY(Click(page, 1238));
        QVERIFY(page->WorkerRunning());
        for (int id : {1027, 1060, 1250, 1248}) QVERIFY(page->Control<QWidget>(id)->isVisible());
        QVERIFY(!page->Control<QPushButton>(1229)->isEnabled());
        QVERIFY(!page->Control<QPushButton>(1282)->isEnabled());
        // The label changes at once, but WorkerHeld turns true only when the worker reaches its
        // gate, hence the wait.
        QVERIFY(Click(page, 1060));
        QCOMPARE(page->Control<QLabel>(1033)->text(), QString("Pause button pressed"));
        QTRY_VERIFY_WITH_TIMEOUT(page->WorkerHeld(), 30000);
        if (how == "counted") {
            // Two Pauses and one Resume: still held after 300 ms, which shows that pauses are
            // counted.
            QVERIFY(Click(page, 1060));
            QVERIFY(Click(page, 1250));
            QCOMPARE(page->Control<QLabel>(1033)->text(), QString("Resume button pressed"));
            QTest::qWait(300);
            QVERIFY(page->WorkerHeld());
            // By now the position sent before the gate has arrived.
            const int held = page->Control<QProgressBar>(1027)->value();
            QVERIFY(Click(page, 1250));
            // After the second Resume the worker is released and the bar must move past the held
            // value.
            QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerHeld(), 30000);
            QTRY_VERIFY_WITH_TIMEOUT(page->Control<QProgressBar>(1027)->value() > held, 30000);
            // While the scan runs, the list beside the tree shows each category
            // with its count as the engine finds them.
            auto* live = page->Control<QTreeWidget>(1281);
            QTRY_VERIFY_WITH_TIMEOUT(live->topLevelItemCount() > 0, 30000);
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    for (int i = 0; i < live->topLevelItemCount(); ++i)
                        if (live->topLevelItem(i)->text(0).contains("(1)")) return true;
                    return false;
                }(),
                30000);
        }
        if (how == "counted" || how == "pause-stop") {
            // Stop is tested both after the worker was resumed and while it is still held.
            QVERIFY(Click(page, 1248));
            QCOMPARE(page->Control<QLabel>(1033)->text(),
                     QString("Stop button pressed.Please wait for the process to stop"));
            QTRY_VERIFY_WITH_TIMEOUT(!page->WorkerRunning(), 60000);
            QCOMPARE(
                boxes_->Texts(),
                QStringList({"Scanning processing done.Select save button to save the data.."}));
            // The summary says the scan was stopped and what it had found.
            const auto finds = static_cast<int>(page->Engine()->Items().size());
            // The summary count comes from the engine's items at the moment the worker ended.
            QCOMPARE(page->Control<QLabel>(1033)->text(),
                     QString("Processing stopped by the user: %1 file(s) found before the stop.")
                         .arg(finds));
            // The first chunk's file was carved before the stop.
            if (how == "counted") QVERIFY(finds >= 1);
            return;
        }
        if (how == "close") {
            // The starting value -1 shows whether the hook ran; the recorded answer true accepts
            // the close question.
            int ended = -1;
            SetEndProcessHook([&](int code) { ended = code; });
            boxes_->answers = {true};
            page->close();
            // Closing ends the process with code 0 through the hook and stops the worker before
            // close returns.
            QCOMPARE(ended, 0);
            QVERIFY(!page->WorkerRunning());
        } else {
            // Destroying the page while its worker runs.
            page_.reset();
        }
        // Nothing the worker queued reaches a page any more.
        boxes_->Clear();
        // Delivers anything still queued; no completion box may appear, since neither a closed nor
        // a destroyed page should receive the worker's results.
        QCoreApplication::processEvents();
        QVERIFY(!boxes_->Texts().contains(
            "Scanning processing done.Select save button to save the data.."));
    }
};

// Creates the application and runs the slots; the moc include supplies the Q_OBJECT code for this
// class, which is declared in a .cpp file.
QTEST_MAIN(RawRecoveryTest)
#include "RawRecovery.moc"
