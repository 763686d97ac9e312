#include "app/ChooseFile.h"

#include <QFileDialog>

namespace tarnwick {
namespace {

ChooseFileHook& Hook() {
    static ChooseFileHook hook;
    return hook;
}

}  // namespace

void SetChooseFileHook(ChooseFileHook hook) {
    Hook() = std::move(hook);
}

QString ChooseFile(QWidget* parent, FileChoice kind) {
    if (Hook()) return Hook()(parent, kind);
    if (kind == FileChoice::Open) return QFileDialog::getOpenFileName(parent);
    // QFileDialog asks before it replaces a file.
    return QFileDialog::getSaveFileName(parent);
}

}  // namespace tarnwick
