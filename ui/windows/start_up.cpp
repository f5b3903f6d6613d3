/*
 * Names the application, then loads Qt's Japanese base translation from Qt's own translations
 * directory and installs it for the whole application.
 */
#include "ui/windows/start_up.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "ui/windows/titles.h"

namespace rokan::ui {

bool prepareApplication(QApplication& app) {
    QApplication::setApplicationName(applicationTitle());
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_ja"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // On failure nothing is installed, and the translator is freed at once.
        delete translator;
        return false;
    }
    QApplication::installTranslator(translator);
    return true;
}

}  // namespace rokan::ui
