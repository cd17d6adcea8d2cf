/*
 * Small typing and display rules of the editor: ASCII-only upper-casing, the character column 1
 * may take, panel and date texts, caret size and dialog key filters. Only two pieces keep state.
 * FilterTypedChar writes the caller's program letter. WordCompletion keeps the range of matching
 * words from one F1 press to the next until end() is called.
 */
#include "editor/editing_rules.h"

#include "platform/cp932.h"

QChar NcUpperCase(QChar c)
{
    return c >= QLatin1Char('a') && c <= QLatin1Char('z') ? QChar(c.unicode() - 0x20) : c;
}

QString NcUpperCase(const QString& text)
{
    QString upper = text;
    for (QChar& c : upper)
        c = NcUpperCase(c);
    return upper;
}

QChar FilterTypedChar(QChar typed, int caretColumn, QString& programLetter)
{
    QChar c = NcUpperCase(typed);
    // The first O or : typed in column 1 sets the letter, and later ones there are swapped for it,
    // so ':' typed after 'O' was set gives 'O'.
    if ((c == QLatin1Char('O') || c == QLatin1Char(':')) && caretColumn == 1) {
        if (programLetter.isEmpty())
            programLetter = QString(c);
        else if (c != programLetter.at(0))
            c = programLetter.at(0);
    }
    return c;
}

bool TypedCharStopsRebuild(QChar typed)
{
    return typed != QChar(8) && typed != QChar(22);
}

QString CharacterCodeText(const QString& character)
{
    if (character.isEmpty())
        return QString();
    const QByteArray bytes = Cp932::encode(character);
    if (bytes.isEmpty())
        return QString();
    // Only the first two bytes are shown, and a single byte is padded to four digits, so 'A'
    // (0x41) gives (0041). Text the encoder gives no bytes for shows nothing.
    QString hex = QString::fromLatin1(bytes.left(2).toHex().toUpper());
    if (bytes.size() == 1)
        hex.prepend(QStringLiteral("00"));
    return QLatin1Char('(') + hex + QLatin1Char(')');
}

QString CaretPanelText(int line, int column)
{
    return QString::number(line) + QStringLiteral(" , ") + QString::number(column);
}

CaretShape CaretShapeFor(bool insertMode, int fontHeightPixels)
{
    // A negative font height is taken by its size. Overwrite mode gets a block half as wide as it
    // is tall, so -16 gives 8 by 16.
    const int h = fontHeightPixels < 0 ? -fontHeightPixels : fontHeightPixels;
    return insertMode ? CaretShape{0, h} : CaretShape{h / 2, h};
}

QString DateTimeCommentText(const QDateTime& when)
{
    return QStringLiteral("( ") + when.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) +
           QStringLiteral(" )");
}

QString DateCommentText(const QDateTime& when)
{
    return QStringLiteral("( ") + when.toString(QStringLiteral("yyyy/MM/dd")) +
           QStringLiteral(" )");
}

bool KeyInSet(QChar key, const QString& allowed)
{
    return allowed.contains(key);
}

bool KeyNotInSet(QChar key, const QString& forbidden)
{
    return !forbidden.contains(key);
}

namespace {

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

} // namespace

WordCompletion::Step WordCompletion::press(const QString& textBeforeCaret)
{
    if (!m_active) {
        m_active = true;
        m_prefix.clear();
        // Only ASCII letters count, so a digit before the caret ends the word: after "G0" the word
        // is empty and the press beeps.
        qsizetype start = textBeforeCaret.size();
        while (start > 0 && isAsciiLetter(textBeforeCaret.at(start - 1)))
            --start;
        const QString word = textBeforeCaret.mid(start);
        // The whole word first, then ever shorter endings of it.
        for (qsizetype p = 0; p < word.size(); ++p) {
            m_prefix = word.mid(p).toUpper();
            // Only the run of consecutive words from the first match is kept. With SPINDLE, SPEED,
            // STOP and "sp", the prefix is SP, the range is the first two words, and "INDLE" is
            // offered, then "EED".
            for (int i = 0; i < m_words.size(); ++i) {
                if (!m_words.at(i).startsWith(m_prefix))
                    continue;
                m_first = m_index = i;
                m_end = i + 1;
                while (m_end < m_words.size() && m_words.at(m_end).startsWith(m_prefix))
                    ++m_end;
                return {Step::Offer, m_words.at(i).mid(m_prefix.size())};
            }
        }
        m_index = -2;
        return {Step::Beep, {}};
    }
    if (m_index == -2)
        return {Step::Beep, {}};
    ++m_index;
    // Past the range the offer is withdrawn, and the index is put one before the range so the next
    // press offers its first word again.
    if (m_index == m_end) {
        m_index = m_first - 1;
        return {Step::Withdraw, {}};
    }
    return {Step::Offer, m_words.at(m_index).mid(m_prefix.size())};
}
