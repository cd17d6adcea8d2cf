#include "transfer/reception_assembler.h"

#include <cstring>

namespace {

constexpr char kStartCharacters[] = "%OP:LNG$";
// Everything an NC program may hold outside the ASCII code, the double
// quote included.
constexpr char kAllowed[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ %()+-:/.#$&'*,;<=>?@[]!_^ |\\\"";
constexpr char kNumberCharacters[] = "0123456789.+-/*[]()=";

bool isOneOf(char c, const char* set)
{
    return c != 0 && std::strchr(set, c) != nullptr;
}

bool isBlankOrControl(char c)
{
    return uint8_t(c) <= 0x20 || c == 0x7F;
}

QByteArray trimmedStart(const QByteArray& line)
{
    qsizetype i = 0;
    while (i < line.size() && isBlankOrControl(line[i]))
        ++i;
    return line.mid(i);
}

QByteArray trimmed(const QByteArray& line)
{
    qsizetype end = line.size();
    while (end > 0 && isBlankOrControl(line[end - 1]))
        --end;
    return trimmedStart(line.left(end));
}

bool hasPercentOutsideParentheses(const QByteArray& line)
{
    bool inside = false;
    for (char c : line) {
        if (c == '(')
            inside = true;
        else if (c == ')')
            inside = false;
        else if (c == '%' && !inside)
            return true;
    }
    return false;
}

QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

ReceptionFormat ReceptionFormat::of(const ReceiveSettings& settings, bool osp)
{
    ReceptionFormat f;
    f.Code = settings.Code;
    f.Change = settings.Change;
    f.Word = settings.Word;
    f.EndCode = settings.EndCode;
    f.SEChar = settings.SE_Char;
    f.osp = osp;
    return f;
}

ReceptionAssembler::ReceptionAssembler(const ReceptionFormat& format)
    : m_format(format), m_mode(ReceiveConversionMode(format.Code))
{
}

ReceptionAssembler::Decoded ReceptionAssembler::decode(uint8_t byte)
{
    using namespace TapeCode;
    Decoded d;
    if (m_mode == ConversionMode::Plain) {
        // The port marks a byte with bad parity as 0xFF 0x00 <byte>; a 7-bit
        // line never carries 0xFF otherwise.
        if (m_parityMark == 2) {
            m_parityMark = byte == 0x00 ? 1 : 0;
            return d;
        }
        if (m_parityMark == 1) {
            m_parityMark = 0;
            d.parityBad = true;
        } else if (byte == 0xFF) {
            m_parityMark = 2;
            return d;
        }
        const char c = char(byte & 0x7F);
        if (c == '\n')
            d.kind = Kind::LineEnd;
        else if (c == '\r')
            d.kind = m_format.EndCode == 2 ? Kind::LineEnd : Kind::Ignored;
        else if (byte == DC4 || byte == CAN) {
            d.kind = Kind::Stop;
            d.c = char(byte);
        } else if (c == 0 || c == 0x7F || (uint8_t(c) < 0x20 && c != '\t'))
            d.kind = Kind::Ignored; // tape feed, rub-out, the other control characters
        else {
            d.kind = Kind::Text;
            d.c = c;
        }
        return d;
    }

    // ISO and EIA: tape feed (NUL) and rub-out (all holes) mean nothing; the
    // control characters come as they are (DC3 in ISO with its parity bit).
    if (byte == NUL || byte == 0x7F || byte == 0xFF)
        return d;
    if (byte == DC4 || byte == CAN)
        return {Kind::Stop, char(byte)};
    if (byte == DC1 || byte == DC2 || byte == ENQ || byte == DC3_0x93)
        return d;
    if (byte == DC3 && m_mode == ConversionMode::Iso)
        return d; // a DC3 without its parity bit; in EIA 0x13 is the digit 3
    if (m_mode == ConversionMode::Undetermined)
        m_mode = hasOddParity(byte) ? ConversionMode::Eia : ConversionMode::Iso;
    if (m_mode == ConversionMode::Iso) {
        d.parityBad = hasOddParity(byte);
        const char c = char(byte & 0x7F);
        if (c == '\n')
            d.kind = Kind::LineEnd;
        else if (c == '\r')
            d.kind = m_format.EndCode == 2 ? Kind::LineEnd : Kind::Ignored;
        else if (uint8_t(c) < 0x20 || c == 0x7F)
            d.kind = Kind::Ignored;
        else {
            d.kind = Kind::Text;
            d.c = c;
        }
        return d;
    }
    d.parityBad = !hasOddParity(byte);
    const char c = char(EiaChar(byte));
    // A byte outside the EIA table reads as character 0, which no program holds.
    d.kind = c == '\n' ? Kind::LineEnd : Kind::Text;
    d.c = c == '\n' ? 0 : c;
    return d;
}

qsizetype ReceptionAssembler::feed(QByteArrayView bytes, ReceptionOutput& out)
{
    qsizetype used = 0;
    while (used < bytes.size() && m_phase != Phase::Ended) {
        const uint8_t byte = uint8_t(bytes[used++]);
        const Decoded d = decode(byte);
        m_badByte = byte;
        if (m_phase == Phase::WaitingForStart) {
            waitForStart(d, out);
            // Parity counts from the start character on; noise before it is
            // no error of the program.
            if (d.parityBad && m_phase != Phase::WaitingForStart)
                m_parityLines.append(storedLineNumber());
        } else {
            // The line the byte belongs to, before a line end stores it.
            const qint64 line = storedLineNumber();
            receive(d, out);
            if (d.parityBad)
                m_parityLines.append(line);
            if (d.kind == Kind::Ignored && m_mode == ConversionMode::Iso &&
                m_phase == Phase::Receiving)
                noteDropped(byte, out);
        }
    }
    return used;
}

void ReceptionAssembler::waitForStart(const Decoded& d, ReceptionOutput& out)
{
    const bool lineEnd = d.kind == Kind::LineEnd;
    if (!lineEnd && !(d.kind == Kind::Text && isOneOf(d.c, kStartCharacters))) {
        // Not the start: with detection the next byte is looked at afresh,
        // whatever this one was (a noise byte must not decide the code of
        // the tape that follows it).
        if (m_format.Code == 0)
            m_mode = ConversionMode::Undetermined;
        return;
    }
    if (m_format.Code == 0) {
        const bool iso = m_mode == ConversionMode::Iso;
        out.detected = iso ? QStringLiteral("ISO") : QStringLiteral("EIA");
        out.log.append(iso ? S("  自動判別でISOｺｰﾄﾞを検出\n") : S("  自動判別でEIAｺｰﾄﾞを検出\n"));
    }
    out.log.append(lineEnd ? S("  開始文字(LF/CR)を受信 開始文字\n")
                           : S("  開始文字(%OP:LNG$)を受信 開始文字") + QLatin1Char(d.c) +
                                 QLatin1Char('\n'));
    out.log.append(S("  ﾃﾞｰﾀ受信開始\n"));
    out.started = true;
    out.startedOnPercent = d.c == '%';
    m_phase = Phase::Receiving;
    m_afterLetter = true;
    m_insideParentheses = false;
    m_line = lineEnd ? QByteArray() : QByteArray(1, d.c);
    m_percentInLine = d.c == '%';
    if (m_format.SEChar == 0 || m_format.SEChar == 2) {
        store("%", out);
        ++m_linesAdded;
        out.log.append(S("  受信ﾃﾞｰﾀの先頭に％を付加\n"));
    }
    m_ospFileName.clear();
    m_dataStarted = false;
}

void ReceptionAssembler::receive(const Decoded& d, ReceptionOutput& out)
{
    switch (d.kind) {
    case Kind::Ignored:
        return;
    case Kind::Stop:
        if (!trimmed(m_line).isEmpty()) {
            // The punch was cut inside a block (CAN, or a DC4 before the
            // block's end): what came is kept, but this is no complete
            // program.
            const qint64 line = storedLineNumber();
            storeLine(m_line, out);
            out.log.append(
                d.c == char(TapeCode::CAN)
                    ? S("  NC機よりﾌﾞﾛｯｸの途中で中止(CAN)を受信した為中断 %1行目\n").arg(line)
                    : S("  NC機よりﾌﾞﾛｯｸの途中で終了(DC4)を受信した為中断 %1行目\n").arg(line));
            endData(End::Cancelled, out);
            return;
        }
        out.log.append(S("  NC機より完了（中止）信号を受信した為終了\n"));
        endData(End::StopSignal, out);
        return;
    case Kind::LineEnd:
        completeLine(out);
        return;
    case Kind::Text:
        break;
    }
    // The "%" of an OSP header ("$NAME%") belongs to the header.
    const bool inOspHeader =
        m_format.osp && m_ospFileName.isEmpty() && trimmedStart(m_line).startsWith('$');
    if (d.c == '%' && !m_insideParentheses && m_dataStarted && !inOspHeader) {
        // The final "%" ends the data as it arrives; what came before it on
        // its line is a line of the program.
        if (!trimmed(m_line).isEmpty())
            storeLine(m_line, out);
        out.log.append(S("  NC機より完了（％）を受信した為終了\n"));
        endData(End::Percent, out);
        return;
    }
    addCharacter(d.c, out);
}

void ReceptionAssembler::addCharacter(char c, ReceptionOutput& out)
{
    if (m_format.Code != 1 && !isOneOf(c, kAllowed)) {
        out.log.append(S("  NC機より受信できない文字(0x%1)を受信した為中断 %2行目\n")
                           .arg(m_badByte, 2, 16, QLatin1Char('0'))
                           .arg(storedLineNumber()));
        endData(End::BadCharacter, out);
        return;
    }
    if (m_line.size() >= m_format.maxLine) {
        // The piece that came is kept; the tape is not taken for complete.
        const qint64 line = storedLineNumber();
        store(m_line, out);
        m_line.clear();
        out.log.append(S("  1行が%1ﾊﾞｲﾄを超えた為中断 %2行目\n").arg(m_format.maxLine).arg(line));
        endData(End::LineTooLong, out);
        return;
    }
    if (c == '(')
        m_insideParentheses = true;
    if (isOneOf(c, kNumberCharacters)) {
        m_line.append(c);
        m_afterLetter = false;
    } else if (m_format.Word == 1) {
        if (c != ' ' || m_insideParentheses)
            m_line.append(c);
    } else if (m_format.Word == 0 && !m_afterLetter && !m_insideParentheses) {
        // "G01X10.Y5" becomes "G01 X10. Y5".
        if (c != ' ') {
            m_line.append(' ');
            m_line.append(c);
            m_afterLetter = true;
        }
    } else {
        m_line.append(c);
    }
    if (c == ')' && m_insideParentheses)
        m_insideParentheses = false;
    if (c == '%' && !m_insideParentheses)
        m_percentInLine = true;
}

void ReceptionAssembler::completeLine(ReceptionOutput& out)
{
    QByteArray line = m_line;
    auto nextLine = [this] {
        m_line.clear();
        m_percentInLine = false;
    };
    // 1. The leading "%" line.
    if (m_percentInLine && !m_dataStarted) {
        if (m_format.osp) {
            if (!m_ospFileName.isEmpty()) {
                nextLine();
                return;
            }
        } else {
            m_dataStarted = true;
            if (line.size() < 4) {
                nextLine();
                return;
            }
            line.remove(line.indexOf('%'), 1);
        }
    }
    // Blank lines before the data (tape feed with line ends) are not data.
    if (!m_dataStarted && trimmed(line).isEmpty()) {
        nextLine();
        return;
    }
    // 2. The OSP header names the file.
    if (m_format.osp && line.startsWith('$') && m_ospFileName.isEmpty()) {
        QByteArray name = line.mid(1);
        const qsizetype percent = name.indexOf('%');
        if (percent >= 0)
            name.remove(percent, 1);
        name.replace(" ", "");
        m_ospFileName = QString::fromLatin1(name);
        m_dataStarted = true;
        nextLine();
        out.ospFileName = m_ospFileName;
        out.log.append(S("  NC機よりﾌｧｲﾙ名受信 ﾌｧｲﾙ名は") + m_ospFileName + QLatin1Char('\n'));
        out.programLabel = S("NC機よりﾌｧｲﾙ名受信 ﾌｧｲﾙ名 => ") + m_ospFileName;
        return;
    }
    if (!storeLine(line, out)) {
        m_line = trimmed(line); // a lone "O" or ":" goes on after the line end
        return;
    }
    // 8.
    m_afterLetter = true;
    m_insideParentheses = false;
    nextLine();
    if (m_dataStarted && hasPercentOutsideParentheses(line)) {
        out.log.append(S("  NC機より完了（％）を受信した為終了\n"));
        endData(End::Percent, out);
        return;
    }
    m_dataStarted = true;
}

bool ReceptionAssembler::storeLine(QByteArray line, ReceptionOutput& out)
{
    // 3. The program-number letter.
    line = trimmedStart(line);
    if (!line.isEmpty() && (line[0] == ':' || line[0] == 'O' || line[0] == 'L')) {
        if (line[0] != 'L' && m_format.Change == 1)
            line[0] = 'O';
        else if (line[0] != 'L' && m_format.Change == 2)
            line[0] = ':';
        out.programLabel = S("受信中のﾌﾟﾛｸﾞﾗﾑ番号 => ") + QString::fromLatin1(line);
    }
    // 4.
    line = trimmed(line);
    // 5. Further header lines of an OSP control are not data.
    if (m_format.osp && line.startsWith('$'))
        return true;
    // 6. A program number split by a line end continues on the next line.
    if (line == "O" || line == ":")
        return false;
    // 7. The control's own marker lines are not program text.
    if (line.contains("O&FW") || line.contains(":&FW") || line.contains("&HE:"))
        return true;
    store(line, out);
    return true;
}

void ReceptionAssembler::store(const QByteArray& line, ReceptionOutput& out)
{
    out.lines.append(line);
    ++m_linesStored;
    if (!line.isEmpty() && line != "%")
        ++m_programLines;
}

void ReceptionAssembler::beginAfterPercent(ConversionMode mode, ReceptionOutput& out)
{
    if (m_format.Code == 0)
        m_mode = mode;
    waitForStart({Kind::Text, '%', false}, out);
    completeLine(out);
}

void ReceptionAssembler::noteDropped(uint8_t byte, ReceptionOutput& out)
{
    const uint8_t c = byte & 0x7F;
    for (Dropped& dropped : m_dropped) {
        if (dropped.byte != c)
            continue;
        // The first one with its line; how many in all when the data end.
        if (dropped.count++ == 0)
            out.log.append(S("  受信ﾃﾞｰﾀ中の%1(0x%2)を削除 %3行目\n")
                               .arg(QLatin1String(dropped.name))
                               .arg(int(c), 2, 16, QLatin1Char('0'))
                               .arg(storedLineNumber()));
        return;
    }
}

void ReceptionAssembler::tellDropped(ReceptionOutput& out)
{
    for (const Dropped& dropped : m_dropped) {
        if (dropped.count > 1)
            out.log.append(S("  受信ﾃﾞｰﾀ中の%1(0x%2)を削除 計%3文字\n")
                               .arg(QLatin1String(dropped.name))
                               .arg(int(dropped.byte), 2, 16, QLatin1Char('0'))
                               .arg(dropped.count));
    }
}

void ReceptionAssembler::endData(End how, ReceptionOutput& out)
{
    m_phase = Phase::Ended;
    m_end = how;
    tellDropped(out);
    // Only a complete program gets its closing "%".
    if (complete() && (m_format.SEChar == 1 || m_format.SEChar == 2)) {
        store("%", out);
        ++m_linesAdded;
        out.log.append(S("  受信ﾃﾞｰﾀの最後部に％を追加\n"));
    }
}

void ReceptionAssembler::finish(bool keepLineInProgress, ReceptionOutput& out, End how)
{
    if (m_phase == Phase::Ended)
        return;
    if (m_phase == Phase::WaitingForStart) {
        m_phase = Phase::Ended;
        m_end = how;
        return;
    }
    if (!keepLineInProgress || how != End::Finished) {
        // A stop keeps the lines received; no closing "%" is made up for a
        // tape that did not end.
        if (keepLineInProgress && !trimmed(m_line).isEmpty())
            storeLine(m_line, out);
        tellDropped(out);
        m_phase = Phase::Ended;
        m_end = how;
        return;
    }
    if (!trimmed(m_line).isEmpty())
        storeLine(m_line, out);
    endData(End::Finished, out);
}
