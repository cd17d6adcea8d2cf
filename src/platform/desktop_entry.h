#pragma once

#include <QString>
#include <QStringList>

// Launchers of the desktop: freedesktop.org desktop entries (.desktop files)
// for the desktop folder and for the applications folder, where file
// managers offer the program under "Open With" for the types it names.

// One argument of an Exec line, quoted and escaped by the desktop entry
// rules: an argument with a reserved character goes in double quotes with
// `"`, `` ` ``, `$` and `\` escaped; "%" is doubled (it starts a field
// code); and the line as a whole is a string value, whose backslashes are
// doubled once more.
QString DesktopExecArgument(const QString& argument);

struct DesktopEntry
{
    QString name;       // Name=
    QString comment;    // Comment=
    QString program;    // the executable, absolute
    QString workFolder; // Path=
    QString icon;       // Icon=, an absolute path or a theme name
    QStringList mimeTypes;
    bool openWith = false; // the files given are passed on (%F)
};

// The program's launcher in `folder`: on the desktop ("KelvraX.desktop"), or
// in the applications folder ("kelvra.desktop"), where it also takes NC
// programs and text files given to it ("Open With"). `icon` may be empty.
struct Launcher
{
    QString path;
    DesktopEntry entry;
};
Launcher LauncherFor(bool onDesktop, const QString& folder, const QString& program,
                     const QString& icon);

// The text of the .desktop file (UTF-8, LF). A program path with "%" is
// started through /bin/sh: GLib looks for the program as written, "%%"
// and all, and drops a launcher whose program it cannot find.
QString DesktopEntryText(const DesktopEntry& entry);

// NC programs as a file type of their own. The desktops' file-type database
// calls *.nc NetCDF, so without it file managers never offer the program
// for its own files.
inline const QString kNcMimeType = QStringLiteral("text/x-kelvra-nc");
// The shared-mime-info package that declares it (*.nc, *.nc1, *.nc0 in any
// letter case, a kind of plain text).
QString NcMimePackageText();
// The mime folder beside an applications folder (<data>/applications gives
// <data>/mime), and the package's place in it.
QString MimeFolderFor(const QString& applicationsFolder);
QString NcMimePackagePath(const QString& mimeFolder);
// Writes the package to `path` (folders made as needed); false with `error`.
bool WriteMimePackage(const QString& path, const QString& text, QString* error);

// Writes `text` to `path`, replacing a file of that name, executable as the
// desktops want a launcher on the desktop to be. False with `error` set when
// it could not be written.
bool WriteDesktopEntry(const QString& path, const QString& text, QString* error);

// $XDG_DESKTOP_DIR from the environment, else as user-dirs.dirs sets it,
// else ~/Desktop.
QString DesktopFolder();
// $XDG_DATA_HOME/applications, else ~/.local/share/applications.
QString ApplicationsFolder();
