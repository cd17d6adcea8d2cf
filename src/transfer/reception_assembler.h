#pragma once

#include "profiles/profile.h"
#include "serial/tape_code.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// How a reception turns what the control punches into lines: the receive keys
// of the profile that matter here.
struct ReceptionFormat
{
    int Code = 0;     // 0 ISO/EIA detected, 1 ASCII, 2 EIA, 3 ISO
    int Change = 0;   // program-number letter: 0 as received, 1 ":" → "O", 2 "O" → ":"
    int Word = 0;     // 0 a blank before each address letter, 1 blanks removed, 2 as received
    int EndCode = 0;  // line end of the control: 0 LF, 1 LF+CR, 2 CR
    int SEChar = 0;   // "%" lines added: 0 at the start, 1 at the end, 2 both, 3 none
    bool osp = false; // an OSP control: a "$" header line names the file
    // The longest line taken; a longer one ends the tape as incomplete.
    qsizetype maxLine = 64 * 1024;

    // The keys of a profile's receive settings that shape the lines.
    static ReceptionFormat of(const ReceiveSettings& settings, bool osp);
};

// What one call of the assembler produced, in order of arrival.
struct ReceptionOutput
{
    QList<QByteArray> lines;       // completed lines to store (CP932, no line end)
    QStringList log;               // log messages ("  …\n")
    bool started = false;          // the start character came with this call
    bool startedOnPercent = false; // … and it was "%"
    QString detected;              // the code the detection found ("ISO", "EIA"), once
    QString programLabel;          // the newest Label2 text, if any
    QString ospFileName;           // the file name of an OSP header, once

    void clear() { *this = ReceptionOutput(); }
};

// The reception's line assembler: raw bytes from the line in; stored lines,
// the OSP file name, the end and the log events out. It waits for the start
// character, decodes the tape code (detecting ISO or EIA by parity when the
// profile says so), builds lines, normalises them (program-number letter,
// blanks, comments) and ends on the final "%", on DC4 or CAN, or on what
// cannot be part of an NC program. Pure: no port, no file, no window.
class ReceptionAssembler
{
public:
    enum class Phase
    {
        WaitingForStart,
        Receiving,
        Ended
    };
    enum class End
    {
        None,
        Percent,      // the final "%": complete
        StopSignal,   // DC4 or CAN between blocks, from the control: complete
        Finished,     // ended from outside (the operator with op10, DSR lost)
        BadCharacter, // a character no NC program holds: incomplete
        LineTooLong,  // no line end for maxLine bytes: incomplete, the piece kept
        Cancelled,    // CAN or DC4 in the middle of a block: the punch was cut,
                      // incomplete
        Interrupted,  // ended from outside before the data ended (the program
                      // closing): incomplete
    };

    explicit ReceptionAssembler(const ReceptionFormat& format);

    // Takes bytes as they came off the line; returns how many were used:
    // all of them, or up to and including the byte that ended the data.
    qsizetype feed(QByteArrayView bytes, ReceptionOutput& out);

    // Begins as if "%" and a line end had just come, in `mode`: a tape that
    // follows an end "%" on a line that is always read.
    void beginAfterPercent(ConversionMode mode, ReceptionOutput& out);

    // Ends the data from outside; `keepLineInProgress` stores the line being
    // built (DSR lost) instead of dropping it (a stop). `how` is Finished or
    // Interrupted; only a Finished tape gets its closing "%".
    void finish(bool keepLineInProgress, ReceptionOutput& out, End how = End::Finished);

    Phase phase() const { return m_phase; }
    // The tape's first line (its "%" line, or a first line of program) is
    // complete.
    bool dataStarted() const { return m_dataStarted; }
    End end() const { return m_end; }
    // An end that leaves a complete program (the caller may close the tape).
    bool complete() const
    {
        return m_end == End::Percent || m_end == End::StopSignal || m_end == End::Finished;
    }
    ConversionMode mode() const { return m_mode; }
    const QString& ospFileName() const { return m_ospFileName; }
    // Lines stored so far (the "%" lines added included).
    qint64 linesStored() const { return m_linesStored; }
    // Bytes of the data that arrived with bad parity, and the lines of the
    // file they are in (counted as stored, from 1).
    int parityErrors() const { return int(m_parityLines.size()); }
    const QList<qint64>& parityErrorLines() const { return m_parityLines; }
    // Stored lines that came from the control (the "%" lines added not
    // counted): none means nothing of a program arrived.
    qint64 dataLinesStored() const { return m_linesStored - m_linesAdded; }
    // Stored lines from the control that hold a program's text (not blank,
    // not a lone "%").
    qint64 programLinesStored() const { return m_programLines; }
    // The line being built: after a bad character, what came of its line.
    const QByteArray& lineInProgress() const { return m_line; }
    // The byte that ended the data as incomplete.
    uint8_t badByte() const { return m_badByte; }

private:
    enum class Kind
    {
        Text,
        Ignored,
        LineEnd,
        Stop
    };
    struct Decoded
    {
        Kind kind = Kind::Ignored;
        char c = 0;
        bool parityBad = false;
    };
    Decoded decode(uint8_t byte);
    void waitForStart(const Decoded& d, ReceptionOutput& out);
    void receive(const Decoded& d, ReceptionOutput& out);
    void completeLine(ReceptionOutput& out);
    // Steps of a line's completion that store it; false when it is held
    // over as the start of the next line (a lone "O" or ":").
    bool storeLine(QByteArray line, ReceptionOutput& out);
    void addCharacter(char c, ReceptionOutput& out);
    void endData(End how, ReceptionOutput& out);
    void store(const QByteArray& line, ReceptionOutput& out);
    // The line of the file the line being built becomes.
    qint64 storedLineNumber() const { return m_linesStored + 1; }
    void noteDropped(uint8_t byte, ReceptionOutput& out);
    void tellDropped(ReceptionOutput& out);

    ReceptionFormat m_format;
    Phase m_phase = Phase::WaitingForStart;
    End m_end = End::None;
    ConversionMode m_mode = ConversionMode::Undetermined;
    QByteArray m_line;
    bool m_percentInLine = false; // a "%" outside parentheses in the line
    bool m_dataStarted = false;
    bool m_afterLetter = true;
    bool m_insideParentheses = false;
    QString m_ospFileName;
    qint64 m_linesStored = 0;
    qint64 m_linesAdded = 0; // the "%" lines of SEChar
    qint64 m_programLines = 0;
    // TAB, DC1 and DC2 dropped from ISO data, counted for the log.
    struct Dropped
    {
        uint8_t byte;
        const char* name;
        int count;
    };
    Dropped m_dropped[3] = {{'\t', "TAB", 0}, {0x11, "DC1", 0}, {0x12, "DC2", 0}};
    QList<qint64> m_parityLines;
    int m_parityMark = 0; // ASCII: bytes left of a parity mark (0xFF 0x00 X)
    uint8_t m_badByte = 0;
};
