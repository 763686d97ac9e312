/*
 * Shows the folder dialog, limited to folders, unless a test has set a hook; the hook then answers
 * in the dialog's place.
 */
#include "app/ChooseFolder.h"

#include <QFileDialog>

namespace tarnwick {
namespace {

ChooseFolderHook& Hook() {
    static ChooseFolderHook hook;
    return hook;
}

}  // namespace

void SetChooseFolderHook(ChooseFolderHook hook) {
    Hook() = std::move(hook);
}

QString ChooseFolder(QWidget* parent, const QString& title) {
    if (Hook()) return Hook()(parent, title);
    return QFileDialog::getExistingDirectory(parent, title, QString(), QFileDialog::ShowDirsOnly);
}

}  // namespace tarnwick
