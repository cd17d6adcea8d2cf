#pragma once

#include "dnc/dnc_line.h"
#include "platform/dialog_service.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

struct ProgramIndexEntry;

// Where the programs of a text are: program number → the 0-based line of
// its program-number line, found in constant time per call whatever the
// size of the text. Built once per run from the program-number index (or,
// when that is empty, from the lines that begin with "O" or ":").
class ProgramMap
{
public:
    static ProgramMap fromIndex(const QList<ProgramIndexEntry>& index);
    static ProgramMap fromText(const NcText& text);

    // The program-number line of program `number` (PlainDigits); the first
    // one wins.
    std::optional<int> lineOf(const QByteArray& number) const;
    // Every program-number line of `number` when the text holds it more than
    // once, in line order; empty otherwise.
    QList<int> twinsOf(const QByteArray& number) const { return m_twins.value(number); }
    // The program-number line of the program that holds line `line` (the
    // nearest above or at it); nothing above the first program.
    std::optional<int> programStartOf(int line) const;
    // The first program-number line below `line`; nothing after the last.
    std::optional<int> nextProgramAfter(int line) const;
    bool isEmpty() const { return m_lines.isEmpty(); }

private:
    void add(const QByteArray& number, int line);

    QHash<QByteArray, int> m_lines;
    QHash<QByteArray, QList<int>> m_twins;
    QList<int> m_starts; // every program-number line, ascending
};

// Why a target could not be found.
enum class TargetFailure
{
    None,
    Program,       // no program of that number
    JumpTarget,    // no N line of that number in the current program
    MacroVariable, // the number is a variable, or there is none
    Other,         // another refusal of the line (see DncLineMeaning::Refusal)
};

// What the log and the box say about a failure; `refusal` tells the
// refusals of a line apart.
struct TargetFailureTexts
{
    QString log;     // the log line, with its indent and line end
    QString message; // the box
    QString caption;
    BoxIcon icon = BoxIcon::Warning;
};
TargetFailureTexts TextsOf(TargetFailure failure, DncLineMeaning::Refusal refusal);

struct CallTarget
{
    std::optional<int> line; // 0-based: the called program-number line, or the N line
    TargetFailure failure = TargetFailure::None;
    DncLineMeaning::Refusal refusal = DncLineMeaning::Refusal::None;
};

// The target of the call or GOTO on line `lineIndex` (0-based). A call goes
// to the program of its P number; a GOTO to the N line of its number within
// the program that holds the line, searched down to the next program.
CallTarget FindCallTarget(const NcText& text, const ProgramMap& programs, int lineIndex,
                          bool semicolonComments);

// The N line `sequence` (PlainDigits) of the program that begins after line
// `programStart` (-1: the text's start), searched down to the next
// program-number line.
std::optional<int> FindSequenceLine(const NcText& text, int programStart,
                                    const QByteArray& sequence);

// The program-number line at or above `lineIndex` of the program that holds
// it (a line that begins with "O" or ":" after its blanks); -1 above the
// first program.
int ProgramStartAbove(const NcText& text, const ProgramMap& programs, int lineIndex);

// Where the editor's jump from line `lineIndex` leads: the program its P
// word names, or the N line its GOTO names within its own program.
struct JumpTarget
{
    enum class Failure
    {
        None,
        NothingToJumpFrom, // neither a P word nor a GOTO
        ReturnToSequence,  // M99 P n
        MacroVariable,     // the number is a variable, or there is none
        NoProgram,         // no program of that number
        NotInProgram,      // the next program begins before the N line
        NoSequence,        // the text ends before the N line
    };
    enum class Kind
    {
        Program,
        Sequence
    };
    Kind kind = Kind::Program;
    int line = -1; // 0-based
    QByteArray number;
    Failure failure = Failure::None;
};
JumpTarget FindJumpTarget(const NcText& text, const ProgramMap& programs, int lineIndex,
                          bool semicolonComments);
// The same, looking programs up in the program-number index when it has
// entries; an entry the text no longer holds at its line is not trusted, and
// the text itself is searched then.
JumpTarget FindJumpTarget(const NcText& text, const QList<ProgramIndexEntry>& index, int lineIndex,
                          bool semicolonComments);

// Where the jump selects on its target line: the program line whole, or the
// N word ("N100" of "N100 G01": the N and the digits and blanks after it, at
// most 20 characters, without a final blank) where it stands after the
// line's blanks. Byte offsets [from, to) within the line.
struct JumpSelection
{
    qsizetype from = 0;
    qsizetype to = 0;
};
JumpSelection JumpSelectionOf(const JumpTarget& target, QByteArrayView line);
