#pragma once

#include "dnc/call_target.h"

#include <QList>
#include <QString>

// A call (or a jump the PC cannot follow) found by a check, and what became
// of it.
struct CallCheckEntry
{
    int line = 0;           // 0-based line of the call
    QByteArray callText;    // "M98P1234", "G65P9010", "GOTO20"
    bool found = false;     // the target exists and nothing forbids the call
    bool recursive = false; // the called program calls back into itself
    bool tooDeep = false;   // the call would nest deeper than the run follows
    // The called program runs on into the next program or past the end of
    // the text without an M99 or an end of the data.
    bool unterminated = false;
    QList<int> twins; // 0-based number lines of a program number given twice
    TargetFailure failure = TargetFailure::None;
    DncLineMeaning::Refusal refusal = DncLineMeaning::Refusal::None;

    // "00057:M98P1234": the 1-based line, at least five digits.
    QString display() const;
    // Why it cannot run, in the log's words; empty when it can.
    QString problem() const;
};

// "ﾃﾞｰﾀﾁｪｯｸ": every call of the text, once per (call word, number), in text
// order, with whether its program exists; also the calls the PC cannot
// carry out, and the calls that make a program call itself.
QList<CallCheckEntry> CheckCalls(const NcText& text, const ProgramMap& programs,
                                 bool semicolonComments);

// Before the first byte of a run: everything the main program (beginning at
// 0-based line `mainLine`) can reach through calls and jumps, followed
// program by program. Empty when every call and jump resolves to one
// program or N line, no program calls back into itself, no call nests
// deeper than `maxLevels` and every called program ends (M99, or an end of
// the data) before the next program or the end of the text.
QList<CallCheckEntry> CheckRun(const NcText& text, const ProgramMap& programs, int mainLine,
                               bool semicolonComments, int maxLevels);
