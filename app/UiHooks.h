// The few places where the desktop program meets the outside world: message
// boxes, the browser, screenshots and ending the process. Each can be
// replaced, so tests answer boxes without blocking and never open a browser.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace tarnwick {

// The title of every window and message box.
inline const char* const kAppTitle = "Velmora Tarnwick v1.0";

enum class BoxKind { Information, Question };

// Returns true for OK or Yes.
using MessageBoxHook = std::function<bool(QWidget* parent, BoxKind kind, const QString& text)>;
// An empty hook restores the real message boxes.
void SetMessageBoxHook(MessageBoxHook hook);

// Information box with OK; returns when it is answered.
void ShowMessage(QWidget* parent, const QString& text);
// Yes/No question; true for Yes.
bool AskQuestion(QWidget* parent, const QString& text);

// Opens an address with the desktop's handler, unless TARNWICK_NO_BROWSER is set
// or a hook takes it.
void OpenExternal(const QString& url);
void SetOpenUrlHook(std::function<void(const QString&)> hook);

// A file of the program's installed data folder (share/tarnwick beside bin),
// or empty.
QString InstalledDataFile(const QString& name);

// The manual and the product web page (configuration).
QString ManualAddress();
QString WebPageAddress();

// When TARNWICK_SCREENSHOTS names a folder, writes the window as NAME.png there
// (the first time NAME is shown in a run).
void SaveScreenshot(QWidget* window, const QString& name);

// Ends the process at once (the confirmed close); replaceable for tests.
void EndProcess(int code);
void SetEndProcessHook(std::function<void(int)> hook);

}  // namespace tarnwick
