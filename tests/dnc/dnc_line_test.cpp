/*
 * Tests how single NC lines are classified for a DNC run and how calls and jumps are resolved
 * across a text of several programs. ClassifyDncLine yields a DncLineMeaning (kind, refusal,
 * number, repeat, remaining words, program-end and percent flags), and ProgramNumberOf reads an
 * O-line's number as a digit string. FindCallTarget and FindJumpTarget use an NcText plus a
 * ProgramMap, built either by scanning the text or from index entries, to find target lines.
 * TextsOf supplies each failure's messages, and CheckCalls and CheckRun gather CallCheckEntry
 * lists, shown through the local displayed helper.
 */
#include "dnc/call_check.h"
#include "dnc/call_target.h"
#include "dnc/dnc_line.h"
#include "nctools/program_index.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace {

using Kind = DncLineMeaning::Kind;
using Refusal = DncLineMeaning::Refusal;

// Turns a Kind into text so that a failed EXPECT_STREQ prints readable names; any value outside
// the listed enumerators prints "?".
const char* kindName(Kind kind)
{
    switch (kind) {
    case Kind::Transmit:
        return "transmit";
    case Kind::Call:
        return "call";
    case Kind::Jump:
        return "jump";
    case Kind::Return:
        return "return";
    case Kind::Refused:
        return "refused";
    }
    return "?";
}

} // namespace

TEST(DncLine, WhatEachLineMeansToTheRun)
{
    struct Case
    {
        const char* line;
        bool semicolon;
        Kind kind;
        Refusal refusal;
        const char* number;
        int repeat;
        const char* remainder;
        bool programEnd;
        bool percent;
    };
    // Each row gives the line, whether a semicolon starts a comment, and the expected kind,
    // refusal, number, repeat, remaining words, program end and percent. For example, "M98 P2000
    // L0" counts as one repeat, "M98 P0012" drops the leading zeros, and "N10 G90 G00 M98 P1234
    // L3" keeps "G90G00" with the spaces removed. Without the semicolon flag, ";M98 P1" is a call
    // whose remainder keeps the semicolon.
    const Case cases[] = {
        {"G01 X1.", false, Kind::Transmit, Refusal::None, "", 1, "", false, false},
        {"M98 P2000 L2", false, Kind::Call, Refusal::None, "2000", 2, "", false, false},
        {"M98P2000", false, Kind::Call, Refusal::None, "2000", 1, "", false, false},
        {"M98 P2000 L0", false, Kind::Call, Refusal::None, "2000", 1, "", false, false},
        {"M198 P3000", false, Kind::Call, Refusal::None, "3000", 1, "", false, false},
        {"G65 P9010", false, Kind::Call, Refusal::None, "9010", 1, "", false, false},
        {"M98 P0012", false, Kind::Call, Refusal::None, "12", 1, "", false, false},
        // The other words of a call line: without the sequence number.
        {"N10 G90 M98 P1234", false, Kind::Call, Refusal::None, "1234", 1, "G90", false, false},
        {"N10 G90 G00 M98 P1234 L3", false, Kind::Call, Refusal::None, "1234", 3, "G90G00", false,
         false},
        {"M98 P100 (SUB)", false, Kind::Call, Refusal::None, "100", 1, "", false, false},
        // Comments are text: their words mean nothing.
        {"(M98 TEST)", false, Kind::Transmit, Refusal::None, "", 1, "", false, false},
        {"G00 (NOTE) M98 P1", false, Kind::Call, Refusal::None, "1", 1, "G00", false, false},
        {"M98 P100 (G65)", false, Kind::Call, Refusal::None, "100", 1, "", false, false},
        {"(SUB ENDS WITH M99)", false, Kind::Transmit, Refusal::None, "", 1, "", false, false},
        {"G01 X5. (M30 LATER)", false, Kind::Transmit, Refusal::None, "", 1, "", false, false},
        {"G01 X5. M30 (END)", false, Kind::Transmit, Refusal::None, "", 1, "", true, false},
        {"G01 X5. ;M98 P1", true, Kind::Transmit, Refusal::None, "", 1, "", false, false},
        {"G01 X5. ;M98 P1", false, Kind::Call, Refusal::None, "1", 1, "G01X5.;", false, false},
        // Words are words: M300 is not M30, M20 not M2, M980 not M98.
        {"M300", false, Kind::Transmit, Refusal::None, "", 1, "", false, false},
        {"M20", false, Kind::Transmit, Refusal::None, "", 1, "", false, false},
        {"M2", false, Kind::Transmit, Refusal::None, "", 1, "", true, false},
        {"M02", false, Kind::Transmit, Refusal::None, "", 1, "", true, false},
        {"M30", false, Kind::Transmit, Refusal::None, "", 1, "", true, false},
        {"M980 P1", false, Kind::Transmit, Refusal::None, "", 1, "", false, false},
        {"%", false, Kind::Transmit, Refusal::None, "", 1, "", false, true},
        {"M99", false, Kind::Return, Refusal::None, "", 1, "", false, false},
        {"N90 M99 (BACK)", false, Kind::Return, Refusal::None, "", 1, "", false, false},
        {"GOTO 20", false, Kind::Jump, Refusal::None, "20", 1, "", false, false},
        {"N5 GOTO20", false, Kind::Jump, Refusal::None, "20", 1, "", false, false},
        // What the PC cannot carry out.
        {"IF [#1 EQ 0] GOTO 20", false, Kind::Refused, Refusal::ConditionalJump, "", 1, "", false,
         false},
        {"GOTO #5", false, Kind::Refused, Refusal::MacroVariable, "", 1, "", false, false},
        {"GOTO", false, Kind::Refused, Refusal::MacroVariable, "", 1, "", false, false},
        {"M98 P#500", false, Kind::Refused, Refusal::MacroVariable, "", 1, "", false, false},
        {"M98 (SUB)", false, Kind::Refused, Refusal::MacroVariable, "", 1, "", false, false},
        {"M99 P30", false, Kind::Refused, Refusal::ReturnToSequence, "", 1, "", false, false},
        {"M98 P100 M99", false, Kind::Refused, Refusal::ReturnToSequence, "", 1, "", false, false},
        {"G65 P9010 A1. B2.", false, Kind::Refused, Refusal::MacroArguments, "9010", 1, "", false,
         false},
        {"M98 P1 L", false, Kind::Refused, Refusal::RepeatWithoutCount, "1", 1, "", false, false},
        // Optional block skip: only the control knows whether these run.
        {"/M98 P2000", false, Kind::Refused, Refusal::BlockSkip, "2000", 1, "", false, false},
        {"N10 / G90 M98 P2000", false, Kind::Refused, Refusal::BlockSkip, "2000", 1, "", false,
         false},
        {"/2 G65 P9010", false, Kind::Refused, Refusal::BlockSkip, "9010", 1, "", false, false},
        {"/GOTO 20", false, Kind::Refused, Refusal::BlockSkip, "20", 1, "", false, false},
        {"/M99", false, Kind::Refused, Refusal::BlockSkip, "", 1, "", false, false},
        {"/M30", false, Kind::Refused, Refusal::BlockSkip, "", 1, "", true, false},
        {"N90 /M02", false, Kind::Refused, Refusal::BlockSkip, "", 1, "", true, false},
        {"/G28 Z0 M2", false, Kind::Refused, Refusal::BlockSkip, "", 1, "", true, false},
        // A skipped block the run only sends is the control's to skip; a
        // division is no skip.
        {"/G01 X1.", false, Kind::Transmit, Refusal::None, "", 1, "", false, false},
        {"M98 P[#1/2]", false, Kind::Refused, Refusal::MacroVariable, "", 1, "", false, false},
        {"G01 X1. (A/B) M98 P7", false, Kind::Call, Refusal::None, "7", 1, "G01X1.", false, false},
    };
    for (const Case& c : cases) {
        // The second argument is the semicolon flag; it is false in every row except one.
        const DncLineMeaning m = ClassifyDncLine(c.line, c.semicolon);
        SCOPED_TRACE(c.line);
        EXPECT_STREQ(kindName(m.kind), kindName(c.kind));
        EXPECT_EQ(m.refusal, c.refusal);
        // Number and repeat are compared only for calls and jumps, so the numbers in refused rows
        // (e.g. "2000" for a skipped call) are not checked.
        if (m.kind == Kind::Call || m.kind == Kind::Jump) {
            EXPECT_EQ(m.number, QByteArray(c.number));
            EXPECT_EQ(m.repeat, c.repeat);
        }
        // Remainder and both flags are compared for every kind, so a skipped "/M30" must still
        // report a program end.
        EXPECT_EQ(m.remainder, QByteArray(c.remainder));
        EXPECT_EQ(m.programEnd, c.programEnd);
        EXPECT_EQ(m.percent, c.percent);
    }
}

TEST(DncLine, ProgramNumbers)
{
    // Digit strings: leading zeros do not count, and no number is too long.
    const std::pair<const char*, const char*> cases[] = {
        {"O1234", "1234"},
        {"O0012", "12"},
        {"O0000", "0"},
        {"O12 (CUT)", "12"},
        {":12;", "12"},
        {"  O7  ", "7"},
        {"O123456789012345678901234567890", "123456789012345678901234567890"},
        {"O12 CUT", ""}, // free text: not a number a call can match
        {"O12AB", ""},
        {"G01", ""},
    };
    // A trailing comment is allowed after the number, but any other word makes the line free text
    // and the number comes back empty.
    for (const auto& [line, number] : cases)
        EXPECT_EQ(ProgramNumberOf(line), QByteArray(number)) << line;
}

namespace {

// A text of several programs, as the editor holds it.
const char kText[] = "O0012 (MAIN)\n" // 0
                     "G90\n"          // 1
                     "M98 P12\n"      // 2
                     "N10 G00 X0\n"   // 3
                     "GOTO 10\n"      // 4
                     "GOTO 30\n"      // 5
                     "M98 P77\n"      // 6
                     "M30\n"          // 7
                     "O12 (CUT)\n"    // 8
                     "N30 G01\n"      // 9
                     "M99\n";         // 10

} // namespace

TEST(CallTarget, CallsAndJumpsFindTheirLines)
{
    const NcText text(kText);
    for (const ProgramMap& programs :
         {ProgramMap::fromText(text),
          ProgramMap::fromIndex({{1, "O0012 (MAIN)"}, {9, "O12 (CUT)"}})}) {
        // O0012 on the very first line answers P12: line 0 is a line, not "none".
        CallTarget t = FindCallTarget(text, programs, 2, false);
        ASSERT_TRUE(t.line.has_value());
        EXPECT_EQ(*t.line, 0);
        t = FindCallTarget(text, programs, 4, false);
        EXPECT_EQ(t.line, std::optional<int>(3));
        // N30 is in the next program: not a target of this one.
        t = FindCallTarget(text, programs, 5, false);
        EXPECT_FALSE(t.line.has_value());
        EXPECT_EQ(t.failure, TargetFailure::JumpTarget);
        // No program numbered 77 exists, so the failure is Program rather than JumpTarget.
        t = FindCallTarget(text, programs, 6, false);
        EXPECT_FALSE(t.line.has_value());
        EXPECT_EQ(t.failure, TargetFailure::Program);
    }
    // Line numbers are values: a text of more than 99,999 lines.
    QByteArray big;
    for (int i = 0; i < 120000; ++i)
        big += "G01 X1.\n";
    big += "O5000\nN1 X0\nGOTO 1\nM99\n";
    const NcText bigText(big);
    const ProgramMap programs = ProgramMap::fromText(bigText);
    EXPECT_EQ(programs.lineOf("5000"), std::optional<int>(120000));
    EXPECT_EQ(FindCallTarget(bigText, programs, 120002, false).line, std::optional<int>(120001));
}

// The editor's jump reads lines as a run does (words, comments), but goes
// from any line with a P word and also from a conditional GOTO.
TEST(JumpTarget, WhereALineLeads)
{
    using F = JumpTarget::Failure;
    const NcText text("O1000 (MAIN)\n"                   // 0
                      "M98 P1234\n"                      // 1
                      "G65 P9010 A1. B2.\n"              // 2
                      "G04 P1000\n"                      // 3
                      "M98 P12\n"                        // 4
                      "IF [#1 EQ 1] GOTO 30\n"           // 5
                      "GOTO 40\n"                        // 6
                      "N30 G01 X1.\n"                    // 7
                      "GOTO #1\n"                        // 8
                      "M98 P#100\n"                      // 9
                      "M99 P20\n"                        // 10
                      "G01 X10.\n"                       // 11
                      "(DRILL PECK) GOTO 30\n"           // 12
                      "M98 P777 (SUB)\n"                 // 13
                      "M98 P0000000000000000000001234\n" // 14
                      "O1234\n"                          // 15
                      "N40 X1.\n"                        // 16
                      "GOTO 50\n"                        // 17
                      "  O0012\n"                        // 18: an indented program
                      "O9010\n"                          // 19
                      "GOTO 7\n");                       // 20
    // Cases whose failure is not None expect -1 as the target line.
    const ProgramMap programs = ProgramMap::fromText(text);
    struct Case
    {
        int line;
        F failure;
        int target;
    };
    const Case cases[] = {
        {1, F::None, 15},
        {2, F::None, 19},
        {3, F::None, 0},       // a dwell's P names program 1000, and there is one
        {4, F::NoProgram, -1}, // the indented O0012 is no program-number line for a map
        {5, F::None, 7},
        {6, F::NotInProgram, -1}, // N40 belongs to the next program
        {8, F::MacroVariable, -1},
        {9, F::MacroVariable, -1},
        {10, F::ReturnToSequence, -1},
        {11, F::NothingToJumpFrom, -1},
        {12, F::None, 7}, // the P in the comment is text
        {13, F::NoProgram, -1},
        {14, F::None, 15},
        {17, F::NotInProgram, -1}, // the indented O0012 ends the program
        {20, F::NoSequence, -1},
    };
    // FindJumpTarget takes the same map as FindCallTarget but returns a plain line, with a Failure
    // instead of an optional.
    for (const Case& c : cases) {
        const JumpTarget t = FindJumpTarget(text, programs, c.line, false);
        EXPECT_EQ(t.failure, c.failure) << c.line;
        EXPECT_EQ(t.line, c.target) << c.line;
    }
}

TEST(JumpTarget, TheIndexIsCheckedAndTheSelectionMade)
{
    const NcText text("O1\nM98 P20\nGOTO 5\n  N5 G01 X1.\nO20 (SUB)\nN12345678901234567890123 X\n");
    // An index entry that no longer names its line: the text is searched.
    ProgramIndexEntry stale;
    stale.line = 1;
    stale.text = "O20";
    JumpTarget t = FindJumpTarget(text, QList<ProgramIndexEntry>{stale}, 1, false);
    EXPECT_EQ(t.line, 4);
    // A program target selects the whole line, "O20 (SUB)" being columns 0 to 9; a sequence target
    // selects only the N word, columns 2 to 4 of "  N5 G01 X1.".
    const std::pair<JumpSelection, JumpSelection> selections[] = {
        {JumpSelectionOf(t, text.line(4)), {0, 9}}, // the program line whole
        {JumpSelectionOf(FindJumpTarget(text, QList<ProgramIndexEntry>{}, 2, false), text.line(3)),
         {2, 4}}, // "N5"
    };
    for (const auto& [got, expected] : selections) {
        EXPECT_EQ(got.from, expected.from);
        EXPECT_EQ(got.to, expected.to);
    }
    // A hand-made Sequence target with no search behind it, used only to measure the selection on
    // the 24-character N word.
    JumpTarget sequence;
    sequence.kind = JumpTarget::Kind::Sequence;
    const JumpSelection longWord = JumpSelectionOf(sequence, text.line(5));
    EXPECT_EQ(longWord.to - longWord.from, 20) << "at most 20 characters";
}

// TextsOf pairs a failure with a refusal and returns a log line, a message, a caption and an icon.
// The log line starts with two spaces and ends in a newline, while None with no refusal gives an
// empty log.
TEST(CallTarget, FailureTexts)
{
    const TargetFailureTexts program = TextsOf(TargetFailure::Program, Refusal::None);
    EXPECT_EQ(program.log, QString::fromUtf8("  ﾌﾟﾛｸﾞﾗﾑが見当たりません\n"));
    EXPECT_EQ(program.message, QString::fromUtf8("ﾌﾟﾛｸﾞﾗﾑが見当たりません?\n送信を中止します｡"));
    EXPECT_EQ(program.caption, QString::fromUtf8("ﾌﾟﾛｸﾞﾗﾑ検索"));
    EXPECT_EQ(TextsOf(TargetFailure::JumpTarget, Refusal::None).message,
              QString::fromUtf8("飛び先が見当たりません?\n送信を中止します｡"));
    const TargetFailureTexts variable = TextsOf(TargetFailure::MacroVariable, Refusal::None);
    EXPECT_EQ(variable.message, QString::fromUtf8("ﾏｸﾛ変数は検索出来ません｡"));
    EXPECT_EQ(variable.caption, QString::fromUtf8("飛び先検索"));
    const TargetFailureTexts m99 = TextsOf(TargetFailure::Other, Refusal::ReturnToSequence);
    EXPECT_EQ(m99.message, QString::fromUtf8("M99 P... は検索出来ません｡"));
    EXPECT_EQ(m99.icon, BoxIcon::Information);
    EXPECT_TRUE(TextsOf(TargetFailure::None, Refusal::None).log.isEmpty());
}

namespace {

// Shows each entry as its display() followed by " ok" or by its problem text, trimmed so that
// exactly one space separates the two.
QStringList displayed(const QList<CallCheckEntry>& entries)
{
    QStringList shown;
    for (const CallCheckEntry& e : entries)
        shown.append(e.display() + (e.found ? " ok" : " " + e.problem().trimmed()));
    return shown;
}

} // namespace

TEST(CallCheck, ListsEveryCallOnceWithWhatBecameOfIt)
{
    const NcText text("O1\n"                   // 1
                      "M98 P1234\n"            // 2
                      "N120 M98 P1234 L2\n"    // 3: the same call again
                      "M98 P12\n"              // 4: another number, its own entry
                      "M98 (SUB)\n"            // 5
                      "(M98 P55 IN A NOTE)\n"  // 6: not a call
                      "G65 P9010 A1.\n"        // 7
                      "M98 P100 M99\n"         // 8
                      "M98 P#500\n"            // 9
                      "IF [#1 EQ 0] GOTO 20\n" // 10
                      "M99 P30\n"              // 11
                      "/M98 P9010\n"           // 12
                      "/GOTO 40\n"             // 13
                      "/M30\n"                 // 14
                      "M30\n"
                      "O1234\nM99\n"
                      "O9010\nM99\n");
    // Entries come in line order, one per distinct call. Calls whose number is a macro variable
    // show as "M98P" with no number.
    const QList<CallCheckEntry> entries = CheckCalls(text, ProgramMap::fromText(text), false);
    EXPECT_EQ(
        displayed(entries),
        QStringList({"00002:M98P1234 ok", QString::fromUtf8("00004:M98P12 ﾌﾟﾛｸﾞﾗﾑが見当たりません"),
                     QString::fromUtf8("00005:M98P ﾏｸﾛ変数は検索出来ません"),
                     QString::fromUtf8("00007:G65P9010 G65の引数はDNC運転では送れません"),
                     QString::fromUtf8("00008:M98P100 M99 P... は検索出来ません"),
                     QString::fromUtf8("00009:M98P ﾏｸﾛ変数は検索出来ません"),
                     QString::fromUtf8("00010:GOTO20 条件付きのGOTOは実行出来ません"),
                     QString::fromUtf8("00011:M99P30 M99 P... は検索出来ません"),
                     QString::fromUtf8("00012:M98P9010 ﾌﾞﾛｯｸｽｷｯﾌﾟ(/)の有る行は実行出来ません"),
                     QString::fromUtf8("00013:GOTO40 ﾌﾞﾛｯｸｽｷｯﾌﾟ(/)の有る行は実行出来ません"),
                     QString::fromUtf8("00014:M30 ﾌﾞﾛｯｸｽｷｯﾌﾟ(/)の有る行は実行出来ません")}));

    // A program number given twice: the call is named with both lines.
    const NcText twins("O1\nM98 P2\nM30\nO2\nX2\nM99\nO0002\nX3\nM99\n");
    EXPECT_EQ(
        displayed(CheckCalls(twins, ProgramMap::fromText(twins), false)),
        QStringList({QString::fromUtf8("00002:M98P2 ﾌﾟﾛｸﾞﾗﾑ番号が重複しています(00004,00007行)")}));
}

TEST(CallCheck, TheRunIsCheckedBeforeItsFirstByte)
{
    // Everything reachable from the main program resolves.
    const NcText good("O1\nM98 P2\nGOTO 5\nN5 M30\nO2\nM98 P3 L2\nM99\nO3\nM99\n"
                      "O4\nM98 P999\nM99\n"); // O4 is never called: not the run's business
    // O4 calls the missing P999, but nothing calls O4, so no entry appears.
    EXPECT_TRUE(CheckRun(good, ProgramMap::fromText(good), 0, false, 9).isEmpty());

    const NcText missing("O1\nM98 P2\nM30\nO2\nGOTO 7\nM98 P3\nM99\n");
    EXPECT_EQ(displayed(CheckRun(missing, ProgramMap::fromText(missing), 0, false, 9)),
              QStringList({QString::fromUtf8("00005:GOTO7 飛び先が見当たりません"),
                           QString::fromUtf8("00006:M98P3 ﾌﾟﾛｸﾞﾗﾑが見当たりません")}));

    const NcText recursive("O1\nM98 P2\nM30\nO2\nM98 P3\nM99\nO3\nM98 P2\nM99\n");
    EXPECT_EQ(displayed(CheckRun(recursive, ProgramMap::fromText(recursive), 0, false, 9)),
              QStringList({QString::fromUtf8("00008:M98P2 ﾌﾟﾛｸﾞﾗﾑが自分自身を呼出しています")}));

    // A chain of calls: nine nested calls fit, a tenth does not.
    auto chain = [](int calls) {
        QByteArray text;
        for (int p = 1; p <= calls + 1; ++p) {
            text += "O" + QByteArray::number(p) + "\n";
            if (p <= calls)
                text += "M98 P" + QByteArray::number(p + 1) + "\n";
            text += "M99\n";
        }
        return text;
    };
    const QByteArray nine = chain(9);
    const NcText nineText(nine);
    EXPECT_TRUE(CheckRun(nineText, ProgramMap::fromText(nineText), 0, false, 9).isEmpty());
    const QByteArray ten = chain(10);
    const NcText tenText(ten);
    // The call named is the tenth, in O10, not the main program's line.
    EXPECT_EQ(displayed(CheckRun(tenText, ProgramMap::fromText(tenText), 0, false, 9)),
              QStringList({QString::fromUtf8("00029:M98P11 呼出のﾈｽﾄが10ﾚﾍﾞﾙを超えます")}));
    // Also when the program that nests too deep was looked at before, from
    // a shallower call.
    const NcText twoWays("O1\nM98 P10\nM98 P2\nM30\n"
                         "O2\nM98 P3\nM99\nO3\nM98 P4\nM99\nO4\nM98 P5\nM99\nO5\nM98 P6\nM99\n"
                         "O6\nM98 P7\nM99\nO7\nM98 P8\nM99\nO8\nM98 P9\nM99\nO9\nM98 P10\nM99\n"
                         "O10\nM98 P11\nM99\nO11\nX1\nM99\n");
    EXPECT_EQ(displayed(CheckRun(twoWays, ProgramMap::fromText(twoWays), 0, false, 9)),
              QStringList({QString::fromUtf8("00030:M98P11 呼出のﾈｽﾄが10ﾚﾍﾞﾙを超えます")}));
}

// A called program must reach M99 before the text ends or the next program starts. An M30 or %
// reached first also ends it, jumps are followed, and a loop with no way out is not listed.
TEST(CallCheck, ACalledProgramMustEndBeforeTheNextOne)
{
    struct Case
    {
        const char* what;
        const char* text;
        const char* listed; // empty: the run may go
    };
    const Case cases[] = {
        {"the text ends", "O1\nM98 P2\nX9\nM30\nO2\nX2\n",
         "00002:M98P2 呼出先がM99で終わっていません"},
        {"the next program begins", "O1\nM98 P2\nX9\nM30\nO2\nX2\nO3\nX3\nM99\n",
         "00002:M98P2 呼出先がM99で終わっていません"},
        {"a jump past the M99", "O1\nM98 P2\nM30\nO2\nGOTO 5\nM99\nN5 X1\nO3\nM99\n",
         "00002:M98P2 呼出先がM99で終わっていません"},
        {"deeper down", "O1\nM98 P2\nM30\nO2\nM98 P3\nM99\nO3\nX3\n",
         "00005:M98P3 呼出先がM99で終わっていません"},
        {"M99 (SUB) in a comment is no M99", "O1\nM98 P2\nM30\nO2\nX2 (M99)\nO3\nM99\n",
         "00002:M98P2 呼出先がM99で終わっていません"},
        {"M99 ends it", "O1\nM98 P2\nM30\nO2\nX2\nM99\n", ""},
        {"M30 ends the run", "O1\nM98 P2\nX9\nM30\nO2\nX2\nM30\nO3\nM99\n", ""},
        {"% ends the data", "O1\nM98 P2\nX9\nM30\nO2\nX2\n%\n", ""},
        {"a jump back to the M99", "O1\nM98 P2\nM30\nO2\nN1 X1\nGOTO 3\nN3 M99\n", ""},
        {"an endless loop is the control's", "O1\nM98 P2\nM30\nO2\nN1 X1\nGOTO 1\nO3\n", ""},
    };
    for (const Case& c : cases) {
        const NcText text(c.text);
        const QStringList shown =
            displayed(CheckRun(text, ProgramMap::fromText(text), 0, false, 9));
        // An empty listed string means the run must pass with no entries.
        EXPECT_EQ(shown, *c.listed ? QStringList(QString::fromUtf8(c.listed)) : QStringList())
            << c.what;
    }
}
