/*
 * Turns one data line into the bytes a send puts out. It first blanks out the string not to send,
 * then makes a single left-to-right pass over the line. Three flags carry state through that pass:
 * inside parentheses, inside a leading sequence number, and inside a feed word.
 */
#include "transfer/send_filter.h"

namespace {
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
} // namespace

FilteredLine FilterSendLine(const QByteArray& line, const SendFilterSettings& settings)
{
    QByteArray w = line;
    // Each occurrence becomes as many blanks as it is long, capped at 29, so a longer string
    // shortens the line.
    if (!settings.SendMsg.isEmpty() && w.contains(settings.SendMsg))
        w.replace(settings.SendMsg, QByteArray(qMin<qsizetype>(settings.SendMsg.size(), 29), ' '));

    FilteredLine result;
    result.bytes.reserve(w.size());
    // Without any "(" a stray ")" never touches the inside flag, which then stays false for the
    // whole line.
    const bool hasParenthesis = w.contains('(');
    bool inside = false;
    bool sequence = false;
    bool feedWord = false;
    for (qsizetype j = 0; j < w.size(); ++j) {
        const char c = w[j];
        if (hasParenthesis) {
            if (c == '(')
                inside = true;
            else if (c == ')')
                inside = false;
        }
        if (!inside) {
            if ((c == '\'' || c == ';') && settings.commentsEndLine)
                break;
            if (c == '%') {
                // Only a line that is just "%" after the blanking is skipped whole. A "%" within a
                // longer line is dropped and the rest is sent.
                if (w.size() == 1) {
                    result.skipLine = true;
                    result.bytes.clear();
                    return result;
                }
                continue;
            }
        }
        if (c == '\t')
            continue;
        if (settings.dropSequenceNumbers) {
            // Only an N at the very start of the line counts as a sequence number. It and the
            // digits after it are dropped, so N0010G01 goes out as G01.
            if (c == 'N' && j == 0) {
                sequence = true;
                continue;
            }
            if (sequence && isDigit(c))
                continue;
            sequence = false;
        }
        if (settings.dropFeedPoint) {
            if (feedWord && !inside && !isDigit(c)) {
                // Only the decimal point that ends the feed word is dropped
                // (F100. goes out as F100, F1.5 stays); any other character
                // ends the word and is sent, so X10. after F100 keeps its point.
                if (c == '.') {
                    const bool digitFollows = j + 1 < w.size() && isDigit(w[j + 1]);
                    if (!digitFollows) {
                        feedWord = false;
                        continue;
                    }
                } else {
                    feedWord = false;
                }
            }
            // An F inside parentheses never starts a feed word, and the F itself is always sent.
            if (c == 'F' && !inside)
                feedWord = true;
        }
        result.bytes += c;
    }
    return result;
}
