// Reading a device the user may not open. As Linux desktops do, the system's
// disk service (UDisks2, over D-Bus) is asked to open it read-only — polkit
// asks for the password — and hands over a descriptor; the program itself
// never runs as root. Where that cannot be done the user is told why (the
// system's error text) and what to do instead.
#pragma once

#include <QString>
#include <string>

#include "app/QtReporter.h"

namespace tarnwick {

struct OpenFailure {
    std::string path;
    int error = 0;              // errno of the open
    std::string serviceAnswer;  // why the disk service did not help, if it was asked
};

// Makes the shared reader open sources through OpenSourceWithAccess.
void InstallDeviceOpener();
// open(2) read-only; for a block device the user may not read, the disk
// service's descriptor. -1 with errno set when neither works.
int OpenSourceWithAccess(const std::string& path);
// The last failed open (what the reader's "invalid handle ..." is about).
OpenFailure LastOpenFailure();

// Asks UDisks2 to open `device` read-only: its descriptor, or -1 with
// `answer` saying why not.
int OpenThroughDiskService(const std::string& device, std::string& answer);

// What the user is told about a source that cannot be opened.
QString UnreadableSourceText(const OpenFailure& failure);

// The shared reader's reporter: its "invalid handle ..." comes with the
// reason and the remedy, once for a source that keeps failing.
class SourceFailureReporter : public QtReporter {
  public:
    using QtReporter::QtReporter;
    void MessageBox(const std::string& text) override;

  private:
    std::string lastShown_;
};

}  // namespace tarnwick
