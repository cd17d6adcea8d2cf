/*
 * Checks how launcher files are built and written. DesktopExecArgument quotes one program path for
 * an Exec line, DesktopEntryText turns a DesktopEntry into text, WriteDesktopEntry stores that
 * text with the owner's execute bit set, and LauncherFor picks the path and fields for the desktop
 * or applications folder. Local helpers read an Exec line back the way a launcher would and run
 * outside tools under a chosen XDG_DATA_HOME, so desktop-file-validate, gio and
 * update-mime-database check the written files when they are installed. The folder test changes
 * XDG environment variables and restores them before it ends.
 */
#include "platform/desktop_entry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// The Exec line's arguments as a launcher reads them back: string escapes,
// then quoting, then "%%".
QStringList execArguments(const QString& value)
{
    // String escapes are undone first: \s, \n and \t become a space, newline and tab, and any
    // other escaped character stands for itself. For example, a\sb becomes "a b". A backslash that
    // is the last character is kept as it is.
    QString line;
    for (int i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const QChar c = value[++i];
            line += c == 's' ? QChar(' ') : c == 'n' ? QChar('\n') : c == 't' ? QChar('\t') : c;
        } else {
            line += value[i];
        }
    }
    // Then the line is split on spaces outside quotes. Inside quotes a backslash takes the next
    // character literally.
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
            // Opening a quote sets any, so "" still yields one empty argument instead of nothing.
            quoted = any = true;
        } else if (c == ' ') {
            // Several spaces in a row add no empty arguments, because arg is empty and any is
            // false.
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
    // "%%" is undone last, after quoting, so it is reduced inside quotes too; /opt/100%%/kelvra
    // gives /opt/100%/kelvra.
    for (QString& a : args)
        a.replace("%%", "%");
    return args;
}

// Returns what follows "key=" on the first matching line, or an empty string. The "=" keeps a key
// from matching a longer key that starts with it.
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
    // A missing validator does not stop the loop: the Exec lines are still checked, and only
    // validation is skipped, reported after the loop.
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    QTemporaryDir folder;
    // The paths are a plain one, one with a space, one with %, quote, $, backtick and backslash
    // together, and one with non-ASCII folders.
    for (const char* program : {"/usr/bin/kelvra", "/home/me/my apps/kelvra",
                                "/opt/100% \"best\"/$bin/`k`\\kelvra", "/opt/日本語/kelvra"}) {
        SCOPED_TRACE(program);
        for (bool openWith : {false, true}) {
            DesktopEntry entry;
            entry.name = "KelvraX";
            entry.comment = QString::fromUtf8("NCﾌﾟﾛｸﾞﾗﾑの送受信");
            entry.program = QString::fromUtf8(program);
            // section('/', 0, -2) drops the last part, so /usr/bin/kelvra gives the work folder
            // /usr/bin.
            entry.workFolder = QString::fromUtf8(program).section('/', 0, -2);
            entry.openWith = openWith;
            if (openWith)
                entry.mimeTypes = {"text/plain"};
            // The two variants get different names, so both files can exist in one folder.
            const QString path = folder.filePath(openWith ? "kelvra.desktop" : "KelvraX.desktop");
            QString error;
            ASSERT_TRUE(WriteDesktopEntry(path, DesktopEntryText(entry), &error))
                << error.toStdString();
            EXPECT_TRUE(QFile::permissions(path) & QFileDevice::ExeOwner);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            QStringList expected{QString::fromUtf8(program)};
            // A path with "%" is expected to run through sh, where exec "$0" "$@" starts $0, the
            // program, with the remaining arguments. The comment above the GLib test gives the
            // reason.
            if (expected.first().contains('%')) // started through the shell, see below
                expected = QStringList{"/bin/sh", "-c", "exec \"$0\" \"$@\""} + expected;
            // %F stands for the files the launcher is given, and it appears only in the open-with
            // launcher.
            if (openWith)
                expected.append("%F");
            // The Exec value is compared as a launcher reads it back, so the test checks what
            // would run, not one exact spelling of the quoting.
            EXPECT_EQ(execArguments(keyOf(text, "Exec")), expected);
            if (validator.isEmpty())
                continue;
            QProcess check;
            check.start(validator, {path});
            // The validator gets ten seconds, and a nonzero exit prints its output and its errors.
            ASSERT_TRUE(check.waitForFinished(10000));
            EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString()
                                           << check.readAllStandardError().toStdString();
        }
    }
    // Skipping only after the loop lets the Exec checks run and still reports that the validator
    // is missing.
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is missing (package desktop-file-utils)";
}

namespace {

QString runTool(const QString& tool, const QStringList& arguments, const QString& dataHome)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", dataHome);
    process.setProcessEnvironment(env);
    process.start(tool, arguments);
    if (!process.waitForFinished(30000))
        return "(no end)";
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

} // namespace

// GLib desktops look for the launcher's program as the Exec line writes
// it, "%%" and all, and drop a launcher whose program they cannot find:
// a program under a folder with "%" still starts, with the files given.
TEST(DesktopEntry, GLibStartsALauncherWhoseProgramPathHoldsAPercentSign)
{
    const QString gio = QStandardPaths::findExecutable("gio");
    if (gio.isEmpty())
        GTEST_SKIP() << "gio is missing (package libglib2.0-bin)";
    QTemporaryDir dir;
    // One folder has no "%", one has a single "%" and a space, and one holds %% and text that
    // looks like the %F field code. A launcher that expanded field codes in the program path would
    // fail on the third.
    for (const QString& folder : {QString("plain"), QString("100% sure"), QString("a%%b %F")}) {
        SCOPED_TRACE(folder.toStdString());
        // The marker is removed each round, so a file left by an earlier round cannot pass.
        const QString marker = dir.filePath("started");
        QFile::remove(marker);
        const QString program = dir.filePath(folder + "/kelvra");
        QDir().mkpath(dir.filePath(folder));
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script writes $0 and each argument, each followed by "|", into a .part file and then
        // renames it. That way the poll below never reads a half-written marker.
        script.write("#!/bin/sh\nprintf '%s|' \"$0\" \"$@\" > \"" + marker.toUtf8() +
                     ".part\"\n"
                     "mv \"" +
                     marker.toUtf8() + ".part\" \"" + marker.toUtf8() + "\"\n");
        script.close();
        // GLib drops a launcher whose program it cannot find, so the script must be executable.
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        // The applications launcher (false) takes files, so the file argument reaches the script.
        const Launcher launcher = LauncherFor(false, dir.filePath("applications"), program, {});
        ASSERT_TRUE(WriteDesktopEntry(launcher.path, DesktopEntryText(launcher.entry), nullptr));
        const QString output =
            runTool(gio, {"launch", launcher.path, "/srv/nc/O 1.NC"}, dir.filePath("data"));
        // The loop polls up to 500 times every 20 ms, ten seconds in all, because the launched
        // script may finish after gio returns.
        for (int i = 0; i < 500 && !QFile::exists(marker); ++i)
            QThread::msleep(20);
        QFile started(marker);
        ASSERT_TRUE(started.open(QIODevice::ReadOnly)) << output.toStdString();
        // For "plain" the expected text is <dir>/plain/kelvra|/srv/nc/O 1.NC|. Since $0 equals the
        // program path, the file that ran is the one in that folder.
        EXPECT_EQ(QString::fromUtf8(started.readAll()), program + "|/srv/nc/O 1.NC|");
    }
}

// NC programs are a file type of their own, declared beside the launcher:
// *.NC, *.NC1 and *.NC0 files are typed as it (not as NetCDF) and the
// launcher is registered for it.
TEST(DesktopEntry, NcProgramsAreAFileTypeTheLauncherTakes)
{
    const QString gio = QStandardPaths::findExecutable("gio");
    const QString update = QStandardPaths::findExecutable("update-mime-database");
    if (gio.isEmpty() || update.isEmpty())
        GTEST_SKIP() << "gio and update-mime-database are missing (libglib2.0-bin, "
                        "shared-mime-info)";
    QTemporaryDir dir;
    const QString data = dir.filePath("data");
    const QString applications = data + "/applications";
    // The MIME folder sits beside applications, under the same data folder.
    EXPECT_EQ(MimeFolderFor(applications), data + "/mime");
    const QString package = NcMimePackagePath(MimeFolderFor(applications));
    ASSERT_TRUE(WriteMimePackage(package, NcMimePackageText(), nullptr));
    // The MIME package is a plain data file, unlike the launcher.
    EXPECT_FALSE(QFile::permissions(package) & QFileDevice::ExeOwner);
    // A program that is there: GLib lists no launcher whose program is not.
    const Launcher launcher = LauncherFor(false, applications, "/bin/true", {});
    ASSERT_TRUE(WriteDesktopEntry(launcher.path, DesktopEntryText(launcher.entry), nullptr));
    // The launcher offers the NC type first, then text/plain.
    EXPECT_EQ(launcher.entry.mimeTypes, QStringList({kNcMimeType, "text/plain"}));
    // update-mime-database rebuilds data/mime from the package so gio can type files; its output
    // is not checked.
    runTool(update, {MimeFolderFor(applications)}, data);

    // The names vary the case and the suffix: NC, nc, Nc1 and NC0.
    for (const char* name : {"O1000.NC", "o1000.nc", "O1000.Nc1", "O1000.NC0"}) {
        const QString file = dir.filePath(name);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%\nO1000\nG01 X1.\nM30\n%\n");
        f.close();
        // gio info prints "standard::content-type: <type>", and the test only checks that the NC
        // type appears in that output.
        EXPECT_TRUE(runTool(gio, {"info", "-a", "standard::content-type", file}, data)
                        .contains("standard::content-type: " + kNcMimeType))
            << name;
    }
    // Listed for the type once the folder's index is rebuilt, as the
    // program has it done after writing the launcher.
    const QString index = QStandardPaths::findExecutable("update-desktop-database");
    if (index.isEmpty())
        GTEST_SKIP() << "update-desktop-database is missing (desktop-file-utils)";
    runTool(index, {applications}, data);
    // gio mime with a type lists the launchers registered for it.
    EXPECT_TRUE(runTool(gio, {"mime", kNcMimeType}, data).contains("kelvra.desktop"));
}

TEST(DesktopEntry, FoldersFollowTheUserDirectories)
{
    QTemporaryDir config;
    // The three variables are saved so they can be restored at the end.
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    const QByteArray oldDesktop = qgetenv("XDG_DESKTOP_DIR");
    qunsetenv("XDG_DESKTOP_DIR");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("XDG_DATA_HOME", "/srv/data");
    EXPECT_EQ(DesktopFolder(), QDir::homePath() + "/Desktop"); // no user-dirs.dirs
    QFile dirs(config.filePath("user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    // The file holds a comment, an unrelated entry and a desktop entry under $HOME, which
    // DesktopFolder must expand.
    dirs.write(
        "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
        "XDG_DESKTOP_DIR=\"$HOME/\xe3\x83\x87\xe3\x82\xb9\xe3\x82\xaf\xe3\x83\x88\xe3\x83\x83"
        "\xe3\x83\x97\"\n");
    dirs.close();
    EXPECT_EQ(DesktopFolder(), QDir::homePath() + QString::fromUtf8("/デスクトップ"));
    // ApplicationsFolder follows XDG_DATA_HOME.
    EXPECT_EQ(ApplicationsFolder(), "/srv/data/applications");
    // A set XDG_DESKTOP_DIR wins over user-dirs.dirs, and its trailing slash is dropped.
    qputenv("XDG_DESKTOP_DIR", "/srv/desk/");
    EXPECT_EQ(DesktopFolder(), "/srv/desk");
    // The environment is process-wide, so later tests would otherwise see these values.
    if (!oldDesktop.isEmpty())
        qputenv("XDG_DESKTOP_DIR", oldDesktop);
    else
        qunsetenv("XDG_DESKTOP_DIR");
    qputenv("XDG_CONFIG_HOME", oldConfig);
    qputenv("XDG_DATA_HOME", oldData);
    // qputenv with an empty saved value leaves the variable set but empty, so these lines unset it
    // instead.
    if (oldConfig.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    if (oldData.isEmpty())
        qunsetenv("XDG_DATA_HOME");
}

TEST(DesktopEntry, TheDesktopLauncherStartsTheProgramAndTheOtherAlsoOpensTextFiles)
{
    // The desktop launcher is named KelvraX.desktop, has no file types and only starts the
    // program; its work folder is the program's folder.
    const Launcher desk = LauncherFor(true, "/home/op/Desktop", "/opt/kelvra/bin/kelvra", "");
    EXPECT_EQ(desk.path, "/home/op/Desktop/KelvraX.desktop");
    EXPECT_EQ(desk.entry.workFolder, "/opt/kelvra/bin");
    EXPECT_FALSE(desk.entry.openWith);
    EXPECT_TRUE(desk.entry.mimeTypes.isEmpty());
    // The applications launcher is named kelvra.desktop, opens the NC type and text/plain, and
    // carries the given icon path.
    const Launcher apps = LauncherFor(false, "/home/op/.local/share/applications",
                                      "/opt/kelvra/bin/kelvra", "/home/op/kelvra.png");
    EXPECT_EQ(apps.path, "/home/op/.local/share/applications/kelvra.desktop");
    EXPECT_TRUE(apps.entry.openWith);
    EXPECT_EQ(apps.entry.mimeTypes, QStringList({kNcMimeType, "text/plain"}));
    EXPECT_EQ(apps.entry.icon, "/home/op/kelvra.png");
}
