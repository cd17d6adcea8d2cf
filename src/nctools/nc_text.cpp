/*
 * Records where each line starts through LineWalker and hands back lines as views into the same
 * bytes without their ending, so the viewed text must outlive the NcText.
 */
#include "nctools/nc_text.h"

NcText::NcText(QByteArrayView text, QList<qsizetype> lineStarts)
    : m_text(text), m_starts(std::move(lineStarts))
{
}

NcText::NcText(QByteArrayView text) : m_text(text), m_starts(LineStarts(text)) {}

QByteArrayView NcText::line(int index) const
{
    if (index < 0 || index >= lineCount())
        return {};
    const qsizetype start = m_starts[index];
    qsizetype end = index + 1 < lineCount() ? m_starts[index + 1] : m_text.size();
    // LF is stripped first, then CR: a CR LF ending loses both bytes, and a lone CR loses one.
    if (end > start && m_text[end - 1] == '\n')
        --end;
    if (end > start && m_text[end - 1] == '\r')
        --end;
    return m_text.sliced(start, end - start);
}

QList<qsizetype> LineStarts(QByteArrayView text)
{
    QList<qsizetype> starts;
    LineWalker walker(text, 0);
    const char* begin;
    const char* end;
    while (walker.next(begin, end))
        starts.append(begin - text.data());
    return starts;
}
