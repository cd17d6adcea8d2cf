/*
 * Builds freedesktop.org launcher files and a shared-mime-info package for NC programs, writes
 * them, and finds the desktop and applications folders. LauncherFor fills a DesktopEntry.
 * DesktopEntryText turns it into file text, with DesktopExecArgument quoting the program and
 * stringValue escaping each value. WriteDesktopEntry and WriteMimePackage make the parent folders
 * and hand the UTF-8 bytes to ReplaceFile. The folder lookups read XDG environment variables and
 * user-dirs.dirs, and fall back to paths under the home folder.
 */
#include "platform/desktop_entry.h"

#include "platform/replace_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// A value of type string: backslash, and the characters a line cannot
// hold, as escape sequences.
QString stringValue(const QString& text)
{
    // Each backslash is escaped on its own, so the text C:\new becomes C:\\new and reads back as a
    // backslash and an n, not as a line break.
    QString out;
    for (QChar c : text) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

QString home()
{
    return QDir::homePath();
}

} // namespace

QString DesktopExecArgument(const QString& argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument is quoted as well, so it is written as "" and keeps its place among the
    // arguments.
    bool quote = argument.isEmpty();
    for (QChar c : argument)
        quote = quote || reserved.contains(c);
    QString arg;
    for (QChar c : argument) {
        // All four of these characters are in the reserved set, so they only ever occur inside
        // quotes, where a backslash is needed before them.
        if (quote && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                      c == QLatin1Char('\\')))
            arg += QLatin1Char('\\');
        arg += c;
        // The % is doubled whether or not the argument is quoted: /opt/a%b gives /opt/a%%b.
        if (c == QLatin1Char('%'))
            arg += QLatin1Char('%');
    }
    return quote ? QLatin1Char('"') + arg + QLatin1Char('"') : arg;
}

Launcher LauncherFor(bool onDesktop, const QString& folder, const QString& program,
                     const QString& icon)
{
    Launcher l;
    l.path = folder +
             (onDesktop ? QStringLiteral("/KelvraX.desktop") : QStringLiteral("/kelvra.desktop"));
    l.entry.name = QStringLiteral("KelvraX");
    l.entry.comment = QStringLiteral("NCﾌﾟﾛｸﾞﾗﾑの送受信");
    l.entry.program = program;
    l.entry.workFolder = QFileInfo(program).absolutePath();
    l.entry.icon = icon;
    if (!onDesktop) {
        // "Open With" for NC programs and text files, as "send to" offered
        // the program.
        l.entry.openWith = true;
        l.entry.mimeTypes = {kNcMimeType, QStringLiteral("text/plain")};
    }
    return l;
}

QString DesktopEntryText(const DesktopEntry& entry)
{
    QString exec = DesktopExecArgument(entry.program);
    // The escaped path becomes $0 of the shell, so the shell execs the path after the launcher has
    // turned %% back into %.
    if (entry.program.contains(QLatin1Char('%')))
        exec = QStringLiteral("/bin/sh -c ") +
               DesktopExecArgument(QStringLiteral("exec \"$0\" \"$@\"")) + QLatin1Char(' ') + exec;
    if (entry.openWith)
        exec += QStringLiteral(" %F");
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Version=1.0\n");
    text += QStringLiteral("Name=") + stringValue(entry.name) + QLatin1Char('\n');
    if (!entry.comment.isEmpty())
        text += QStringLiteral("Comment=") + stringValue(entry.comment) + QLatin1Char('\n');
    text += QStringLiteral("Exec=") + stringValue(exec) + QLatin1Char('\n');
    if (!entry.workFolder.isEmpty())
        text += QStringLiteral("Path=") + stringValue(entry.workFolder) + QLatin1Char('\n');
    if (!entry.icon.isEmpty())
        text += QStringLiteral("Icon=") + stringValue(entry.icon) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");
    // Each type ends with ';', including the last one, and the types themselves are not escaped.
    if (!entry.mimeTypes.isEmpty())
        text += QStringLiteral("MimeType=") + entry.mimeTypes.join(QLatin1Char(';')) +
                QStringLiteral(";\n");
    text += QStringLiteral("Categories=Utility;\n");
    return text;
}

namespace {

bool writeTextFile(const QString& path, const QString& text, bool executable, QString* error)
{
    // The message names the folder that could not be made, not the file.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        if (error)
            *error = QStringLiteral("%1: フォルダを作れません").arg(QFileInfo(path).absolutePath());
        return false;
    }
    return ReplaceFile(path, text.toUtf8(), error,
                       executable ? ReplacingFile::Executable : ReplacingFile::NoOption);
}

} // namespace

bool WriteDesktopEntry(const QString& path, const QString& text, QString* error)
{
    return writeTextFile(path, text, true, error);
}

QString NcMimePackageText()
{
    // Weighted above the NetCDF glob (50), which would win or tie otherwise.
    QString text = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"%1\">\n"
        "    <comment>NC program</comment>\n"
        "    <comment xml:lang=\"ja\">NC文章</comment>\n"
        "    <sub-class-of type=\"text/plain\"/>\n"
        "    <glob pattern=\"*.nc\" weight=\"80\"/>\n"
        "    <glob pattern=\"*.nc1\" weight=\"80\"/>\n"
        "    <glob pattern=\"*.nc0\" weight=\"80\"/>\n"
        "  </mime-type>\n"
        "</mime-info>\n");
    // The type declared here is the same kNcMimeType that launchers list under MimeType.
    return text.arg(kNcMimeType);
}

QString MimeFolderFor(const QString& applicationsFolder)
{
    // The parent of the applications folder is taken, so /home/u/.local/share/applications gives
    // /home/u/.local/share/mime.
    return QFileInfo(applicationsFolder).absolutePath() + QStringLiteral("/mime");
}

QString NcMimePackagePath(const QString& mimeFolder)
{
    return mimeFolder + QStringLiteral("/packages/kelvra.xml");
}

bool WriteMimePackage(const QString& path, const QString& text, QString* error)
{
    return writeTextFile(path, text, false, error);
}

QString DesktopFolder()
{
    // Set for this session, it wins over the file.
    const QString set = qEnvironmentVariable("XDG_DESKTOP_DIR");
    // An empty or relative value is ignored, and the lookup goes on to user-dirs.dirs.
    if (QDir::isAbsolutePath(set))
        return QDir::cleanPath(set);
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = home() + QStringLiteral("/.config");
    QFile dirs(config + QStringLiteral("/user-dirs.dirs"));
    if (dirs.open(QIODevice::ReadOnly)) {
        // Only a quoted value on a line of its own matches. Because .* is greedy, the capture runs
        // to the last quote on the line.
        static const QRegularExpression line(
            QStringLiteral("^\\s*XDG_DESKTOP_DIR\\s*=\\s*\"(.*)\"\\s*$"));
        for (const QByteArray& raw : dirs.readAll().split('\n')) {
            const QRegularExpressionMatch m = line.match(QString::fromUtf8(raw));
            if (!m.hasMatch())
                continue;
            QString folder = m.captured(1);
            folder.replace(QStringLiteral("\\\""), QStringLiteral("\""));
            // Only a leading $HOME is expanded. For example, "$HOME/Desktop" becomes home plus
            // "/Desktop", since mid(5) drops the five characters of $HOME. A result that is still
            // not absolute is skipped, and later lines are tried.
            if (folder.startsWith(QStringLiteral("$HOME")))
                folder = home() + folder.mid(5);
            if (QDir::isAbsolutePath(folder))
                return QDir::cleanPath(folder);
        }
    }
    return home() + QStringLiteral("/Desktop");
}

QString ApplicationsFolder()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is treated like an empty one. Unlike the desktop folder, the value
    // is not cleaned.
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = home() + QStringLiteral("/.local/share");
    return data + QStringLiteral("/applications");
}
