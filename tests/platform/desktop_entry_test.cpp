#include "platform/desktop_entry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The Exec line's arguments as a launcher reads them back: string escapes,
// then quoting, then "%%".
QStringList execArguments(const QString& value)
{
    QString line;
    for (int i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const QChar c = value[++i];
            line += c == 's' ? QChar(' ') : c == 'n' ? QChar('\n') : c == 't' ? QChar('\t') : c;
        } else {
            line += value[i];
        }
    }
    QStringList args;
    QString arg;
    bool quoted = false, any = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == '\\' && i + 1 < line.size())
                arg += line[++i];
            else if (c == '"')
                quoted = false;
            else
                arg += c;
        } else if (c == '"') {
            quoted = any = true;
        } else if (c == ' ') {
            if (any || !arg.isEmpty())
                args.append(arg);
            arg.clear();
            any = false;
        } else {
            arg += c;
        }
    }
    if (any || !arg.isEmpty())
        args.append(arg);
    for (QString& a : args)
        a.replace("%%", "%");
    return args;
}

QString keyOf(const QString& text, const QString& key)
{
    for (const QString& line : text.split('\n'))
        if (line.startsWith(key + "="))
            return line.mid(key.size() + 1);
    return {};
}

} // namespace

TEST(DesktopEntry, ExecArgumentsAreQuotedAndEscaped)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/kelvra", "/usr/bin/kelvra"},
        {"/opt/my apps/kelvra", "\"/opt/my apps/kelvra\""},
        {"/opt/a\"b/kelvra", "\"/opt/a\\\"b/kelvra\""},
        {"/opt/100%/kelvra", "/opt/100%%/kelvra"},
        {"/opt/$HOME/k", "\"/opt/\\$HOME/k\""},
        {"/opt/a\\b", "\"/opt/a\\\\b\""},
        {"/opt/`x`", "\"/opt/\\`x\\`\""},
        {"/opt/it's", "\"/opt/it's\""},
        {"/opt/日本/k", "/opt/日本/k"},
    };
    for (const auto& [argument, expected] : cases)
        EXPECT_EQ(DesktopExecArgument(QString::fromUtf8(argument)), QString::fromUtf8(expected))
            << argument;
}

TEST(DesktopEntry, WrittenLaunchersPassTheValidatorAndStartTheProgram)
{
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    QTemporaryDir folder;
    for (const char* program : {"/usr/bin/kelvra", "/home/me/my apps/kelvra",
                                "/opt/100% \"best\"/$bin/`k`\\kelvra", "/opt/日本語/kelvra"}) {
        SCOPED_TRACE(program);
        for (bool openWith : {false, true}) {
            DesktopEntry entry;
            entry.name = "KelvraX";
            entry.comment = QString::fromUtf8("NCﾌﾟﾛｸﾞﾗﾑの送受信");
            entry.program = QString::fromUtf8(program);
            entry.workFolder = QString::fromUtf8(program).section('/', 0, -2);
            entry.openWith = openWith;
            if (openWith)
                entry.mimeTypes = {"text/plain"};
            const QString path = folder.filePath(openWith ? "kelvra.desktop" : "KelvraX.desktop");
            QString error;
            ASSERT_TRUE(WriteDesktopEntry(path, DesktopEntryText(entry), &error))
                << error.toStdString();
            EXPECT_TRUE(QFile::permissions(path) & QFileDevice::ExeOwner);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            QStringList expected{QString::fromUtf8(program)};
            if (openWith)
                expected.append("%F");
            EXPECT_EQ(execArguments(keyOf(text, "Exec")), expected);
            if (validator.isEmpty())
                continue;
            QProcess check;
            check.start(validator, {path});
            ASSERT_TRUE(check.waitForFinished(10000));
            EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString()
                                           << check.readAllStandardError().toStdString();
        }
    }
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is missing (package desktop-file-utils)";
}

TEST(DesktopEntry, FoldersFollowTheUserDirectories)
{
    QTemporaryDir config;
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    const QByteArray oldDesktop = qgetenv("XDG_DESKTOP_DIR");
    qunsetenv("XDG_DESKTOP_DIR");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ(DesktopFolder(), QDir::homePath() + "/Desktop"); // no user-dirs.dirs
    QFile dirs(config.filePath("user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write(
        "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
        "XDG_DESKTOP_DIR=\"$HOME/\xe3\x83\x87\xe3\x82\xb9\xe3\x82\xaf\xe3\x83\x88\xe3\x83\x83"
        "\xe3\x83\x97\"\n");
    dirs.close();
    EXPECT_EQ(DesktopFolder(), QDir::homePath() + QString::fromUtf8("/デスクトップ"));
    EXPECT_EQ(ApplicationsFolder(), "/srv/data/applications");
    qputenv("XDG_DESKTOP_DIR", "/srv/desk/");
    EXPECT_EQ(DesktopFolder(), "/srv/desk");
    if (!oldDesktop.isEmpty())
        qputenv("XDG_DESKTOP_DIR", oldDesktop);
    else
        qunsetenv("XDG_DESKTOP_DIR");
    qputenv("XDG_CONFIG_HOME", oldConfig);
    qputenv("XDG_DATA_HOME", oldData);
    if (oldConfig.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    if (oldData.isEmpty())
        qunsetenv("XDG_DATA_HOME");
}

TEST(DesktopEntry, TheDesktopLauncherStartsTheProgramAndTheOtherAlsoOpensTextFiles)
{
    const Launcher desk = LauncherFor(true, "/home/op/Desktop", "/opt/kelvra/bin/kelvra", "");
    EXPECT_EQ(desk.path, "/home/op/Desktop/KelvraX.desktop");
    EXPECT_EQ(desk.entry.workFolder, "/opt/kelvra/bin");
    EXPECT_FALSE(desk.entry.openWith);
    EXPECT_TRUE(desk.entry.mimeTypes.isEmpty());
    const Launcher apps = LauncherFor(false, "/home/op/.local/share/applications",
                                      "/opt/kelvra/bin/kelvra", "/home/op/kelvra.png");
    EXPECT_EQ(apps.path, "/home/op/.local/share/applications/kelvra.desktop");
    EXPECT_TRUE(apps.entry.openWith);
    EXPECT_EQ(apps.entry.mimeTypes, QStringList({"text/plain"}));
    EXPECT_EQ(apps.entry.icon, "/home/op/kelvra.png");
}
