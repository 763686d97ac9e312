#include "app/UiHooks.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QSet>
#include <QUrl>
#include <QWidget>
#include <cstdlib>
#include <filesystem>

namespace tarnwick {
namespace {

MessageBoxHook& BoxHook() {
    static MessageBoxHook hook;
    return hook;
}
std::function<void(const QString&)>& UrlHook() {
    static std::function<void(const QString&)> hook;
    return hook;
}
std::function<void(int)>& ExitHook() {
    static std::function<void(int)> hook;
    return hook;
}

bool RealBox(QWidget* parent, BoxKind kind, const QString& text) {
    QMessageBox box(
        kind == BoxKind::Question ? QMessageBox::Question : QMessageBox::Information,
        QString::fromUtf8(kAppTitle), text,
        kind == BoxKind::Question ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok, parent);
    // Messages are shown exactly as written: no markup.
    box.setTextFormat(Qt::PlainText);
    return box.exec() == (kind == BoxKind::Question ? QMessageBox::Yes : QMessageBox::Ok);
}

// A file of the project beside the program or up to three folders above it
// (the build folder sits in the source tree).
QString ProjectFile(const QString& name) {
    QDir dir(QCoreApplication::applicationDirPath());
    for (int up = 0; up < 3; ++up) {
        if (QFileInfo::exists(dir.filePath(name))) return dir.filePath(name);
        if (!dir.cdUp()) break;
    }
    return QString();
}

}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) {
    BoxHook() = std::move(hook);
}

void ShowMessage(QWidget* parent, const QString& text) {
    if (BoxHook())
        BoxHook()(parent, BoxKind::Information, text);
    else
        RealBox(parent, BoxKind::Information, text);
}

bool AskQuestion(QWidget* parent, const QString& text) {
    if (BoxHook()) return BoxHook()(parent, BoxKind::Question, text);
    return RealBox(parent, BoxKind::Question, text);
}

void SetOpenUrlHook(std::function<void(const QString&)> hook) {
    UrlHook() = std::move(hook);
}

void OpenExternal(const QString& url) {
    if (UrlHook()) {
        UrlHook()(url);
        return;
    }
    if (qEnvironmentVariableIsSet("TARNWICK_NO_BROWSER") || url.isEmpty()) return;
    QDesktopServices::openUrl(QUrl::fromUserInput(url));
}

QString ManualAddress() {
    // Installed: the program's data folder; built: the source tree.
    QString manual = InstalledDataFile("Manual.html");
    if (manual.isEmpty()) manual = ProjectFile("res/Manual.html");
    return manual.isEmpty() ? QString() : QUrl::fromLocalFile(manual).toString();
}

QString InstalledDataFile(const QString& name) {
    const QString path =
        QDir(QCoreApplication::applicationDirPath()).filePath("../share/tarnwick/" + name);
    return QFileInfo::exists(path) ? QDir::cleanPath(path) : QString();
}

QString WebPageAddress() {
    QString readme = ProjectFile("README.md");
    return readme.isEmpty() ? QString() : QUrl::fromLocalFile(readme).toString();
}

void SaveScreenshot(QWidget* window, const QString& name) {
    QString folder = qEnvironmentVariable("TARNWICK_SCREENSHOTS");
    if (folder.isEmpty() || window == nullptr) return;
    // The first look of each page in a run is the one kept.
    static QSet<QString> taken;
    if (taken.contains(name)) return;
    taken.insert(name);
    QDir().mkpath(folder);
    window->grab().save(QDir(folder).filePath(name + ".png"), "PNG");
}

void SetEndProcessHook(std::function<void(int)> hook) {
    ExitHook() = std::move(hook);
}

void EndProcess(int code) {
    if (ExitHook()) {
        ExitHook()(code);
        return;
    }
    // Workers have been told to stop; nothing is saved at exit, so nothing waits.
    std::_Exit(code);
}

}  // namespace tarnwick
