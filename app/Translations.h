// The program's translations: a "tarnwick-gui_<language>.qm" catalogue for the
// user's locale, looked for beside the program and where it is installed, and
// Qt's own texts (standard buttons, the file dialog) for the same locale.
#pragma once

#include <QLocale>
#include <QStringList>

namespace tarnwick {

// Where catalogues are looked for, in order.
QStringList TranslationFolders();
// Installs the catalogues for `locale` from `folders` into the application;
// true when the program's own catalogue was found.
bool LoadTranslations(const QLocale& locale, const QStringList& folders = TranslationFolders());

}  // namespace tarnwick
