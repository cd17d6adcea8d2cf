#pragma once

#include <QByteArrayView>
#include <QList>

#include <cstring>

// Where each line starts, lines ending where the editor ends them (CR LF, LF,
// or a CR on its own).
QList<qsizetype> LineStarts(QByteArrayView text);

// The lines of a text, as views (the editor's UTF-8 or a snapshot's CP932:
// the NC words that matter are ASCII in both). Lines end where the editor
// ends them.
class NcText
{
public:
    NcText() = default;
    NcText(QByteArrayView text, QList<qsizetype> lineStarts);
    explicit NcText(QByteArrayView text);

    int lineCount() const { return int(m_starts.size()); }
    // Line `index` (0-based) without its line end.
    QByteArrayView line(int index) const;

private:
    QByteArrayView m_text;
    QList<qsizetype> m_starts;
};

// Walks the lines of a UTF-8 text the way the editor counts them: CR LF,
// LF and a lone CR each end a line.
class LineWalker
{
public:
    LineWalker(QByteArrayView text, qsizetype offset)
        : m_p(text.data() + offset), m_end(text.data() + text.size())
    {
    }

    // The next line [begin, end); false after the last line.
    bool next(const char*& begin, const char*& end)
    {
        if (m_done)
            return false;
        begin = m_p;
        if (m_lf < m_p && m_lf != m_end) {
            auto* lf = static_cast<const char*>(std::memchr(m_p, '\n', size_t(m_end - m_p)));
            m_lf = lf ? lf : m_end;
        }
        auto* cr = static_cast<const char*>(std::memchr(m_p, '\r', size_t(m_lf - m_p)));
        if (cr) {
            end = cr;
            m_p = (cr + 1 < m_end && cr[1] == '\n') ? cr + 2 : cr + 1;
        } else if (m_lf != m_end) {
            end = m_lf;
            m_p = m_lf + 1;
        } else {
            end = m_end;
            m_done = true;
        }
        return true;
    }

private:
    const char* m_p;
    const char* m_end;
    const char* m_lf = nullptr; // next LF at or after m_p, or m_end
    bool m_done = false;
};
