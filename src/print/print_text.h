#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The lines a listing prints: a copy of the editor's text (or of a part of
// it) taken when the print command starts, split at its line breaks (CR LF,
// LF or CR). A line break at the very end ends the last line; it does not
// begin another one.
class PrintText
{
public:
    PrintText() = default;
    // The `length` bytes of UTF-8 `text` from `from` (all of it by default).
    explicit PrintText(QByteArray text, qsizetype from = 0, qsizetype length = -1);

    int lineCount() const { return int(m_starts.size()); }
    bool isEmpty() const { return m_starts.isEmpty(); }
    QString line(int index) const;

private:
    QByteArray m_text;
    QList<qsizetype> m_starts; // a line ends where the next begins, less its break
    qsizetype m_end = 0;
};
