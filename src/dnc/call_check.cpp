#include "dnc/call_check.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <functional>

namespace {

using Kind = DncLineMeaning::Kind;

// A line worth reading word by word: every call word, M99 and GOTO hold one
// of these (M098, M0198 and G065 too), and a block skip may make an M02 or
// M30 something the run cannot carry out.
bool mayCallOrJump(QByteArrayView line)
{
    return line.contains("98") || line.contains("65") || line.contains("GOTO") ||
           line.contains("99") || line.contains('/');
}

QByteArray callTextOf(const DncLineMeaning& m)
{
    switch (m.lineKind) {
    case Kind::Jump:
        return "GOTO" + m.number;
    case Kind::Return:
        return m.number.isEmpty() ? QByteArray("M99") : "M99P" + m.number;
    case Kind::Transmit:
        return m.endWord;
    default:
        return m.callWord + "P" + m.number;
    }
}

// The calls and jumps of the programs, read once each.
class ProgramGraph
{
public:
    struct Call
    {
        int line;
        DncLineMeaning meaning;
        std::optional<int> target; // the called program's number line
    };

    ProgramGraph(const NcText& text, const ProgramMap& programs, bool semicolonComments)
        : m_text(text), m_programs(programs), m_semicolon(semicolonComments)
    {
    }

    // The calls, jumps and refusals of the program whose number line is
    // `start` (its body runs to the next program or the end of the text).
    const QList<Call>& body(int start)
    {
        auto it = m_bodies.find(start);
        if (it != m_bodies.end())
            return *it;
        QList<Call> calls;
        const int end = m_programs.nextProgramAfter(start).value_or(m_text.lineCount());
        for (int k = start + 1; k < end; ++k) {
            const QByteArrayView line = m_text.line(k);
            if (!mayCallOrJump(line))
                continue;
            Call call{k, ClassifyDncLine(line, m_semicolon), std::nullopt};
            if (call.meaning.kind == Kind::Call)
                call.target = m_programs.lineOf(call.meaning.number);
            if (call.meaning.kind != Kind::Transmit && call.meaning.kind != Kind::Return)
                calls.append(call);
        }
        return *m_bodies.insert(start, calls);
    }

    // Where the program whose number line is `start`, run from its first
    // body line, runs out of lines without an M99 or an end of the data: the
    // next program's number line, or the line count at the end of the text.
    // Jumps are followed (they are unconditional); a call comes back to the
    // line after it; a refused line ends the walk (it is listed anyway).
    std::optional<int> runsOutAt(int start)
    {
        const int end = m_programs.nextProgramAfter(start).value_or(m_text.lineCount());
        QSet<int> seen;
        for (int k = start + 1; k < end;) {
            if (seen.contains(k))
                return std::nullopt; // a loop: the control's business
            seen.insert(k);
            const QByteArrayView line = m_text.line(k);
            if (!line.contains('M') && !line.contains('%') && !mayCallOrJump(line)) {
                ++k;
                continue;
            }
            const DncLineMeaning m = ClassifyDncLine(line, m_semicolon);
            if (m.kind == Kind::Return || m.kind == Kind::Refused || m.programEnd || m.percent)
                return std::nullopt;
            if (m.kind == Kind::Jump) {
                const std::optional<int> target = FindSequenceLine(m_text, start, m.number);
                if (!target)
                    return std::nullopt;
                k = *target;
                continue;
            }
            ++k;
        }
        return end;
    }

    // The program whose number line is `start` can reach itself again.
    bool reachesItself(int start)
    {
        QSet<int> seen;
        std::function<bool(int)> reaches = [&](int from) {
            for (const Call& call : body(from)) {
                if (!call.target)
                    continue;
                if (*call.target == start)
                    return true;
                if (!seen.contains(*call.target)) {
                    seen.insert(*call.target);
                    if (reaches(*call.target))
                        return true;
                }
            }
            return false;
        };
        return reaches(start);
    }

    const NcText& text() const { return m_text; }

private:
    const NcText& m_text;
    const ProgramMap& m_programs;
    bool m_semicolon;
    QHash<int, QList<Call>> m_bodies;
};

CallCheckEntry entryFor(const NcText& text, const ProgramMap& programs,
                        const ProgramGraph::Call& call, int programStart)
{
    CallCheckEntry entry;
    entry.line = call.line;
    entry.callText = callTextOf(call.meaning);
    switch (call.meaning.kind) {
    case Kind::Call:
        entry.found = call.target.has_value();
        if (!entry.found)
            entry.failure = TargetFailure::Program;
        // Which of two programs of one number was meant only the operator
        // knows.
        entry.twins = programs.twinsOf(call.meaning.number);
        entry.found = entry.found && entry.twins.isEmpty();
        break;
    case Kind::Jump:
        entry.found = FindSequenceLine(text, programStart, call.meaning.number).has_value();
        if (!entry.found)
            entry.failure = TargetFailure::JumpTarget;
        break;
    case Kind::Refused:
        entry.refusal = call.meaning.refusal;
        entry.failure = call.meaning.refusal == DncLineMeaning::Refusal::MacroVariable
                            ? TargetFailure::MacroVariable
                            : TargetFailure::Other;
        break;
    case Kind::Transmit:
    case Kind::Return:
        break;
    }
    return entry;
}

} // namespace

QString CallCheckEntry::display() const
{
    return QStringLiteral("%1:").arg(line + 1, 5, 10, QLatin1Char('0')) +
           QString::fromLatin1(callText);
}

QString CallCheckEntry::problem() const
{
    if (recursive)
        return QStringLiteral("  ﾌﾟﾛｸﾞﾗﾑが自分自身を呼出しています\n");
    if (!twins.isEmpty()) {
        QStringList lines;
        for (int twin : twins)
            lines.append(QStringLiteral("%1").arg(twin + 1, 5, 10, QLatin1Char('0')));
        return QStringLiteral("  ﾌﾟﾛｸﾞﾗﾑ番号が重複しています(%1行)\n").arg(lines.join(u','));
    }
    if (tooDeep)
        return QStringLiteral("  呼出のﾈｽﾄが10ﾚﾍﾞﾙを超えます\n");
    if (unterminated)
        return QStringLiteral("  呼出先がM99で終わっていません\n");
    if (found)
        return QString();
    return TextsOf(failure, refusal).log;
}

QList<CallCheckEntry> CheckCalls(const NcText& text, const ProgramMap& programs,
                                 bool semicolonComments)
{
    ProgramGraph graph(text, programs, semicolonComments);
    QList<CallCheckEntry> entries;
    QSet<QByteArray> listed;
    for (int k = 0; k < text.lineCount(); ++k) {
        const QByteArrayView line = text.line(k);
        if (!mayCallOrJump(line))
            continue;
        const DncLineMeaning meaning = ClassifyDncLine(line, semicolonComments);
        const bool plainJump = meaning.kind == Kind::Jump;
        if (plainJump || meaning.kind == Kind::Transmit || meaning.kind == Kind::Return)
            continue; // a plain GOTO is looked at by the run, within its program
        ProgramGraph::Call call{k, meaning, std::nullopt};
        if (meaning.kind == Kind::Call)
            call.target = programs.lineOf(meaning.number);
        const QByteArray key = callTextOf(meaning);
        if (meaning.kind == Kind::Call && listed.contains(key))
            continue;
        listed.insert(key);
        CallCheckEntry entry =
            entryFor(text, programs, call, programs.programStartOf(k).value_or(-1));
        if (call.target && graph.reachesItself(*call.target))
            entry.recursive = true;
        entry.found = entry.found && !entry.recursive;
        entries.append(entry);
    }
    return entries;
}

QList<CallCheckEntry> CheckRun(const NcText& text, const ProgramMap& programs, int mainLine,
                               bool semicolonComments, int maxLevels)
{
    ProgramGraph graph(text, programs, semicolonComments);
    QList<CallCheckEntry> problems;
    QSet<int> reported;
    const auto report = [&](const CallCheckEntry& entry) {
        if (!reported.contains(entry.line)) {
            reported.insert(entry.line);
            problems.append(entry);
        }
    };
    // A program is looked at again only when reached deeper than before, so
    // each is read at most maxLevels + 1 times and the call that nests too
    // deep is the one named.
    QHash<int, int> deepest; // program → the deepest level it was looked at
    QSet<int> onPath;        // the programs of the calls that led here
    QSet<int> endChecked;
    std::function<void(int, int)> visit = [&](int start, int level) {
        if (deepest.value(start, -1) >= level)
            return;
        deepest.insert(start, level);
        onPath.insert(start);
        for (const ProgramGraph::Call& call : graph.body(start)) {
            CallCheckEntry entry = entryFor(text, programs, call, start);
            if (call.target) {
                const int target = *call.target;
                if (onPath.contains(target)) {
                    entry.recursive = true; // back into a program on the way here
                    entry.found = false;
                } else if (level + 1 > maxLevels) {
                    entry.tooDeep = true;
                    entry.found = false;
                } else {
                    if (!endChecked.contains(target)) {
                        endChecked.insert(target);
                        if (graph.runsOutAt(target)) {
                            entry.unterminated = true;
                            entry.found = false;
                        }
                    }
                    visit(target, level + 1);
                }
            }
            if (!entry.found)
                report(entry);
        }
        onPath.remove(start);
    };
    visit(mainLine, 0);
    return problems;
}
