/*
 * Compiles a wildcard mask into tokens once and then matches whole paths against them without
 * regard to case. parse turns each character into a literal, an any-one, a star or a bracket set,
 * folding every literal and set bound. matches folds each path character the same way and walks
 * the tokens, using tokenMatches for all but stars and backing up to the latest star on a
 * mismatch.
 */
#include "filesearch/file_mask.h"

#include <QChar>

namespace {

// Case folding of a single UTF-16 unit; parse and matches both go through it, so "A" in a mask and
// "a" in a path compare equal.
char16_t fold(char16_t c)
{
    return QChar(c).toCaseFolded().unicode();
}

} // namespace

std::optional<FileMask> FileMask::parse(const QString& mask)
{
    FileMask result;
    result.m_text = mask;
    const qsizetype n = mask.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = mask.at(i).unicode();
        Token token;
        if (c == u'*') {
            // Runs of stars are one star: the matcher needs no more.
            if (!result.m_tokens.isEmpty() && result.m_tokens.last().kind == Token::Kind::AnyRun)
                continue;
            token.kind = Token::Kind::AnyRun;
        } else if (c == u'?') {
            token.kind = Token::Kind::AnyOne;
        } else if (c == u'[') {
            // Example: "[!A-C]" sets negated, stores the folded range a..c and leaves j on the
            // "]"; "[]" stops at once with no ranges and is refused below.
            token.kind = Token::Kind::Set;
            qsizetype j = i + 1;
            if (j < n && mask.at(j) == u'!') {
                token.negated = true;
                ++j;
            }
            bool closed = false;
            while (j < n) {
                const char16_t first = mask.at(j).unicode();
                if (first == u']') {
                    closed = true;
                    break;
                }
                if (j + 1 < n && mask.at(j + 1) == u'-') {
                    if (j + 2 >= n || mask.at(j + 2) == u']')
                        return std::nullopt; // "[a-]": a range without its end
                    const char16_t last = mask.at(j + 2).unicode();
                    // Bounds are folded one by one, so "[A-Z]" becomes a..z; a reversed range such
                    // as z-a is kept and matches nothing.
                    token.ranges.append({fold(first), fold(last)});
                    j += 3;
                } else {
                    token.ranges.append({fold(first), fold(first)});
                    ++j;
                }
            }
            if (!closed || token.ranges.isEmpty())
                return std::nullopt;
            // The outer loop's ++i then steps past the "]".
            i = j;
        } else {
            token.c = fold(c);
        }
        result.m_tokens.append(token);
    }
    return result;
}

bool FileMask::tokenMatches(const Token& token, char16_t c) const
{
    switch (token.kind) {
    case Token::Kind::Literal:
        return token.c == c;
    case Token::Kind::AnyOne:
        return true;
    case Token::Kind::Set: {
        bool in = false;
        for (const auto& [low, high] : token.ranges) {
            if (c >= low && c <= high) {
                in = true;
                break;
            }
        }
        // A character inside any range counts as in, and negation flips that.
        return in != token.negated;
    }
    case Token::Kind::AnyRun:
        // Stars are consumed by matches itself and never reach here.
        break;
    }
    return false;
}

bool FileMask::matches(QStringView path) const
{
    // The usual wildcard walk: on a mismatch, let the last "*" take one
    // more character and try again from there.
    const qsizetype n = path.size();
    const qsizetype t = m_tokens.size();
    qsizetype p = 0, k = 0;
    qsizetype starToken = -1, starPath = 0;
    // Example: "*b" on "abb". The star is noted at path 0 and "a" fails, so the star takes it and
    // the walk retries at 1. "b" matches, but the third character finds no token left, so the star
    // grows to 2, "b" matches again, and every token is used.
    while (p < n) {
        if (k < t && m_tokens.at(k).kind == Token::Kind::AnyRun) {
            starToken = k++;
            starPath = p;
            continue;
        }
        if (k < t && tokenMatches(m_tokens.at(k), fold(path.at(p).unicode()))) {
            ++k;
            ++p;
            continue;
        }
        if (starToken < 0)
            return false;
        k = starToken + 1;
        p = ++starPath;
    }
    // Trailing stars match the empty rest, so an empty path matches only an empty mask or one made
    // of stars.
    while (k < t && m_tokens.at(k).kind == Token::Kind::AnyRun)
        ++k;
    return k == t;
}

QStringList SplitMaskText(const QString& text)
{
    return text.split(QLatin1Char(';'), Qt::KeepEmptyParts);
}
