#include "dnc/call_check.h"

#include <QHash>
#include <QSet>

#include <functional>

namespace {

using Kind = DncLineMeaning::Kind;

// A line worth reading word by word: every call word, M99 and GOTO hold one
// of these (M098, M0198 and G065 too).
bool mayCallOrJump(QByteArrayView line)
{
    return line.contains("98") || line.contains("65") || line.contains("GOTO") ||
           line.contains("99");
}

QByteArray callTextOf(const DncLineMeaning& m)
{
    if (m.kind == Kind::Jump || (m.kind == Kind::Refused && m.callWord.isEmpty()))
        return "GOTO" + m.number;
    return m.callWord + "P" + m.number;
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

CallCheckEntry entryFor(const NcText& text, const ProgramGraph::Call& call, int programStart)
{
    CallCheckEntry entry;
    entry.line = call.line;
    entry.callText = callTextOf(call.meaning);
    switch (call.meaning.kind) {
    case Kind::Call:
        entry.found = call.target.has_value();
        if (!entry.found)
            entry.failure = TargetFailure::Program;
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
    if (found)
        return QString();
    if (failure == TargetFailure::None)
        return QStringLiteral("  呼出のﾈｽﾄが10ﾚﾍﾞﾙを超えます\n");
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
        CallCheckEntry entry = entryFor(text, call, programs.programStartOf(k).value_or(-1));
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
    QHash<int, int> height; // nested calls below a program; -1 while being looked at
    bool tooDeep = false;   // a chain of calls longer than the run can follow
    std::function<int(int, int)> visit = [&](int start, int depth) -> int {
        if (const auto it = height.constFind(start); it != height.constEnd())
            return *it;
        if (depth > maxLevels) {
            // Deeper is already too deep: the chain of programs that led
            // here is a path the run cannot follow, whatever lies below.
            tooDeep = true;
            return 0;
        }
        height.insert(start, -1);
        int deepest = 0;
        for (const ProgramGraph::Call& call : graph.body(start)) {
            CallCheckEntry entry = entryFor(text, call, start);
            if (call.target) {
                const int below = height.value(*call.target, 0);
                if (below == -1 || *call.target == start) {
                    entry.recursive = true; // back into a program on the way here
                    entry.found = false;
                } else {
                    deepest = std::max(deepest, 1 + visit(*call.target, depth + 1));
                    continue;
                }
            }
            if (!entry.found || entry.recursive) {
                if (!reported.contains(entry.line)) {
                    reported.insert(entry.line);
                    problems.append(entry);
                }
            }
        }
        height.insert(start, deepest);
        return deepest;
    };
    if (visit(mainLine, 0) > maxLevels || tooDeep) {
        CallCheckEntry tooDeep;
        tooDeep.line = mainLine;
        tooDeep.callText = "M98";
        problems.append(tooDeep);
    }
    return problems;
}
