#pragma once

#include "nctools/nc_text.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// The code of a block: the line without its comments ("(" … ")", and with
// `semicolonComments` what follows ";" or "'"). Words in comments are text.
QByteArray CodeOf(QByteArrayView line, bool semicolonComments);

// What one line of NC text means to a DNC run. The words are read from the
// code of the line, as words with their numbers: M300 is not M30, and
// "(SUB ENDS WITH M99)" holds no M99.
struct DncLineMeaning
{
    enum class Kind
    {
        Transmit, // sent to the control
        Call,     // M98, M198 or G65: the called program's body instead
        Jump,     // GOTO n: on at the N line n of this program
        Return,   // M99: back to the caller (or the end of a main program)
        Refused,  // something the PC cannot carry out (see Refusal)
    };
    // What a DNC run cannot do, and why.
    enum class Refusal
    {
        None,
        MacroVariable,      // a P or GOTO number given by a variable, or none at all
        ConditionalJump,    // IF [...] GOTO n: the condition cannot be evaluated here
        ReturnToSequence,   // M99 P n
        MacroArguments,     // G65 with argument words
        RepeatWithoutCount, // an L without digits
        BlockSkip,          // "/": whether the block runs is the control's switch
    };

    Kind kind = Kind::Transmit;
    Refusal refusal = Refusal::None;
    Kind lineKind = Kind::Transmit; // what the line is, refused or not
    QByteArray callWord;            // "M98", "M198" or "G65"
    QByteArray number;              // the P number of a call or M99, the n of a GOTO:
                                    // digits without leading zeros; empty when not plain
    int repeat = 1;                 // L of a call: L0 and L1 both run the body once
    qint64 repeatWritten = -1;      // the L value as written; -1 without an L
    QByteArray remainder;           // the other words of a call line, blanks removed
    bool programEnd = false;        // M02, M2 or M30: ends the data after the line
    QByteArray endWord;             // the first of those as written ("M30", "M02")
    bool percent = false;           // a "%" in the code: ends the data, is not sent
};

DncLineMeaning ClassifyDncLine(QByteArrayView line, bool semicolonComments);

// What the editor's jump from a line looks at, read with the same words and
// comments as a DNC run: the first P word (any line with one names a
// program: M98, M198, G65, also a dwell's P) and the first GOTO, conditional
// or not.
struct JumpWords
{
    bool hasP = false;
    QByteArray pNumber; // PlainDigits of its value; empty for "#100", "[…]", nothing
    bool m99 = false;
    bool hasGoto = false;
    QByteArray gotoNumber;
};
JumpWords ReadJumpWords(QByteArrayView line, bool semicolonComments);

// Numbers are compared as digit strings, so that no number is too long and
// P12 meets O0012: the digits without leading zeros ("0" for zeros only),
// empty when `value` is not a plain run of digits ("12AB", "#1", "1.").
QByteArray PlainDigits(QByteArrayView value);

// The program number of a program-number line ("O1234 (SHAFT)", ":12",
// "O0012") as PlainDigits; empty when it is not a plain number.
QByteArray ProgramNumberOf(QByteArrayView programLine);
