/*
 * Holds the application object and its start-up. Each CPellicorApp constructed becomes the current
 * one and remembers the one before it, so destroying it restores that one; Instance, TheAppState
 * and ReplaceSharedReader reach the shared state through it. InitInstance sets the names, loads
 * translations, installs the device opener and checks the one-instance lock. It then parses the
 * command line into the catalog, creates the drive selection page and runs the event loop.
 * ParseArguments and the error path both build their parser with DescribeOptions, so the help
 * printed on an error matches what was parsed.
 */
#include "app/CPellicorApp.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

#include "app/DeviceAccess.h"
#include "app/Physical_DriveDialog.h"
#include "app/QtReporter.h"
#include "app/Translations.h"
#include "app/UiHooks.h"

namespace tarnwick {
namespace {

// The most recently constructed application object; earlier ones are chained through previous_.
CPellicorApp* current = nullptr;

}  // namespace

CPellicorApp::CPellicorApp(const std::string& lockFolder)
    : instanceLock_(std::make_unique<SingleInstance>(lockFolder)) {
    state.rootName = "ROOT";
    // Pushes this object on top of the chain.
    previous_ = current;
    current = this;
}

CPellicorApp::~CPellicorApp() {
    // The previous object comes back only when this one is the current one.
    if (current == this) current = previous_;
}

CPellicorApp& CPellicorApp::Instance() {
    // Pages and tests always run with an application object; a fallback keeps
    // a page usable on its own.
    static CPellicorApp* fallback = nullptr;
    if (current) return *current;
    // Made on first need and kept for the rest of the process.
    if (!fallback) fallback = new CPellicorApp;
    return *fallback;
}

AppState& TheAppState() {
    return CPellicorApp::Instance().state;
}

Reporter& ReaderReporter() {
    // Made once and parented to the QCoreApplication instance.
    static SourceFailureReporter* reporter =
        new SourceFailureReporter(QCoreApplication::instance());
    return *reporter;
}

void ReplaceSharedReader() {
    AppState& state = TheAppState();
    // The old reader is destroyed before the new one is built, so the two never exist at once.
    state.reader.reset();
    state.reader = std::make_unique<ImageSource>(&ReaderReporter());
}

void CPellicorApp::DescribeOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QCoreApplication::translate("CPellicorApp",
                                    "Recovers files from damaged, formatted or "
                                    "deleted volumes; never writes to the source."));
    parser.addHelpOption();
    parser.addVersionOption();
    // Options with a value name take a value and may repeat: each --disk adds one image.
    parser.addOption({"disk",
                      QCoreApplication::translate(
                          "CPellicorApp", "Offer a whole-disk image under PHYSICAL DRIVES:."),
                      "IMAGE"});
    parser.addOption(
        {"volume",
         QCoreApplication::translate("CPellicorApp", "Offer a single-volume image under VOLUMES:."),
         "IMAGE"});
    parser.addOption(
        {"images-only", QCoreApplication::translate(
                            "CPellicorApp", "Leave the machine's own disks and volumes out.")});
}

bool CPellicorApp::ParseArguments(const QStringList& arguments, DriveCatalog& catalog,
                                  bool& imagesOnly, QString& error) {
    QCommandLineParser parser;
    DescribeOptions(parser);
    // Cleared first, so a failed parse leaves it false.
    imagesOnly = false;
    // Unlike process, parse neither prints help nor exits; it only reports errors, so the caller
    // decides what to show.
    if (!parser.parse(arguments)) {
        error = parser.errorText();
        return false;
    }
    // Any positional argument fails: "tarnwick-gui a.img" gives "unexpected argument: a.img".
    if (!parser.positionalArguments().isEmpty()) {
        error = QCoreApplication::translate("CPellicorApp", "unexpected argument: %1")
                    .arg(parser.positionalArguments().first());
        return false;
    }
    imagesOnly = parser.isSet("images-only");
    // Accepts only a readable regular file; anything else sets the error.
    auto readable = [&error](const QString& path) {
        if (QFileInfo(path).isReadable() && QFileInfo(path).isFile()) return true;
        error = QCoreApplication::translate("CPellicorApp", "cannot read %1").arg(path);
        return false;
    };
    for (const QString& path : parser.values("disk")) {
        if (!readable(path)) return false;
        // The path is stored as an absolute path. Disk images are added without further checks.
        catalog.disks.push_back(DiskFromImage(QFileInfo(path).absoluteFilePath().toStdString()));
    }
    for (const QString& path : parser.values("volume")) {
        if (!readable(path)) return false;
        VolumeRecord record;
        // A volume image must also be recognised by VolumeFromImage. On a failure, entries pushed
        // earlier stay in the catalog, and InitInstance throws its local catalog away.
        if (!VolumeFromImage(QFileInfo(path).absoluteFilePath().toStdString(), record)) {
            error = QCoreApplication::translate("CPellicorApp", "cannot read %1").arg(path);
            return false;
        }
        catalog.volumes.push_back(record);
    }
    return true;
}

int CPellicorApp::InitInstance(const QStringList& arguments) {
    state.rootName = "ROOT";
    state.volumeLetterChosen = false;
    // Settings live under the program's registry-style name.
    QCoreApplication::setOrganizationName("VelmoraTarnwickV1");
    QCoreApplication::setApplicationName("tarnwick-gui");

    // Translations come first, so even the one-instance message appears translated.
    LoadTranslations(QLocale());
    // The device opener is installed before any source can be opened.
    InstallDeviceOpener();
    if (instanceLock_->AlreadyRunning()) {
        ShowMessage(nullptr,
                    QCoreApplication::translate(
                        "CPellicorApp", "Another instance of application is already running"));
        // A second instance shows its message and exits with 0.
        return 0;
    }

    DriveCatalog images;
    bool imagesOnly = false;
    QString error;
    if (!ParseArguments(arguments, images, imagesOnly, error)) {
        // A fresh parser, made only to print its help text.
        QCommandLineParser parser;
        DescribeOptions(parser);
        std::fprintf(stderr, "tarnwick-gui: %s\n%s", qPrintable(error),
                     qPrintable(parser.helpText()));
        ShowMessage(nullptr, error);
        // Exit codes: 2 for a bad command line, 1 when the first page cannot be created.
        return 2;
    }
    // The application's catalog is set only once the whole command line has parsed.
    catalog = images;
    enumerateSystem = !imagesOnly;

    auto page = std::make_unique<Physical_DriveDialog>();
    state.driveFormatted = false;
    state.searchText.clear();
    if (!page->Create()) return 1;
    // The first page is the main window; the program runs until a page's
    // "EXIT" ends the loop or a confirmed close ends the process. Pages hide
    // and show one another, so no window closing may end it on its own.
    QApplication::setQuitOnLastWindowClosed(false);
    page->show();
    const int code = QApplication::exec();
    page.reset();  // takes the shared reader with it
    return code;
}

}  // namespace tarnwick
