/*
 * Copies the text once and records the byte offset where each line starts; line() cuts the bytes
 * between two starts, drops the line break and decodes the rest as UTF-8.
 */
#include "print/print_text.h"

#include <algorithm>

PrintText::PrintText(QByteArray text, qsizetype from, qsizetype length) : m_text(std::move(text))
{
    // A negative length means "to the end". Otherwise the end is cut to the text's size: with size
    // 10, from 4 and length 100, the end is 10.
    from = std::clamp<qsizetype>(from, 0, m_text.size());
    const qsizetype end =
        length < 0 ? m_text.size() : std::min<qsizetype>(m_text.size(), from + length);
    m_end = end;
    const char* data = m_text.constData();
    qsizetype start = from;
    // For "a\r\nb\n" the starts are 0 and 3. The break at the very end moves start to end, and the
    // loop stops there without beginning a new line.
    while (start < end) {
        qsizetype at = start;
        while (at < end && data[at] != '\n' && data[at] != '\r')
            ++at;
        m_starts.append(start);
        start = at + 1;
        // CR followed by LF counts as one break only when the LF still lies inside the part.
        if (at + 1 < end && data[at] == '\r' && data[at + 1] == '\n')
            ++start;
    }
}

QString PrintText::line(int index) const
{
    const char* data = m_text.constData();
    const qsizetype start = m_starts.at(index);
    // The last line ends at m_end, and a last line without a break keeps all of its bytes. LF is
    // stripped first and CR after it, which removes CR LF, a lone LF or a lone CR.
    qsizetype end = index + 1 < m_starts.size() ? m_starts.at(index + 1) : m_end;
    if (end > start && data[end - 1] == '\n')
        --end;
    if (end > start && data[end - 1] == '\r')
        --end;
    return QString::fromUtf8(data + start, end - start);
}
