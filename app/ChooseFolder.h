// The folder chooser for output folders, replaceable so that tests pick a
// folder without a dialog.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace tarnwick {

// Asks for an existing folder under the caption `title`; empty when the user
// cancels.
QString ChooseFolder(QWidget* parent, const QString& title);

// An empty hook restores the real dialog.
using ChooseFolderHook = std::function<QString(QWidget* parent, const QString& title)>;
void SetChooseFolderHook(ChooseFolderHook hook);

}  // namespace tarnwick
