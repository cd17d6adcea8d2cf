#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

// Find and replace in the editor text. A search is literal (NC text is full
// of ".", "(", "[", "#" and "*"), never for whole words only, and ignores
// the case of a-z only, the letters the editor upper-cases; every other
// character, multibyte ones included, must match exactly. Texts are UTF-8
// and positions are byte positions; a match always begins and ends on a
// character boundary.
namespace FindReplace {

enum class Direction
{
    Down,
    Up
};

// The first match that starts at `from` or later; -1 when there is none.
qsizetype findForward(QByteArrayView text, QByteArrayView needle, qsizetype from);
// The last match that starts before `before` (it may reach past it); -1
// when there is none.
qsizetype findBackward(QByteArrayView text, QByteArrayView needle, qsizetype before);
// Every match from the start of the text, none overlapping another: each
// search goes on behind the previous match.
QList<qsizetype> findAll(QByteArrayView text, QByteArrayView needle);

// Find next from the selection [selectionStart, selectionEnd) (an empty one
// is the caret): downwards from its end, so that a selected match is
// skipped and an adjacent one is not; upwards from its start, so that the
// selected match is not found again. -1: nothing found.
qsizetype findNext(QByteArrayView text, QByteArrayView needle, qsizetype selectionStart,
                   qsizetype selectionEnd, Direction direction);

// What the replacement writes: the typed text upper-cased as the editor does.
QString replacementText(const QString& typed);

// Replace of one occurrence: the selection is replaced only when it reads
// exactly as the search text upper-cased (the editor's text is upper case;
// a lower-case "g01" typed before the upper-casing or pasted is left alone
// and the next occurrence is selected instead).
bool selectionTakesReplacement(QByteArrayView selection, const QString& searchText);

// The text with every match of `matches` (positions of `matchLength` bytes,
// ascending, none overlapping) replaced by `replacement`.
QByteArray replaced(QByteArrayView text, const QList<qsizetype>& matches, qsizetype matchLength,
                    QByteArrayView replacement);

// The search text a dialog takes from the editor's selection: the first
// CR LF removed (a selection over a line break searches for the two lines
// joined), at most `maxChars` characters.
QString searchTextFromSelection(QByteArrayView selection, qsizetype maxChars);

// Whether find and replace can run: a search text, and neither a transfer
// nor a scan holding the window.
bool commandsEnabled(const QString& searchText, bool windowLocked);

} // namespace FindReplace
