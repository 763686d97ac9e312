// Icons by file type, the file-system names the drive selection page shows,
// the command line of the desktop program, and the About box.
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app/CPellicorApp.h"
#include "app/CVelmoraAboutDlg.h"
#include "app/DriveCatalog.h"
#include "controls/qt/QtIconLookup.h"
#include "tests/gui/GuiTestSupport.h"

using namespace tarnwick;
using namespace tarnwick::test;

class IconsAndSourcesTest : public QObject {
    Q_OBJECT

  private slots:
    void iconsByFileType() {
        QtIconLookup icons;
        const int folder = icons.GetFolderIconIndex();
        const int text = icons.GetFileIconIndex("notes.txt");
        QCOMPARE(icons.GetFileIconIndex("OTHER.TXT"), text);
        const int jpeg = icons.GetFileIconIndex("holiday.jpg");
        QVERIFY(jpeg != text);
        QVERIFY(folder != text && folder != jpeg);
        // No extension, or a name that looks like a folder: the generic file icon.
        QCOMPARE(icons.GetFileIconIndex("DATA0001"), QtIconLookup::kGenericFileIndex);
        QCOMPARE(icons.GetFileIconIndex("Photos"), QtIconLookup::kGenericFileIndex);
        QVERIFY(QString::fromStdString(icons.IconName(jpeg)).startsWith("image-"));
        // Every index has an icon, with or without an icon theme.
        for (int index : {folder, text, jpeg, QtIconLookup::kGenericFileIndex, 999})
            QVERIFY(!icons.Icon(index).isNull());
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
