// The file choosers of the raw recovery pages (open a signature file, save a
// new one), replaceable so that tests pick a file without a dialog.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace tarnwick {

enum class FileChoice { Open, SaveAs };

// Asks for a file: an existing one to open, or a name to save under (with the
// overwrite question). No filter, no default extension, no read-only box.
// Empty when the user cancels.
QString ChooseFile(QWidget* parent, FileChoice kind);

// An empty hook restores the real dialogs.
using ChooseFileHook = std::function<QString(QWidget* parent, FileChoice kind)>;
void SetChooseFileHook(ChooseFileHook hook);

}  // namespace tarnwick
