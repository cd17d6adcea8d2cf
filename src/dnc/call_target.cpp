#include "dnc/call_target.h"

#include "nctools/program_index.h"

#include <algorithm>

namespace {

QByteArrayView trimmedStart(QByteArrayView line)
{
    qsizetype i = 0;
    while (i < line.size() && uint8_t(line[i]) <= 0x20)
        ++i;
    return line.sliced(i);
}

bool beginsProgram(QByteArrayView line)
{
    const QByteArrayView k = trimmedStart(line);
    return !k.isEmpty() && (k[0] == 'O' || k[0] == ':');
}

// The sequence number of an N line, -1 for any other line.
qint64 sequenceOf(QByteArrayView line)
{
    const QByteArrayView k = trimmedStart(line);
    if (k.isEmpty() || k[0] != 'N')
        return -1;
    QByteArray digits;
    for (qsizetype i = 1; i < k.size(); ++i) {
        const char c = k[i];
        if (c >= '0' && c <= '9')
            digits += c;
        else if (c != ' ')
            break;
    }
    return digits.isEmpty() || digits.size() > 18 ? -1 : digits.toLongLong();
}

} // namespace

void ProgramMap::add(qint64 number, int line)
{
    m_starts.append(line);
    if (number >= 0 && !m_lines.contains(number))
        m_lines.insert(number, line);
}

ProgramMap ProgramMap::fromIndex(const QList<ProgramIndexEntry>& index)
{
    ProgramMap map;
    for (const ProgramIndexEntry& entry : index)
        map.add(ProgramNumberOf(entry.text.toLatin1()), entry.line - 1);
    std::sort(map.m_starts.begin(), map.m_starts.end());
    return map;
}

ProgramMap ProgramMap::fromText(const NcText& text)
{
    ProgramMap map;
    for (int k = 0; k < text.lineCount(); ++k) {
        const QByteArrayView line = text.line(k);
        if (!line.isEmpty() && (line[0] == 'O' || line[0] == ':'))
            map.add(ProgramNumberOf(line), k);
    }
    return map;
}

std::optional<int> ProgramMap::lineOf(qint64 number) const
{
    const auto it = m_lines.constFind(number);
    if (it == m_lines.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<int> ProgramMap::programStartOf(int line) const
{
    const auto after = std::upper_bound(m_starts.cbegin(), m_starts.cend(), line);
    if (after == m_starts.cbegin())
        return std::nullopt;
    return *(after - 1);
}

std::optional<int> ProgramMap::nextProgramAfter(int line) const
{
    const auto after = std::upper_bound(m_starts.cbegin(), m_starts.cend(), line);
    if (after == m_starts.cend())
        return std::nullopt;
    return *after;
}

TargetFailureTexts TextsOf(TargetFailure failure, DncLineMeaning::Refusal refusal)
{
    using Refusal = DncLineMeaning::Refusal;
    const auto texts = [](const char* log, const char* message, const char* caption,
                          BoxIcon icon = BoxIcon::Warning) {
        return TargetFailureTexts{QString::fromUtf8(log), QString::fromUtf8(message),
                                  QString::fromUtf8(caption), icon};
    };
    switch (failure) {
    case TargetFailure::None:
        return {};
    case TargetFailure::Program:
        return texts("  ﾌﾟﾛｸﾞﾗﾑが見当たりません\n", "ﾌﾟﾛｸﾞﾗﾑが見当たりません?\n送信を中止します｡",
                     "ﾌﾟﾛｸﾞﾗﾑ検索");
    case TargetFailure::JumpTarget:
        return texts("  飛び先が見当たりません\n", "飛び先が見当たりません?\n送信を中止します｡",
                     "飛び先検索");
    case TargetFailure::MacroVariable:
        return texts("  ﾏｸﾛ変数は検索出来ません\n", "ﾏｸﾛ変数は検索出来ません｡", "飛び先検索");
    case TargetFailure::Other:
        break;
    }
    switch (refusal) {
    case Refusal::ConditionalJump:
        return texts("  条件付きのGOTOは実行出来ません\n",
                     "条件付きのGOTOはPCでは判断出来ません｡\n送信を中止します｡", "飛び先検索");
    case Refusal::ReturnToSequence:
        return texts("  M99 P... は検索出来ません\n", "M99 P... は検索出来ません｡", "飛び先検索",
                     BoxIcon::Information);
    case Refusal::MacroArguments:
        return texts("  G65の引数はDNC運転では送れません\n",
                     "G65の引数はDNC運転ではNC装置に送れません｡\n送信を中止します｡", "飛び先検索");
    case Refusal::RepeatWithoutCount:
        return texts("  L(繰返し回数)に数値が有りません\n",
                     "L(繰返し回数)に数値が有りません｡\n送信を中止します｡", "飛び先検索");
    case Refusal::MacroVariable:
    case Refusal::None:
        break;
    }
    return {};
}

std::optional<int> FindSequenceLine(const NcText& text, int programStart, qint64 sequence)
{
    for (int k = programStart + 1; k < text.lineCount(); ++k) {
        const QByteArrayView line = text.line(k);
        if (beginsProgram(line))
            return std::nullopt; // the next program begins
        if (sequenceOf(line) == sequence)
            return k;
    }
    return std::nullopt;
}

CallTarget FindCallTarget(const NcText& text, const ProgramMap& programs, int lineIndex,
                          bool semicolonComments)
{
    using Kind = DncLineMeaning::Kind;
    using Refusal = DncLineMeaning::Refusal;
    CallTarget target;
    const DncLineMeaning meaning = ClassifyDncLine(text.line(lineIndex), semicolonComments);
    switch (meaning.kind) {
    case Kind::Refused:
        target.refusal = meaning.refusal;
        target.failure = meaning.refusal == Refusal::MacroVariable ? TargetFailure::MacroVariable
                                                                   : TargetFailure::Other;
        return target;
    case Kind::Call:
        target.line = programs.lineOf(meaning.number);
        if (!target.line)
            target.failure = TargetFailure::Program;
        return target;
    case Kind::Jump: {
        // The program that holds the line: the nearest program-number line
        // at or above it (the map knows where to stop looking); above the
        // first program the text's start counts as its start.
        const std::optional<int> known = programs.programStartOf(lineIndex);
        int start = -1;
        for (int k = lineIndex; k >= (known ? *known : 0); --k) {
            if ((known && k == *known) || beginsProgram(text.line(k))) {
                start = k;
                break;
            }
        }
        target.line = FindSequenceLine(text, start, meaning.number);
        if (!target.line)
            target.failure = TargetFailure::JumpTarget;
        return target;
    }
    case Kind::Transmit:
    case Kind::Return:
        target.failure = TargetFailure::MacroVariable; // neither a call nor a jump
        return target;
    }
    return target;
}
