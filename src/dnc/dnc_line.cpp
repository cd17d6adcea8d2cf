/*
 * Reads one NC block for DNC sending. CodeOf strips the comments, and tokensOf splits the rest
 * into address words, keywords and expressions. From those tokens ClassifyDncLine decides whether
 * the line calls a program (M98, M198, G65), jumps (GOTO) or returns (M99), or whether it must be
 * refused because only the control could decide it. ReadJumpWords reads the same tokens for the
 * editor's jump. PlainDigits normalises every program and sequence number, so numbers compare as
 * text without leading zeros.
 */
#include "dnc/dnc_line.h"

#include <algorithm>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLetter(char c)
{
    return c >= 'A' && c <= 'Z';
}

// One word of a block: an address letter and its value ("P1234", "G01"),
// a keyword ("GOTO", "IF"), a "%" or a bracketed expression.
struct Token
{
    QByteArray name;  // "P", "GOTO", "%", "["
    QByteArray value; // "1234", "#5", "[#1+2]"
    QByteArray text;  // as written, blanks removed
};

// Letters that run together form the name and the value follows it, so "GOTO20" gives GOTO/20 and
// "G01X5" gives G/01 and X/5. Only uppercase letters start a word; any other character becomes a
// one-character token.
QList<Token> tokensOf(const QByteArray& code)
{
    QList<Token> tokens;
    qsizetype i = 0;
    const qsizetype n = code.size();
    auto skipBlanks = [&] {
        while (i < n && (code[i] == ' ' || code[i] == '\t'))
            ++i;
    };
    // Blanks are skipped inside a value, so "P 12 34" reads as "1234". A value ends at the first
    // character that is not a digit, sign, point, "#" or bracket.
    auto readValue = [&](Token& t) {
        for (;;) {
            skipBlanks();
            if (i >= n)
                return;
            const char c = code[i];
            if (isDigit(c) || c == '.' || c == '+' || c == '-' || c == '#') {
                t.value += c;
                ++i;
            } else if (c == '[') {
                // A bracketed expression belongs to the word it follows.
                int depth = 0;
                // depth counts nesting, so "[#1+[#2]]" is taken whole. An unclosed bracket takes
                // the rest of the line.
                do {
                    if (code[i] == '[')
                        ++depth;
                    else if (code[i] == ']')
                        --depth;
                    if (code[i] != ' ' && code[i] != '\t')
                        t.value += code[i];
                    ++i;
                } while (i < n && depth > 0);
            } else {
                return;
            }
        }
    };
    while (true) {
        skipBlanks();
        if (i >= n)
            break;
        Token t;
        const char c = code[i];
        if (isLetter(c)) {
            const qsizetype start = i;
            while (i < n && isLetter(code[i]))
                ++i;
            t.name = code.mid(start, i - start);
            readValue(t);
        } else if (c == '%') {
            t.name = "%";
            ++i;
        } else {
            // A variable, an expression, "=": part of no address word.
            t.name = QByteArray(1, c);
            ++i;
            readValue(t);
        }
        t.text = t.name + t.value;
        tokens.append(t);
    }
    return tokens;
}

// The value as a plain whole number (a longer one counts as the largest);
// -1 otherwise.
qint64 plainNumber(const QByteArray& value)
{
    const QByteArray digits = PlainDigits(value);
    if (digits.isEmpty())
        return -1;
    return digits.size() > 18 ? Q_INT64_C(999999999999999999) : digits.toLongLong();
}

bool isWord(const Token& t, const char* letter, qint64 number)
{
    return t.name == letter && plainNumber(t.value) == number;
}

} // namespace

// Every character must be a digit, otherwise the result is empty, as for "12.5" or "#1". Leading
// zeros go, but the last digit stays, so "000" gives "0".
QByteArray PlainDigits(QByteArrayView value)
{
    if (value.isEmpty())
        return {};
    for (char c : value)
        if (!isDigit(c))
            return {};
    qsizetype first = 0;
    while (first + 1 < value.size() && value[first] == '0')
        ++first;
    return value.sliced(first).toByteArray();
}

// A parenthesised comment is dropped up to its ")", and an unclosed one runs to the end of the
// line. With semicolonComments a ";" or "'" outside parentheses ends the code.
QByteArray CodeOf(QByteArrayView line, bool semicolonComments)
{
    QByteArray code;
    code.reserve(line.size());
    bool inside = false;
    for (char c : line) {
        if (inside) {
            if (c == ')')
                inside = false;
            continue;
        }
        if (c == '(') {
            inside = true;
            continue;
        }
        if (semicolonComments && (c == ';' || c == '\''))
            break;
        code += c;
    }
    return code;
}

// Example: "O0123 (MAIN)" gives "123" and ":12;x" gives "12"; a line that starts with neither "O"
// nor ":" gives an empty number.
QByteArray ProgramNumberOf(QByteArrayView programLine)
{
    QByteArray rest = programLine.toByteArray().trimmed();
    if (rest.isEmpty() || (rest[0] != 'O' && rest[0] != ':'))
        return {};
    rest.remove(0, 1);
    const qsizetype paren = rest.indexOf('(');
    if (paren >= 0)
        rest.truncate(paren);
    else if (const qsizetype semicolon = rest.indexOf(';'); semicolon >= 0)
        rest.truncate(semicolon);
    return PlainDigits(rest.trimmed());
}

DncLineMeaning ClassifyDncLine(QByteArrayView line, bool semicolonComments)
{
    using Kind = DncLineMeaning::Kind;
    using Refusal = DncLineMeaning::Refusal;
    DncLineMeaning m;
    const QByteArray code = CodeOf(line, semicolonComments);
    const QList<Token> tokens = tokensOf(code);

    // Each index records only the first token of its kind, and -1 means there is none.
    int call = -1, pWord = -1, lWord = -1, gotoWord = -1;
    bool condition = false, m99 = false, blockSkip = false;
    for (int i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.name == "/")
            blockSkip = true; // "/" or "/2": a division sits inside brackets
        if (call < 0 && (isWord(t, "M", 98) || isWord(t, "M", 198) || isWord(t, "G", 65)))
            call = i;
        else if (t.name == "P" && pWord < 0)
            pWord = i;
        else if (t.name == "L" && lWord < 0)
            lWord = i;
        else if (t.name == "GOTO" && gotoWord < 0)
            gotoWord = i;
        else if (t.name == "IF" || t.name == "WHILE" || t.name == "[" || t.name == "#" ||
                 t.value.contains('#') || t.value.contains('['))
            condition = true; // only the control can evaluate these
        if (isWord(t, "M", 99))
            m99 = true;
        if ((isWord(t, "M", 2) || isWord(t, "M", 30)) && !m.programEnd) {
            m.programEnd = true;
            m.endWord = t.text;
        }
        if (t.name == "%")
            m.percent = true;
    }

    // A line the run carries out instead of sending: with optional block
    // skip only the control knows whether it runs at all.
    const auto skipped = [&m, blockSkip] {
        if (!blockSkip)
            return false;
        m.kind = Kind::Refused;
        m.refusal = Refusal::BlockSkip;
        return true;
    };
    if (call >= 0) {
        m.kind = m.lineKind = Kind::Call;
        const Token& word = tokens[call];
        // callWord is rebuilt from the number, so "M098" reads as "M98".
        m.callWord = word.name + QByteArray::number(plainNumber(word.value));
        m.number = pWord >= 0 ? PlainDigits(tokens[pWord].value) : QByteArray();
        if (skipped())
            return m;
        if (m99) {
            m.kind = Kind::Refused;
            m.refusal = Refusal::ReturnToSequence;
            return m;
        }
        if (m.number.isEmpty()) {
            m.kind = Kind::Refused;
            m.refusal = Refusal::MacroVariable;
            return m;
        }
        if (lWord >= 0) {
            const qint64 count = plainNumber(tokens[lWord].value);
            if (count < 0) {
                m.kind = Kind::Refused;
                m.refusal = Refusal::RepeatWithoutCount;
                return m;
            }
            m.repeatWritten = count;
            // Example: L0 keeps repeatWritten 0 but repeats once; L123456789 repeats 99999999
            // times.
            m.repeat = int(std::clamp<qint64>(count, 1, 99999999));
        }
        // The block's other words go to the control on their own: those
        // before the call word; after G65 every other word is an argument.
        for (int i = 0; i < tokens.size(); ++i) {
            if (i == call || i == pWord || i == lWord || tokens[i].name == "N" ||
                tokens[i].name == "%")
                continue;
            if (m.callWord == "G65" && i > call) {
                m.kind = Kind::Refused;
                m.refusal = Refusal::MacroArguments;
                return m;
            }
            m.remainder += tokens[i].text;
        }
        return m;
    }
    if (gotoWord >= 0) {
        m.kind = m.lineKind = Kind::Jump;
        m.number = PlainDigits(tokens[gotoWord].value);
        if (skipped())
            return m;
        if (condition) {
            m.kind = Kind::Refused;
            m.refusal = Refusal::ConditionalJump;
            return m;
        }
        if (m.number.isEmpty()) {
            m.kind = Kind::Refused;
            m.refusal = Refusal::MacroVariable;
        }
        return m;
    }
    // Plain M99 is a return. M99 with a P word is refused, because the sequence it names cannot be
    // followed here.
    if (m99) {
        m.kind = m.lineKind = Kind::Return;
        if (pWord >= 0)
            m.number = PlainDigits(tokens[pWord].value);
        if (skipped())
            return m;
        if (pWord >= 0) {
            m.kind = Kind::Refused;
            m.refusal = Refusal::ReturnToSequence;
            return m;
        }
        return m;
    }
    // Whether "/M30" ends the program is the control's switch: ending the
    // data there loses every block after it when the control skips it.
    if (m.programEnd)
        skipped();
    return m;
}

// Unlike ClassifyDncLine, this needs no call word: the first P and the first GOTO count on any
// line, and M99 is flagged wherever it stands.
JumpWords ReadJumpWords(QByteArrayView line, bool semicolonComments)
{
    JumpWords words;
    for (const Token& t : tokensOf(CodeOf(line, semicolonComments))) {
        if (t.name == "P" && !words.hasP) {
            words.hasP = true;
            words.pNumber = PlainDigits(t.value);
        } else if (t.name == "GOTO" && !words.hasGoto) {
            words.hasGoto = true;
            words.gotoNumber = PlainDigits(t.value);
        }
        if (isWord(t, "M", 99))
            words.m99 = true;
    }
    return words;
}
