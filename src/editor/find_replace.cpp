/*
 * Case-folded byte search over UTF-8 text, using a Horspool search that can run in either
 * direction. Each search builds a Needle: it folds the needle through a shared table and builds
 * two shift tables indexed by raw text bytes. findAll produces what replaced needs, which is
 * ascending, non-overlapping match offsets. The remaining functions turn the dialog's typed text
 * and the editor's selection into search and replacement text.
 */
#include "editor/find_replace.h"

#include "editor/editing_rules.h"

#include <array>

namespace FindReplace {

namespace {

// Bytes folded by the editor's upper-casing rule. Bytes of multibyte UTF-8
// characters (0x80 and above) are never letters and stay as they are.
const std::array<uchar, 256>& foldTable()
{
    static const std::array<uchar, 256> table = [] {
        std::array<uchar, 256> t{};
        for (int b = 0; b < 256; ++b)
            t[b] = b < 0x80 ? uchar(NcUpperCase(QChar(b)).unicode()) : uchar(b);
        return t;
    }();
    return table;
}

// A needle folded once, with the shift tables of a Horspool search in both
// directions: the text of a large document is passed over, not compared
// byte by byte at every position.
class Needle
{
public:
    explicit Needle(QByteArrayView needle) : m_fold(foldTable())
    {
        const qsizetype n = needle.size();
        m_folded.resize(n);
        for (qsizetype i = 0; i < n; ++i)
            m_folded[i] = char(m_fold[uchar(needle[i])]);
        // Shifts by the text's own bytes, both cases of a letter alike; 0
        // marks the byte that may end (or begin) a match.
        std::array<qsizetype, 256> forward;
        std::array<qsizetype, 256> backward;
        forward.fill(n);
        backward.fill(n);
        // Forward shift is the distance from the last position to the byte's rightmost earlier
        // occurrence. For "G01", G shifts 2, 0 shifts 1 and any other byte 3.
        for (qsizetype i = 0; i + 1 < n; ++i)
            forward[uchar(m_folded[i])] = n - 1 - i;
        // The loop runs downwards and the last write wins, so each byte gets the smallest index
        // above 0 where it occurs.
        for (qsizetype i = n - 1; i >= 1; --i)
            backward[uchar(m_folded[i])] = i;
        if (n > 0) {
            // After a failed compare the window moves by the end byte's unmarked shift. For "G01"
            // this is 3, since 1 occurs nowhere earlier.
            m_lastShift = forward[uchar(m_folded[n - 1])];
            m_firstShift = backward[uchar(m_folded[0])];
            forward[uchar(m_folded[n - 1])] = 0;
            backward[uchar(m_folded[0])] = 0;
        }
        for (int b = 0; b < 256; ++b) {
            m_forward[b] = forward[m_fold[b]];
            m_backward[b] = backward[m_fold[b]];
        }
    }

    qsizetype size() const { return m_folded.size(); }

    bool matchesAt(const uchar* at) const
    {
        for (qsizetype i = 0; i < m_folded.size(); ++i) {
            if (m_fold[at[i]] != uchar(m_folded[i]))
                return false;
        }
        return true;
    }

    qsizetype forward(QByteArrayView text, qsizetype from) const
    {
        const qsizetype n = size();
        if (n == 0 || from < 0 || text.size() < n)
            return -1;
        const auto* data = reinterpret_cast<const uchar*>(text.data());
        const qsizetype end = text.size() - n;
        for (qsizetype p = from; p <= end;) {
            // For "G01" in "xg01": at p 0 the window ends on '0' and shifts 1. At p 1 it ends on
            // '1', which is marked 0, and the folded compare matches, giving 1.
            const qsizetype shift = m_forward[data[p + n - 1]];
            if (shift != 0) {
                p += shift;
            } else if (matchesAt(data + p)) {
                return p;
            } else {
                p += m_lastShift;
            }
        }
        return -1;
    }

    qsizetype backward(QByteArrayView text, qsizetype before) const
    {
        const qsizetype n = size();
        if (n == 0)
            return -1;
        const auto* data = reinterpret_cast<const uchar*>(text.data());
        // Only matches that start before `before` are found, though a match may reach past it. A
        // text shorter than the needle starts below 0 and gives -1.
        for (qsizetype p = std::min(before - 1, text.size() - n); p >= 0;) {
            const qsizetype shift = m_backward[data[p]];
            if (shift != 0) {
                p -= shift;
            } else if (matchesAt(data + p)) {
                return p;
            } else {
                p -= m_firstShift;
            }
        }
        return -1;
    }

private:
    const std::array<uchar, 256>& m_fold;
    QByteArray m_folded;
    std::array<qsizetype, 256> m_forward;
    std::array<qsizetype, 256> m_backward;
    qsizetype m_lastShift = 0;
    qsizetype m_firstShift = 0;
};

} // namespace

qsizetype findForward(QByteArrayView text, QByteArrayView needle, qsizetype from)
{
    return Needle(needle).forward(text, from);
}

qsizetype findBackward(QByteArrayView text, QByteArrayView needle, qsizetype before)
{
    return Needle(needle).backward(text, before);
}

QList<qsizetype> findAll(QByteArrayView text, QByteArrayView needle)
{
    QList<qsizetype> matches;
    const Needle search(needle);
    // Going on from the end of each match keeps matches apart: "AAA" in "AAAAAA" gives 0 and 3. An
    // empty needle gives none.
    for (qsizetype p = search.forward(text, 0); p >= 0; p = search.forward(text, p + needle.size()))
        matches.append(p);
    return matches;
}

qsizetype findNext(QByteArrayView text, QByteArrayView needle, qsizetype selectionStart,
                   qsizetype selectionEnd, Direction direction)
{
    // Down starts at the selection's end, so the current selection is not found again.
    return direction == Direction::Down ? findForward(text, needle, selectionEnd)
                                        : findBackward(text, needle, selectionStart);
}

QString replacementText(const QString& typed)
{
    return NcUpperCase(typed);
}

bool selectionTakesReplacement(QByteArrayView selection, const QString& searchText)
{
    // Byte equality with the upper-cased search text, so a selection with lower-case letters does
    // not take the replacement, though the search itself would match it.
    return !searchText.isEmpty() && selection == NcUpperCase(searchText).toUtf8();
}

QByteArray replaced(QByteArrayView text, const QList<qsizetype>& matches, qsizetype matchLength,
                    QByteArrayView replacement)
{
    QByteArray result;
    // Example: "G01 G01" with matches 0 and 4, length 3 and replacement "G02" gives "G02 G02".
    result.reserve(text.size() + matches.size() * (replacement.size() - matchLength));
    qsizetype done = 0;
    for (qsizetype at : matches) {
        result.append(text.sliced(done, at - done));
        result.append(replacement);
        done = at + matchLength;
    }
    result.append(text.sliced(done));
    return result;
}

QString searchTextFromSelection(QByteArrayView selection, qsizetype maxChars)
{
    // A character takes at most four bytes; the rest of a long selection
    // would be cut off anyway.
    const qsizetype enough = 4 * maxChars + 8;
    QString text = QString::fromUtf8(selection.first(std::min(selection.size(), enough)));
    // Only the first CR LF is removed; any later line breaks stay.
    const qsizetype lineBreak = text.indexOf(QLatin1String("\r\n"));
    if (lineBreak >= 0)
        text.remove(lineBreak, 2);
    // maxChars counts UTF-16 units, so a cut between the two halves of a pair drops the lone high
    // half.
    if (text.size() > maxChars) {
        text.truncate(maxChars);
        if (text.back().isHighSurrogate())
            text.chop(1);
    }
    return text;
}

bool commandsEnabled(const QString& searchText, bool windowLocked)
{
    return !searchText.isEmpty() && !windowLocked;
}

} // namespace FindReplace
