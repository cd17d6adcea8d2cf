/*
 * Loads, saves and reorders the file search dialog's three histories, and reads and writes its
 * position, in Sub.ini through IniFile. Push works on a copy and leaves the storage alone, so a
 * caller passes its result on to Save.
 */
#include "filesearch/file_search_history.h"

#include "platform/ini_file.h"

namespace FileSearchHistory {

namespace {

const QString kSection = QStringLiteral("FILE SEARCH");
const QString kPlace = QStringLiteral("FileSearchPos");

} // namespace

QStringList Load(const IniFile& sub, const QString& prefix)
{
    QStringList entries;
    for (int i = 0; i < kSize; ++i) {
        // Each entry is cut to kLongest characters, and the first empty or missing key ends the
        // list, so any keys after it are not read.
        const QString value = sub.readString(kSection, prefix + QString::number(i)).left(kLongest);
        if (value.isEmpty())
            break;
        entries.append(value);
    }
    return entries;
}

void Save(IniFile& sub, const QString& prefix, const QStringList& entries)
{
    // Writes keys 0 up to the shorter of the list's size and kSize; no key past the list's end is
    // written.
    for (int i = 0; i < kSize && i < entries.size(); ++i)
        sub.writeString(kSection, prefix + QString::number(i), entries.at(i));
}

QStringList Push(QStringList entries, const QString& text, int picked)
{
    if (text.isEmpty())
        return entries;
    // A picked entry leaves its place first: with [A, B, C], text "B" and picked 1, the list
    // becomes [A, C] and then [B, A, C].
    if (picked >= 0 && picked < entries.size())
        entries.removeAt(picked);
    entries.prepend(text);
    // The search starts at 1 so that the new top is skipped: with [A, B, C], text "C" and picked
    // -1, the list becomes [C, A, B, C], then [C, A, B].
    const qsizetype again = entries.indexOf(text, 1);
    if (again > 0)
        entries.removeAt(again);
    while (entries.size() > kSize)
        entries.removeLast();
    return entries;
}

QPoint Position(const IniFile& sub, const QRect& mainWindow)
{
    // Each key falls back on its own, so a missing "Top" still takes the main window's top + 10.
    return {sub.readInteger(kPlace, QStringLiteral("Left"), mainWindow.left() + 10),
            sub.readInteger(kPlace, QStringLiteral("Top"), mainWindow.top() + 10)};
}

void SavePosition(IniFile& sub, const QPoint& topLeft)
{
    sub.writeInteger(kPlace, QStringLiteral("Left"), topLeft.x());
    sub.writeInteger(kPlace, QStringLiteral("Top"), topLeft.y());
}

} // namespace FileSearchHistory
