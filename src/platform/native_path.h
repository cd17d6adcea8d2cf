#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QStringView>

// File names as Linux keeps them: bytes. A name in UTF-8 reads as its text;
// every other byte (a Shift-JIS name from an old share or archive) stands
// for itself as U+EF00 + the byte, the reserved characters that keep such
// bytes in documents too. So a name found on disk or given on the command
// line goes back to the very bytes it came from, which Qt's own conversion
// (U+FFFD for each of them) cannot do.
namespace NativePath {

QString decode(QByteArrayView bytes);
QByteArray encode(QStringView path);
// True when Qt's conversion gives the same bytes, so QFile may take `path`.
bool isPlain(QStringView path);

// For showing: kept bytes read as Shift-JIS where they make text.
QString displayText(const QString& path);

// The program's arguments after the program name, decoded as above.
QStringList arguments(int argc, const char* const* argv);

// Opens `file` on `path` as named by its bytes; false with `error` set (the
// system's text) when it cannot be opened.
bool open(QFile& file, const QString& path, QIODevice::OpenMode mode, QString* error);

} // namespace NativePath
