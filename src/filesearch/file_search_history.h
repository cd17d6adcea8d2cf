#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

class IniFile;

// What the file search dialog keeps in Sub.ini: ten entries of history for
// each of its three texts (section "FILE SEARCH", keys FSStr0 … FSStr9,
// FSDir0 … and FSFile0 …; entry 0 the most recent) and its position
// (section "FileSearchPos").
namespace FileSearchHistory {

inline constexpr int kSize = 10;
inline constexpr qsizetype kLongest = 255; // characters read back per entry
inline const QString kTextPrefix = QStringLiteral("FSStr");
inline const QString kFolderPrefix = QStringLiteral("FSDir");
inline const QString kMaskPrefix = QStringLiteral("FSFile");

// The entries from 0 up to the first one missing or empty.
QStringList Load(const IniFile& sub, const QString& prefix);
void Save(IniFile& sub, const QString& prefix, const QStringList& entries);

// The entries after a search for `text`: the entry picked from the list
// (`picked`, -1 for none) leaves its place, `text` goes to the top, the
// first later entry equal to it goes, and the list keeps ten.
QStringList Push(QStringList entries, const QString& text, int picked);

// Where the dialog shows: as it was left, else the main window's left + 10
// and top + 10.
QPoint Position(const IniFile& sub, const QRect& mainWindow);
void SavePosition(IniFile& sub, const QPoint& topLeft);

} // namespace FileSearchHistory
