// Icons by file type, the file-system names the drive selection page shows,
// the command line of the desktop program, and the About box.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include "app/CPellicorApp.h"
#include "app/CVelmoraAboutDlg.h"
#include "app/DriveCatalog.h"
#include "app/Physical_DriveDialog.h"
#include "app/Translations.h"
#include "controls/qt/QtIconLookup.h"
#include "tests/gui/GuiTestSupport.h"

using namespace tarnwick;
using namespace tarnwick::test;

class IconsAndSourcesTest : public QObject {
    Q_OBJECT

  private slots:
    // The lookup's indices get the theme's icon for their type, or a drawn one.
    void iconsByFileType() {
        CUseShGetFileInfo shell;
        QtIconLookup icons(shell);
        const int folder = shell.GetFolderIconIndex();
        const int text = shell.GetFileIconIndex("notes.txt");
        const int jpeg = shell.GetFileIconIndex("holiday.JPG");
        const int none = shell.GetFileIconIndex("DATA0001");
        QCOMPARE(icons.IconName(folder), std::string("folder"));
        QVERIFY(QString::fromStdString(icons.IconName(jpeg)).startsWith("image-"));
        QVERIFY(QString::fromStdString(icons.IconName(text)).startsWith("text-"));
        QCOMPARE(icons.IconName(none), std::string("application-octet-stream"));
        // Every index has an icon, with or without an icon theme, unknown ones too.
        for (int index : {folder, text, jpeg, none, 999}) QVERIFY(!icons.Icon(index).isNull());
    }

    void windowsFileSystemNames_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("name");
        QTest::newRow("FAT32") << "vfat"
                               << "FAT32"
                               << "FAT32";
        QTest::newRow("FAT16") << "vfat"
                               << "FAT16"
                               << "FAT";
        QTest::newRow("FAT12") << "vfat"
                               << "FAT12"
                               << "FAT";
        QTest::newRow("vfat without version") << "vfat"
                                              << ""
                                              << "FAT";
        QTest::newRow("exFAT") << "exfat"
                               << "1.0"
                               << "exFAT";
        QTest::newRow("NTFS") << "ntfs"
                              << ""
                              << "NTFS";
        QTest::newRow("ext4") << "ext4"
                              << "1.0"
                              << "extX";
        QTest::newRow("ext2") << "ext2"
                              << "1.0"
                              << "extX";
        QTest::newRow("HFS+") << "hfsplus"
                              << ""
                              << "HFS+";
        QTest::newRow("other kept") << "btrfs"
                                    << ""
                                    << "btrfs";
    }

    void windowsFileSystemNames() {
        QFETCH(QString, type);
        QFETCH(QString, version);
        QFETCH(QString, name);
        QCOMPARE(QString::fromStdString(
                     WindowsFileSystemName(type.toStdString(), version.toStdString())),
                 name);
    }

    // Disks from a /sys/block tree: the model when the device names one, else
    // the device path, in kernel order (sdz before sdaa); empty devices and RAM
    // disks are left out.
    void disksFromSysBlock() {
        QTemporaryDir sys;
        auto write = [&](const QString& file, const QByteArray& text) {
            QDir().mkpath(QFileInfo(sys.filePath(file)).path());
            QFile out(sys.filePath(file));
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(text);
        };
        write("sdb/size", "2048\n");
        write("sda/size", "1000215216\n");
        write("sda/device/model", "Fake Disk 1TB   \n");
        write("sda/sda1/size", "2048\n");
        write("sda/sda1/partition", "1\n");
        write("loop0/size", "0\n");
        write("ram0/size", "8192\n");
        write("sdaa/size", "4096\n");
        DriveCatalog catalog = EnumerateSystemDrives(sys.path().toStdString());
        QStringList texts;
        for (const DiskSource& disk : catalog.disks)
            texts << QString::fromStdString(disk.devicePath + "=" + disk.text);
        QCOMPARE(texts, QStringList({"/dev/sda=Fake Disk 1TB", "/dev/sdb=/dev/sdb",
                                     "/dev/sdaa=/dev/sdaa"}));
    }

    // Volume images are probed with libblkid; the size text is "%d  MB".
    void volumeImagesFromTheCommandLine() {
        QTemporaryDir dir;
        const QString volume = dir.path() + "/fat32.img";
        const QString disk = SampleDiskDir() + "/mbr.img";
        // The FAT32 volume of the sample disk: 40 MiB from sector 2048.
        QString cut =
            QString("dd if=%1 of=%2 bs=512 skip=2048 count=81920 status=none").arg(disk, volume);
        QCOMPARE(std::system(cut.toStdString().c_str()), 0);
        DriveCatalog catalog;
        bool imagesOnly = false;
        QString error;
        QVERIFY(CPellicorApp::ParseArguments(
            {"tarnwick-gui", "--images-only", "--disk", disk, "--volume", volume}, catalog,
            imagesOnly, error));
        QVERIFY(imagesOnly);
        QCOMPARE(catalog.disks.size(), size_t(1));
        QCOMPARE(QString::fromStdString(catalog.disks[0].devicePath), disk);
        QCOMPARE(catalog.volumes.size(), size_t(1));
        QCOMPARE(QString::fromStdString(catalog.volumes[0].fileSystem), QString("FAT32"));
        QCOMPARE(QString::fromStdString(catalog.volumes[0].sizeText), QString("40  MB"));

        QVERIFY(
            !CPellicorApp::ParseArguments({"tarnwick-gui", "--disk"}, catalog, imagesOnly, error));
        QVERIFY(!CPellicorApp::ParseArguments(
            {"tarnwick-gui", "--volume", dir.path() + "/missing.img"}, catalog, imagesOnly, error));
        QVERIFY(error.contains("missing.img"));
        QVERIFY(
            !CPellicorApp::ParseArguments({"tarnwick-gui", "--bogus"}, catalog, imagesOnly, error));
    }

    // A catalogue for the user's language, once loaded, changes the captions
    // the pages are built with; texts it lacks keep their source text. The
    // build's template holds the texts as the program shows them.
    void loadedTranslatorChangesCaptions() {
        QTemporaryDir lock;
        CPellicorApp app(lock.path().toStdString());
        const QString folder = TARNWICK_BINARY_DIR "/app/test-translations";
        QVERIFY(!LoadTranslations(QLocale(QLocale::French), {folder}));
        QVERIFY(LoadTranslations(QLocale(QLocale::German), {folder}));
        {
            Physical_DriveDialog page;
            QVERIFY(page.Create());
            QCOMPARE(page.Control<QPushButton>(1003)->text(), QString("&Weiter"));
            QCOMPARE(page.findChild<QGroupBox*>()->title(), QString("Dieses System enthält:"));
            QCOMPARE(page.findChild<QPushButton*>("addImage")->text(), QString("Add &image\u2026"));
        }
        for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
        Physical_DriveDialog page;
        QVERIFY(page.Create());
        QCOMPARE(page.Control<QPushButton>(1003)->text(), QString("&Next"));

        QFile catalogue(TARNWICK_BINARY_DIR "/translations/tarnwick-gui.ts");
        QVERIFY(catalogue.open(QIODevice::ReadOnly));
        const QString all = QString::fromUtf8(catalogue.readAll());
        for (const char* text :
             {"Do you want to Close Application ?", "Please select a volume or a drive..",
              "Currently system contains:",
              "stop button pressed.Please wait for the process to "
              "be stopped."})
            QVERIFY2(all.contains(QString("<source>%1</source>").arg(text)), text);
    }

    void aboutBox() {
        QStringList opened;
        SetOpenUrlHook([&](const QString& url) { opened << url; });
        CVelmoraAboutDlg about;
        about.show();
        QCOMPARE(about.windowTitle(), QString("Velmora Tarnwick v1.0"));
        auto* title = about.findChild<QLabel*>("id1027");
        QCOMPARE(title->text(), QString("Velmora Tarnwick v1.0"));
        QVERIFY(title->font().weight() >= QFont::DemiBold);
        const QList<QPair<QString, QString>> links = {{"id1229", "Company website"},
                                                      {"id1003", "Support email address"},
                                                      {"id1010", "Sales email address"}};
        for (const auto& link : links) {
            auto* button = about.findChild<QPushButton*>(link.first);
            QVERIFY(button);
            QCOMPARE(button->toolTip(), link.second);
            QTest::mouseClick(button, Qt::LeftButton);
        }
        QCOMPARE(opened, QStringList({CVelmoraAboutDlg::CompanyAddress(),
                                      CVelmoraAboutDlg::SupportAddress(),
                                      CVelmoraAboutDlg::SalesAddress()}));
        QVERIFY(opened[1].startsWith("mailto:"));
        QTest::keyClick(&about, Qt::Key_Escape);
        QTest::keyClick(&about, Qt::Key_Return);
        QVERIFY(about.isVisible());
        // Dragging from anywhere moves the box.
        const QPoint before = about.pos();
        QTest::mousePress(&about, Qt::LeftButton, {}, QPoint(200, 140));
        QMouseEvent move(QEvent::MouseMove, QPointF(230, 160), about.mapToGlobal(QPointF(230, 160)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&about, &move);
        QTest::mouseRelease(&about, Qt::LeftButton, {}, QPoint(230, 160));
        QCOMPARE(about.pos(), before + QPoint(30, 20));
        QTest::mouseClick(about.findChild<QPushButton*>("id1"), Qt::LeftButton);
        QVERIFY(!about.isVisible());
        SetOpenUrlHook({});
    }
};

QTEST_MAIN(IconsAndSourcesTest)
#include "IconsAndSources.moc"
