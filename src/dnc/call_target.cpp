/*
 * Finds where the calls and GOTOs of an NC text lead, and builds the program lookup that these
 * searches use. A ProgramMap is filled through add, either from the program-number index or from a
 * scan of the text. It keeps the first line of each number, every line of a number written twice,
 * and all program starts in ascending order, so programStartOf and nextProgramAfter can
 * binary-search. FindCallTarget classifies the line with ClassifyDncLine and then either looks the
 * P number up in the map or searches the N line inside the enclosing program. FindJumpTarget does
 * the same for the editor from ReadJumpWords, and TextsOf turns a failure or refusal into the log,
 * box and caption texts.
 */
#include "dnc/call_target.h"

#include "nctools/program_index.h"

#include <algorithm>

namespace {

// True when the first non-blank character is "O" or ":"; a line of blanks only is false. The
// searches below stop at such a line as the start of the next program.
bool beginsProgram(QByteArrayView line)
{
    const QByteArrayView k = WithoutLeadingBlanks(line);
    return !k.isEmpty() && (k[0] == 'O' || k[0] == ':');
}

// The sequence number of an N line (PlainDigits), empty for any other line.
QByteArray sequenceOf(QByteArrayView line)
{
    const QByteArrayView k = WithoutLeadingBlanks(line);
    if (k.isEmpty() || k[0] != 'N')
        return {};
    QByteArray digits;
    // Blanks between the digits are dropped, so "N 1 00" reads as "100", and the first other
    // character ends the number. PlainDigits then drops leading zeros, so "N0100" matches GOTO100,
    // and a bare "N" gives an empty number.
    for (qsizetype i = 1; i < k.size(); ++i) {
        const char c = k[i];
        if (c >= '0' && c <= '9')
            digits += c;
        else if (c != ' ')
            break;
    }
    return PlainDigits(digits);
}

} // namespace

// Every program start goes into m_starts, even one without a number: an unnumbered program still
// bounds the searches but can never be looked up.
void ProgramMap::add(const QByteArray& number, int line)
{
    m_starts.append(line);
    if (number.isEmpty())
        return;
    const auto first = m_lines.constFind(number);
    if (first == m_lines.constEnd()) {
        m_lines.insert(number, line);
        return;
    }
    QList<int>& twins = m_twins[number];
    if (twins.isEmpty())
        twins.append(*first);
    twins.append(line);
}

// Index lines are 1-based, hence the -1.
ProgramMap ProgramMap::fromIndex(const QList<ProgramIndexEntry>& index)
{
    ProgramMap map;
    for (const ProgramIndexEntry& entry : index)
        map.add(ProgramNumberOf(entry.text.toLatin1()), entry.line - 1);
    // Sorting keeps m_starts ascending for upper_bound, and each twin list in line order, whatever
    // order the index lists its entries in.
    std::sort(map.m_starts.begin(), map.m_starts.end());
    for (QList<int>& twins : map.m_twins)
        std::sort(twins.begin(), twins.end());
    return map;
}

// Lines are visited in order, so m_starts comes out ascending without a sort. Only an "O" or ":"
// in the very first column counts here, whereas beginsProgram first skips blanks.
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

std::optional<int> ProgramMap::lineOf(const QByteArray& number) const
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

// The failure chooses the texts first; only Other falls through to the refusal switch. None, and
// refusals with no texts of their own, give empty texts.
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
    // This is the only refusal shown with the information icon rather than the warning icon.
    case Refusal::ReturnToSequence:
        return texts("  M99 P... は検索出来ません\n", "M99 P... は検索出来ません｡", "飛び先検索",
                     BoxIcon::Information);
    case Refusal::MacroArguments:
        return texts("  G65の引数はDNC運転では送れません\n",
                     "G65の引数はDNC運転ではNC装置に送れません｡\n送信を中止します｡", "飛び先検索");
    case Refusal::RepeatWithoutCount:
        return texts("  L(繰返し回数)に数値が有りません\n",
                     "L(繰返し回数)に数値が有りません｡\n送信を中止します｡", "飛び先検索");
    case Refusal::BlockSkip:
        return texts("  ﾌﾞﾛｯｸｽｷｯﾌﾟ(/)の有る行は実行出来ません\n",
                     "ﾌﾞﾛｯｸｽｷｯﾌﾟ(/)が有効かどうかはPCでは判断出来ません｡\n送信を中止します｡",
                     "飛び先検索");
    case Refusal::MacroVariable:
    case Refusal::None:
        break;
    }
    return {};
}

namespace {

struct SequenceSearch
{
    std::optional<int> line;
    bool nextProgram = false; // stopped where the next program begins
};

// The search starts on the line below programStart, so -1 means the text's first line. It gives up
// with nextProgram set at the next program start, so a GOTO never leaves its own program. An empty
// sequence never matches, which sends the search on to the next program or the end.
SequenceSearch findSequence(const NcText& text, int programStart, const QByteArray& sequence)
{
    for (int k = programStart + 1; k < text.lineCount(); ++k) {
        const QByteArrayView line = text.line(k);
        if (beginsProgram(line))
            return {std::nullopt, true};
        if (!sequence.isEmpty() && sequenceOf(line) == sequence)
            return {k, false};
    }
    return {};
}

} // namespace

std::optional<int> FindSequenceLine(const NcText& text, int programStart,
                                    const QByteArray& sequence)
{
    return findSequence(text, programStart, sequence).line;
}

int ProgramStartAbove(const NcText& text, const ProgramMap& programs, int lineIndex)
{
    // The map knows where to stop looking; above the first program the
    // text's start counts as the program's start.
    const std::optional<int> known = programs.programStartOf(lineIndex);
    for (int k = lineIndex; k >= (known ? *known : 0); --k)
        if ((known && k == *known) || beginsProgram(text.line(k)))
            return k;
    return -1;
}

JumpTarget FindJumpTarget(const NcText& text, const ProgramMap& programs, int lineIndex,
                          bool semicolonComments)
{
    using Failure = JumpTarget::Failure;
    JumpTarget target;
    const JumpWords words = ReadJumpWords(text.line(lineIndex), semicolonComments);
    // A P word takes precedence over a GOTO on the same line. M99 P is refused even when a program
    // of that number exists, and the number is kept for the message.
    if (words.hasP) {
        target.number = words.pNumber;
        if (words.m99)
            target.failure = Failure::ReturnToSequence;
        else if (words.pNumber.isEmpty())
            target.failure = Failure::MacroVariable;
        else if (const std::optional<int> line = programs.lineOf(words.pNumber))
            target.line = *line;
        else
            target.failure = Failure::NoProgram;
        return target;
    }
    if (!words.hasGoto) {
        target.failure = Failure::NothingToJumpFrom;
        return target;
    }
    target.kind = JumpTarget::Kind::Sequence;
    target.number = words.gotoNumber;
    if (words.gotoNumber.isEmpty()) {
        target.failure = Failure::MacroVariable;
        return target;
    }
    // NotInProgram and NoSequence differ only in whether the search met the next program or the
    // end of the text.
    const SequenceSearch found =
        findSequence(text, ProgramStartAbove(text, programs, lineIndex), words.gotoNumber);
    if (found.line)
        target.line = *found.line;
    else
        target.failure = found.nextProgram ? Failure::NotInProgram : Failure::NoSequence;
    return target;
}

CallTarget FindCallTarget(const NcText& text, const ProgramMap& programs, int lineIndex,
                          bool semicolonComments)
{
    using Kind = DncLineMeaning::Kind;
    using Refusal = DncLineMeaning::Refusal;
    CallTarget target;
    // Refusals other than MacroVariable become TargetFailure::Other and keep the refusal, so
    // TextsOf can tell them apart.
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
        target.line =
            FindSequenceLine(text, ProgramStartAbove(text, programs, lineIndex), meaning.number);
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

// With no index entries the text is scanned directly.
JumpTarget FindJumpTarget(const NcText& text, const QList<ProgramIndexEntry>& index, int lineIndex,
                          bool semicolonComments)
{
    if (index.isEmpty())
        return FindJumpTarget(text, ProgramMap::fromText(text), lineIndex, semicolonComments);
    const JumpTarget target =
        FindJumpTarget(text, ProgramMap::fromIndex(index), lineIndex, semicolonComments);
    const bool programFound =
        target.kind == JumpTarget::Kind::Program && target.failure == JumpTarget::Failure::None;
    // The index answer is dropped when it lacks the number, or when its line no longer carries
    // that program number, for example after edits have shifted the lines. The text is then
    // scanned instead.
    if (target.failure == JumpTarget::Failure::NoProgram ||
        (programFound && ProgramNumberOf(text.line(target.line)) != target.number))
        return FindJumpTarget(text, ProgramMap::fromText(text), lineIndex, semicolonComments);
    return target;
}

// Example: for "  N100 G01", from is 2. n runs over "100 " to 5 and stops at "G", then backs off
// the trailing blank to 4, which gives [2, 6), that is "N100". A line of blanks gives an empty
// selection at its end.
JumpSelection JumpSelectionOf(const JumpTarget& target, QByteArrayView line)
{
    if (target.kind == JumpTarget::Kind::Program)
        return {0, line.size()};
    const qsizetype from = line.size() - WithoutLeadingBlanks(line).size();
    if (from >= line.size())
        return {from, from};
    qsizetype n = 1;
    const QByteArrayView word = line.sliced(from);
    while (n < word.size() && n < 20 && ((word[n] >= '0' && word[n] <= '9') || word[n] == ' '))
        ++n;
    while (n > 1 && word[n - 1] == ' ')
        --n;
    return {from, from + n};
}
