#pragma once

#include "dnc/call_target.h"
#include "nctools/program_index.h"
#include "transfer/send_filter.h"
#include "transfer/stream_transfer.h"
#include "transfer/transfer_framing.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>

// What a DNC run works on: the send's snapshot of the text and settings,
// and the program-number index as the window had it.
struct DncJob : SendJob
{
    QList<ProgramIndexEntry> programIndex;
};

// The DNC run: streams the main program chosen in the start dialog and
// expands every subprogram and macro call (M98, M198, G65) on the fly from
// the programs of the same text, with L repeats, GOTO jumps within a program
// and returns on M99; runs on the transfer thread.
class DncStream : public TransferFraming
{
public:
    // Nested calls the run follows: the main program and nine calls.
    static constexpr int kLevels = 10;
    // Calls, jumps and returns in a row without a line sent before the run
    // is taken for an endless loop.
    static constexpr int kStepsWithoutDataLimit = 1000000;

    DncStream(TransferLink& link, TransferState& state, TransferView& view, const DncJob& job);

    // Runs the DNC run until it completes or stops; reports through the view
    // and leaves the result in the state.
    void run();

protected:
    bool runStartDialog() override;

private:
    enum class PassResult
    {
        Completed,
        Stopped
    };
    struct Level
    {
        int returnLine = 0; // 1-based line after the call, for the caller
        QString label;      // Label2 of the caller
        int repeatLeft = 1; // runs of this level's body still to come
        int bodyLine = 0;   // 1-based first body line, where a repeat starts
        int program = -1;   // 0-based number line of the program run here
    };

    PassResult runPass();
    // Sends the data from the main program on; false when the run stopped.
    bool streamLines();
    // Sends editor line `lineNumber` (1-based), or with `remainder` the
    // other words of that call line.
    bool transmit(QByteArrayView line, int lineNumber, int errorNumber, bool remainder);
    // A stop while line `lineNumber` went out: says where and by whom, and
    // ends the run (an operator's stop tells the control with DC4 even when
    // it came while the control held the line).
    bool stopDuringLine(int lineNumber);
    void showHold(bool held);
    void setLevelPanel(const QString& text);
    bool stopAt(TargetFailure failure, DncLineMeaning::Refusal refusal, int errorNumber);
    bool refuse(const QString& logLine, const QString& message, int errorNumber);
    bool checkBeforeTheRun();
    void useText(const QByteArray& cp932Text);
    // Panel 1: the level, and `count` in brackets when given.
    void showLevel(qint64 count = -1);
    void showElapsedTime();
    QString elapsedText() const;
    void highlight(int line);

    const DncJob& m_dncJob;
    QByteArray m_ownText; // the text after files were added in the dialog
    QList<qsizetype> m_ownStarts;
    NcText m_text;
    ProgramMap m_programs;
    int m_startLine = 0; // 1-based number line of the main program
    bool m_dialogDone = false;
    int m_repeatCount = 0;
    QList<Level> m_levels;
    QString m_label;
    QElapsedTimer m_clock; // monotonic: a run through midnight shows the right time
    qint64 m_shownSecond = -1;
    bool m_sending = false; // panel 2 shows "＜＜ 送信中 ＞＞"
    bool m_held = false;    // the control holds the line with DC3
    QString m_levelPanel;   // what panel 1 shows
    SendFilterSettings m_filter;
};

// A DNC run as the transfer runner runs it.
using DncTransfer = StreamTransfer<DncJob, DncStream>;
