/*
 * Opens source paths read-only. For block devices that the user may not open directly, it falls
 * back to the UDisks2 service on the system D-Bus, which may ask for a password. Descriptors
 * granted this way are kept by path and duplicated for later opens. The last failure is recorded
 * under one mutex, so that LastOpenFailure and SourceFailureReporter can explain it.
 * InstallDeviceOpener makes this the opener used for sources. SourceFailureReporter replaces the
 * generic failure message with a detailed text, once per failing path.
 */
#include "app/DeviceAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "disk/FileReadSeek.h"

namespace tarnwick {
namespace {

constexpr const char* kService = "org.freedesktop.UDisks2";
// Long enough for a person to answer the password question.
constexpr int kAskTimeoutMs = 300000;

// One mutex guards both the granted descriptors and the last failure.
std::mutex& Lock() {
    static std::mutex mutex;
    return mutex;
}
OpenFailure& Failure() {
    static OpenFailure failure;
    return failure;
}
// Descriptors the disk service granted, kept so that later opens of the same
// device (the next page opens it again) do not ask again.
std::map<std::string, int>& Granted() {
    static std::map<std::string, int> granted;
    return granted;
}

bool IsBlockDevice(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

QString Translate(const char* text) {
    return QCoreApplication::translate("tarnwick::DeviceAccess", text);
}

}  // namespace

void InstallDeviceOpener() {
    SetSourceOpener(OpenSourceWithAccess);
}

int OpenSourceWithAccess(const std::string& path) {
    // O_CLOEXEC keeps the descriptor out of any child process the program starts.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) return fd;
    // errno is captured straight after open, before other calls can change it.
    OpenFailure failure{path, errno, {}};
    // Only permission errors on block devices go to the service; a missing file or a denied image
    // file fails at once.
    if ((failure.error == EACCES || failure.error == EPERM) && IsBlockDevice(path)) {
        {
            std::lock_guard<std::mutex> lock(Lock());
            auto granted = Granted().find(path);
            // Each caller gets its own duplicate and may close it, while the kept descriptor stays
            // open.
            if (granted != Granted().end()) return ::fcntl(granted->second, F_DUPFD_CLOEXEC, 0);
        }
        // Called without the lock held, so other opens and LastOpenFailure are not held up during
        // the password wait of up to five minutes.
        fd = OpenThroughDiskService(path, failure.serviceAnswer);
        if (fd >= 0) {
            std::lock_guard<std::mutex> lock(Lock());
            // The map keeps a duplicate; the caller owns the descriptor that came back.
            Granted()[path] = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
            return fd;
        }
    }
    {
        std::lock_guard<std::mutex> lock(Lock());
        Failure() = failure;
    }
    // errno is set again for the caller, since the calls in between may have changed it.
    errno = failure.error;
    return -1;
}

OpenFailure LastOpenFailure() {
    std::lock_guard<std::mutex> lock(Lock());
    return Failure();
}

int OpenThroughDiskService(const std::string& device, std::string& answer) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        answer = Translate("the system bus is not running").toStdString();
        return -1;
    }
    QDBusInterface manager(kService, "/org/freedesktop/UDisks2/Manager",
                           "org.freedesktop.UDisks2.Manager", bus);
    if (!manager.isValid()) {
        answer = Translate("UDisks2 is not running").toStdString();
        return -1;
    }
    QVariantMap spec;
    spec.insert("path", QString::fromStdString(device));
    // The manager maps the device path to the service's object for that block device.
    QDBusReply<QList<QDBusObjectPath>> objects = manager.call("ResolveDevice", spec, QVariantMap());
    if (!objects.isValid() || objects.value().isEmpty()) {
        answer = objects.isValid() ? Translate("UDisks2 does not know this device").toStdString()
                                   : objects.error().message().toStdString();
        return -1;
    }
    QDBusInterface block(kService, objects.value().first().path(), "org.freedesktop.UDisks2.Block",
                         bus);
    // 300000 ms, so the call can wait five minutes while the password is typed.
    block.setTimeout(kAskTimeoutMs);
    // Read-only: the source is never written, whoever opens it.
    QDBusReply<QDBusUnixFileDescriptor> opened = block.call("OpenDevice", "r", QVariantMap());
    if (!opened.isValid() || !opened.value().isValid()) {
        answer = opened.isValid() ? Translate("no descriptor came back").toStdString()
                                  : opened.error().message().toStdString();
        return -1;
    }
    // The reply's descriptor is the reply's own: the reader gets a copy.
    return ::fcntl(opened.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
}

QString UnreadableSourceText(const OpenFailure& failure) {
    const QString path = QString::fromStdString(failure.path);
    QString text = Translate("invalid handle ...") + "\n\n" +
                   Translate("%1 cannot be opened: %2.")
                       .arg(path, QString::fromLocal8Bit(std::strerror(failure.error)));
    // Advice about groups and root is given only for permission errors.
    if (failure.error != EACCES && failure.error != EPERM) return text;
    if (!failure.serviceAnswer.empty())
        text += "\n" + Translate("The system's disk service could not open it either (%1).")
                           .arg(QString::fromStdString(failure.serviceAnswer));
    text += "\n\n" + Translate(
                         "To read it, join the \"disk\" group (sudo adduser $USER disk, "
                         "then log in again), or read it with the command line as "
                         "root: sudo tarnwick volumes %1")
                         .arg(path);
    return text;
}

void SourceFailureReporter::MessageBox(const std::string& text) {
    // Any other message passes through unchanged.
    if (text != "invalid handle ...") {
        QtReporter::MessageBox(text);
        return;
    }
    const OpenFailure failure = LastOpenFailure();
    // One explanation per failing source; the pages that try it again after
    // it say so in their own words.
    if (!failure.path.empty() && failure.path == lastShown_) return;
    // The path is remembered even when empty, so the next failure of a different source is still
    // explained.
    lastShown_ = failure.path;
    const QString shown =
        failure.path.empty() ? Translate("invalid handle ...") : UnreadableSourceText(failure);
    QtReporter::MessageBox(shown.toStdString());
}

}  // namespace tarnwick
