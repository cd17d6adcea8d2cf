/*
 * Builds and keeps up the ordered index of program-number lines of an NC text and answers
 * questions about it. PlanIndexScan chooses between a full scan and a scan from a changed line.
 * RebuildProgramIndex clears or trims the index to match, then hands off to ScanProgramLines,
 * which walks lines with LineWalker and appends matching lines with 1-based numbers. The byte
 * tests are case-sensitive and skip no blanks; only ProgramRangeAt looks past leading blanks when
 * it searches upward for a program start.
 */
#include "nctools/program_index.h"

#include "nctools/nc_text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

bool isProgramNumberStart(const char* begin, const char* end)
{
    // At least two bytes are needed, so a bare "O" or ":" is not a program number; the QStringView
    // test below keeps the same rule.
    return end - begin >= 2 && (begin[0] == 'O' || begin[0] == ':');
}

} // namespace

QString ProgramIndexEntry::display() const
{
    return QStringLiteral("%1").arg(line, 5, 10, QLatin1Char('0')) + separator + text;
}

bool IsProgramNumberLine(QStringView line)
{
    return line.size() >= 2 && (line[0] == QLatin1Char('O') || line[0] == QLatin1Char(':'));
}

bool IsProgramNumberLine(QByteArrayView line)
{
    return isProgramNumberStart(line.data(), line.data() + line.size());
}

bool IsProgramStartLine(QStringView line)
{
    return !line.isEmpty() && (line[0] == QLatin1Char('O') || line[0] == QLatin1Char(':') ||
                               line[0] == QLatin1Char('L'));
}

QByteArrayView WithoutLeadingBlanks(QByteArrayView line)
{
    qsizetype i = 0;
    // Every byte up to 0x20 counts as blank, so tabs, CR, LF and other control bytes are skipped
    // as well as spaces.
    while (i < line.size() && uint8_t(line[i]) <= 0x20)
        ++i;
    return line.sliced(i);
}

bool IsProgramStartLine(QByteArrayView line)
{
    return !line.isEmpty() && (line[0] == 'O' || line[0] == ':' || line[0] == 'L');
}

bool HasProgramNumberMark(QByteArrayView text)
{
    const char* const end = text.data() + text.size();
    // Each letter gets its own pass from the start of the text; a hit on the very last byte has no
    // following digit and ends that pass.
    for (char letter : {'O', ':'}) {
        const char* p = text.data();
        while (p < end) {
            auto* hit = static_cast<const char*>(std::memchr(p, letter, size_t(end - p)));
            if (!hit || hit + 1 >= end)
                break;
            if (hit[1] >= '0' && hit[1] <= '9')
                return true;
            // Resume just after the hit, so in "OO1" the second O followed by a digit is still
            // found.
            p = hit + 1;
        }
    }
    return false;
}

QString FindProgramLetter(QByteArrayView text)
{
    LineWalker walker(text, 0);
    const char* begin;
    const char* end;
    while (walker.next(begin, end)) {
        if (isProgramNumberStart(begin, end))
            return QString(QLatin1Char(begin[0]));
    }
    return QString();
}

void ProgramIndex::removeAfterLine(int line)
{
    // Entries are in line order, so trimming from the back stops at the first entry at or below
    // `line`.
    while (!m_entries.isEmpty() && m_entries.last().line > line)
        m_entries.removeLast();
}

int ProgramIndex::entryForLine(int n) const
{
    if (m_entries.isEmpty())
        return -1;
    // Lines above the first entry, and the first entry's own line, map to index 0.
    if (m_entries.first().line >= n)
        return 0;
    if (n >= m_entries.last().line)
        return int(m_entries.size()) - 1;
    auto after =
        std::upper_bound(m_entries.begin() + 1, m_entries.end(), n,
                         [](int value, const ProgramIndexEntry& e) { return value < e.line; });
    return int(after - m_entries.begin()) - 1;
}

int ProgramIndex::programLastLine(int i, int lineCount) const
{
    // A program ends on the line before the next entry; the last program runs to the end of the
    // text.
    if (i + 1 < m_entries.size())
        return m_entries.at(i + 1).line - 1;
    return lineCount;
}

IndexScanPlan PlanIndexScan(const ProgramIndex& index, int lineCount, int scanLineCount,
                            int caretLine, int firstChangedLine)
{
    IndexScanPlan plan;
    if (index.isEmpty()) {
        plan.takeLetter = true;
        return plan;
    }
    // An unchanged line count keeps the default full plan, without deciding the letter again.
    if (lineCount == scanLineCount)
        return plan;
    int from = caretLine - std::abs(lineCount - scanLineCount);
    // An edit above the caret (a paste, then a click further down) must not
    // leave entries with old line numbers behind.
    if (firstChangedLine >= 0)
        from = std::min(from, firstChangedLine);
    plan.full = false;
    // Clamped at 0 when the line difference is larger than the caret line.
    plan.fromLine = std::max(from, 0);
    return plan;
}

void RebuildProgramIndex(ProgramIndex& index, QByteArrayView text, const IndexScanPlan& plan,
                         QString& programLetter)
{
    qsizetype offset = 0;
    if (plan.full) {
        index.clear();
        if (plan.takeLetter) {
            const QString letter = FindProgramLetter(text);
            if (!letter.isEmpty())
                programLetter = letter;
        }
    } else {
        // Entries carry 1-based numbers; the 0-based start line is searched
        // again, so the entry on it is dropped and found anew.
        index.removeAfterLine(plan.fromLine);
        // The partial scan starts at the byte offset of fromLine and numbers lines from that line.
        offset = LineStartOffset(text, plan.fromLine);
    }
    // An empty programLetter passes a null QChar, so ScanProgramLines adds nothing and the index
    // stays empty until a letter is known.
    ScanProgramLines(text, offset, plan.full ? 0 : plan.fromLine,
                     programLetter.isEmpty() ? QChar() : programLetter.at(0), index);
}

void ScanProgramLines(QByteArrayView text, qsizetype offset, int line, QChar letter,
                      ProgramIndex& index)
{
    // A null letter means no program letter is known yet, and nothing is scanned.
    if (letter.isNull() || offset > text.size())
        return;
    const char upper = char(letter.toUpper().unicode());
    const char lower = char(letter.toLower().unicode());
    LineWalker walker(text, offset);
    const char* begin;
    const char* end;
    for (int n = line; walker.next(begin, end); ++n) {
        if (!isProgramNumberStart(begin, end))
            continue;
        // The search for the letter ignores case: a line that starts with the
        // other letter enters only when it holds this one somewhere.
        const size_t length = size_t(end - begin);
        // With letter "O": "O1234" enters on its first byte, ":100 (o-ring)" enters through the
        // lower-case o, and ":100" alone does not. For ":" both case forms are the same byte, so a
        // line must hold a colon to enter.
        if (begin[0] == upper || std::memchr(begin, upper, length) ||
            (lower != upper && std::memchr(begin, lower, length)))
            index.append({n + 1, QString::fromUtf8(begin, end - begin), QLatin1Char('-')});
    }
}

qsizetype LineStartOffset(QByteArrayView text, int line)
{
    LineWalker walker(text, 0);
    const char* begin;
    const char* end;
    for (int n = 0; walker.next(begin, end); ++n) {
        if (n == line)
            return begin - text.data();
    }
    // With fewer lines than asked, the text's end is returned, and a scan from there reaches only
    // one empty line and adds no entry.
    return text.size();
}

int CountLines(QByteArrayView text)
{
    LineWalker walker(text, 0);
    const char* begin;
    const char* end;
    int n = 0;
    // LineWalker yields at least one line, so an empty text counts 1 and "abc\n" counts 2, its
    // last line empty.
    while (walker.next(begin, end))
        ++n;
    return n;
}

namespace {

bool startsProgramAfterBlanks(const char* p, const char* end)
{
    // Blanks are skipped only within the line: a CR or LF stops the skip, so a blank line never
    // borrows the next line's start.
    while (p < end && *p != '\r' && *p != '\n' && static_cast<unsigned char>(*p) <= 0x20)
        ++p;
    return p < end && (*p == 'O' || *p == ':');
}

} // namespace

TextRange ProgramRangeAt(QByteArrayView text, qsizetype caretLineStart)
{
    const char* data = text.data();
    const char* end = data + text.size();
    // A caret offset outside the text is clamped into it.
    qsizetype first = std::clamp<qsizetype>(caretLineStart, 0, text.size());
    // Walk upward one line at a time until a line starts a program after its blanks, or the top is
    // reached.
    while (!startsProgramAfterBlanks(data + first, end)) {
        if (first == 0)
            break;
        // Step over the previous line's end, then back to its start.
        qsizetype p = first;
        // A CR LF ending is stepped over as one unit, and a lone LF or CR as one byte.
        if (data[p - 1] == '\n' && p >= 2 && data[p - 2] == '\r')
            p -= 2;
        else
            --p;
        while (p > 0 && data[p - 1] != '\n' && data[p - 1] != '\r')
            --p;
        first = p;
    }
    LineWalker walker(text, first);
    const char* begin;
    const char* lineEnd;
    // The first line is consumed so that the program's own O or : line does not end the range at
    // once.
    walker.next(begin, lineEnd); // the program's first line
    while (walker.next(begin, lineEnd)) {
        if (begin < end && (begin[0] == 'O' || begin[0] == ':'))
            return {first, begin - data};
    }
    // With no later program line, the range runs to the end of the text.
    return {first, text.size()};
}
