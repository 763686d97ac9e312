// The application object: the one-instance rule, the application state every
// page shares, the sources to offer, and the start-up that runs the drive
// selection page as the main window.
#pragma once

#include <QStringList>
#include <memory>

class QCommandLineParser;

#include "app/AppState.h"
#include "app/DriveCatalog.h"
#include "app/SingleInstance.h"
#include "core/Reporter.h"

namespace tarnwick {

class CPellicorApp {
  public:
    // `lockFolder` empty: the runtime folder (tests give their own).
    explicit CPellicorApp(const std::string& lockFolder = "");
    ~CPellicorApp();
    CPellicorApp(const CPellicorApp&) = delete;
    CPellicorApp& operator=(const CPellicorApp&) = delete;

    // The application object of this process (the last one constructed).
    static CPellicorApp& Instance();

    // Start-up, after the QApplication exists. Returns the exit code.
    int InitInstance(const QStringList& arguments);

    // The program's options (--disk, --volume, --images-only, --help, --version).
    static void DescribeOptions(QCommandLineParser& parser);
    // Reads --disk IMG, --volume IMG and --images-only into `catalog`; false
    // with `error` set for a bad command line.
    static bool ParseArguments(const QStringList& arguments, DriveCatalog& catalog,
                               bool& imagesOnly, QString& error);

    AppState state;
    // The images named on the command line; the first page adds the
    // machine's own devices when `enumerateSystem` is set.
    DriveCatalog catalog;
    bool enumerateSystem = false;

  private:
    std::unique_ptr<SingleInstance> instanceLock_;
    CPellicorApp* previous_ = nullptr;
};

// The shared application state (of CPellicorApp::Instance()).
AppState& TheAppState();
// Where the shared reader reports ("invalid handle ..."): a box over the active
// window, on the user-interface thread.
Reporter& ReaderReporter();
// Replaces the shared reader by a new, unopened one.
void ReplaceSharedReader();

}  // namespace tarnwick
