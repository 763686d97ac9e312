#include "app/CPellicorApp.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

#include "app/Physical_DriveDialog.h"
#include "app/QtReporter.h"
#include "app/UiHooks.h"

namespace tarnwick {
namespace {

CPellicorApp* current = nullptr;

}  // namespace

CPellicorApp::CPellicorApp(const std::string& lockFolder)
    : instanceLock_(std::make_unique<SingleInstance>(lockFolder)) {
    state.rootName = "ROOT";
    previous_ = current;
    current = this;
}

CPellicorApp::~CPellicorApp() {
    if (current == this) current = previous_;
}

CPellicorApp& CPellicorApp::Instance() {
    // Pages and tests always run with an application object; a fallback keeps
    // a page usable on its own.
    static CPellicorApp* fallback = nullptr;
    if (current) return *current;
    if (!fallback) fallback = new CPellicorApp;
    return *fallback;
}

AppState& TheAppState() {
    return CPellicorApp::Instance().state;
}

Reporter& ReaderReporter() {
    static QtReporter* reporter = new QtReporter(QCoreApplication::instance());
    return *reporter;
}

void ReplaceSharedReader() {
    AppState& state = TheAppState();
    state.reader.reset();
    state.reader = std::make_unique<ImageSource>(&ReaderReporter());
}

bool CPellicorApp::ParseArguments(const QStringList& arguments, DriveCatalog& catalog,
                                  bool& imagesOnly, QString& error) {
    imagesOnly = false;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& option = arguments[i];
        if (option == "--images-only") {
            imagesOnly = true;
            continue;
        }
        if (option != "--disk" && option != "--volume") {
            error = QStringLiteral("unknown option: %1").arg(option);
            return false;
        }
        if (i + 1 >= arguments.size()) {
            error = QStringLiteral("%1 needs an image file").arg(option);
            return false;
        }
        QString path = arguments[++i];
        if (!QFileInfo(path).isReadable()) {
            error = QStringLiteral("cannot read %1").arg(path);
            return false;
        }
        std::string file = QFileInfo(path).absoluteFilePath().toStdString();
        if (option == "--disk") {
            catalog.disks.push_back(DiskFromImage(file));
        } else {
            VolumeRecord record;
            if (!VolumeFromImage(file, record)) {
                error = QStringLiteral("cannot read %1").arg(path);
                return false;
            }
            catalog.volumes.push_back(record);
        }
    }
    return true;
}

int CPellicorApp::InitInstance(const QStringList& arguments) {
    state.rootName = "ROOT";
    state.volumeLetterChosen = false;
    // Settings live under the program's registry-style name.
    QCoreApplication::setOrganizationName("VelmoraTarnwickV1");
    QCoreApplication::setApplicationName("tarnwick-gui");

    if (instanceLock_->AlreadyRunning()) {
        ShowMessage(nullptr, "Another instance of application is already running");
        return 0;
    }

    DriveCatalog images;
    bool imagesOnly = false;
    QString error;
    if (!ParseArguments(arguments, images, imagesOnly, error)) {
        std::fprintf(stderr,
                     "tarnwick-gui: %s\nusage: tarnwick-gui [--images-only] [--disk IMAGE]... "
                     "[--volume IMAGE]...\n",
                     qPrintable(error));
        ShowMessage(nullptr, error);
        return 2;
    }
    catalog = imagesOnly ? DriveCatalog{} : EnumerateSystemDrives();
    catalog.disks.insert(catalog.disks.end(), images.disks.begin(), images.disks.end());
    catalog.volumes.insert(catalog.volumes.end(), images.volumes.begin(), images.volumes.end());

    auto page = std::make_unique<Physical_DriveDialog>();
    state.driveFormatted = false;
    state.searchText.clear();
    if (!page->Create()) return 1;
    page->exec();
    page.reset();  // takes the shared reader with it
    return 0;
}

}  // namespace tarnwick
