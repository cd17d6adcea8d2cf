/*
 * Works out the settings folder again on every call, from the environment and the disk. Every
 * settings file's path is built as that folder plus a name made from kBaseName.
 */
#include "platform/app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace AppPaths {

QString settingsFolder()
{
    const QString home = qEnvironmentVariable("KELVRA_HOME");
    if (!home.isEmpty())
        return QDir::cleanPath(home);

    // applicationDirPath needs an application object, so the portable check is skipped until one
    // exists.
    if (QCoreApplication::instance()) {
        const QString exeDir = QCoreApplication::applicationDirPath();
        if (QFileInfo::exists(exeDir + "/" + QString::fromLatin1(kBaseName) + ".INI"))
            return exeDir;
    }

    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + "/.config";
    return QDir::cleanPath(config + "/" + QString::fromLatin1(kBaseName));
}

bool ensureSettingsFolder()
{
    // QDir::mkpath also returns true when the folder already exists, so calling this repeatedly is
    // harmless.
    return QDir().mkpath(settingsFolder());
}

QString inPlace(const QString& fileName)
{
    return settingsFolder() + "/" + fileName;
}

static QString withSuffix(const char* suffix)
{
    return inPlace(QString::fromLatin1(kBaseName) + QString::fromLatin1(suffix));
}

QString iniFile()
{
    return withSuffix(".INI");
}
QString subIniFile()
{
    return inPlace(QStringLiteral("Sub.ini"));
}
QString definitionFile()
{
    return withSuffix(".DEF");
}
QString collectionFile()
{
    return withSuffix(".tmp");
}

QString logFile(int kind)
{
    switch (kind) {
    case 1:
        return withSuffix("_S.log");
    case 2:
        return withSuffix("_R.log");
    case 3:
        return withSuffix("_D.log");
    default:
        return QString();
    }
}

QString helpIndex(const QString& programFolder)
{
    const QDir dir(programFolder);
    const QString beside = dir.filePath(QStringLiteral("help/index.html"));
    const QString installed =
        QDir::cleanPath(dir.filePath(QStringLiteral("../share/kelvra/help/index.html")));
    // The installed path is taken only when it exists and the path beside the program does not.
    // For example, "/usr/bin" is checked against "/usr/share/kelvra/help/index.html".
    return QFileInfo(beside).isFile() || !QFileInfo(installed).isFile() ? beside : installed;
}

} // namespace AppPaths
