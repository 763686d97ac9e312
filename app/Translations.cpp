/*
 * Finds and installs translation catalogues: Qt's own qtbase catalogue from Qt's translations
 * path, then the program's catalogue from the first listed folder that yields one.
 */
#include "app/Translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace tarnwick {

QStringList TranslationFolders() {
    const QDir program(QCoreApplication::applicationDirPath());
    return {program.filePath("translations"),
            program.filePath("../share/tarnwick-gui/translations")};
}

bool LoadTranslations(const QLocale& locale, const QStringList& folders) {
    // Each translator is parented to the application, so an installed one lives as long as it; one
    // that fails to load is deleted at once.
    auto* qt = new QTranslator(QCoreApplication::instance());
    if (qt->load(locale, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
    for (const QString& folder : folders) {
        auto* own = new QTranslator(QCoreApplication::instance());
        if (own->load(locale, "tarnwick-gui", "_", folder)) {
            QCoreApplication::installTranslator(own);
            // The search stops at the first folder that loads, so earlier folders win.
            return true;
        }
        delete own;
    }
    return false;
}

}  // namespace tarnwick
