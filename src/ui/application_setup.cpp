/*
 * Sets the application name and installs Qt's Japanese qtbase translations from Qt's translation
 * folder, parented to the application. If loading fails, nothing is installed and the result is
 * false.
 */
#include "ui/application_setup.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool SetUpApplication(QApplication& app)
{
    QApplication::setApplicationName(QStringLiteral("Kelvra"));
    auto* translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QApplication::installTranslator(translator);
    return true;
}
