#pragma once

#include "app/options.h"
#include "profiles/profile.h"
#include "transfer/send_filter.h"
#include "transfer/stream_transfer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QSet>
#include <QStringList>

#include <functional>

class Clock;
class TransferLink;
class TransferView;
struct TransferState;

// What a send works on: a snapshot of the editor taken when it starts, and
// the settings in force at that moment.
struct SendJob
{
    QByteArray text;                     // the editor text as CP932 bytes
    QList<qsizetype> lineStarts;         // where each line of `text` starts
    int textLength = 0;                  // bytes of the editor text, CR LF between lines
    QString documentName;                // the document's file name
    QStringList logOpening;              // the log lines the send starts with
    // Selective send: the 0-based lines of `text` where the programs not to
    // send begin. By line, not by text: two programs may share a header.
    QSet<int> excludedProgramStarts;
    bool buildIndexWhileSending = false; // the program-number index was empty
    ActiveProfile profile;
    int SetNo = 1;
    Options options;
    bool hiddenInTray = false;
    bool RepeatSend = false;      // pass after pass until stopped
    int RepeatCount = 0;          // the pass number shown for the first pass
    bool StepSendEnabled = false; // each line waits for the step key

    // Takes an editor text (any line ends) as the text of the job.
    void setText(const QString& text);
    // Takes CP932 bytes as the editor holds them. Lines end where the editor
    // ends them: at CR LF, at LF, and at a CR on its own.
    void setCp932Text(QByteArray bytes);
    // The editor's text (UTF-8) as it stands when the send starts.
    void takeEditorText(QByteArrayView utf8);

    int lineCount() const { return int(lineStarts.size()); }
    // Line `index` (0-based) without its line end.
    QByteArray line(int index) const;
};

// Start, start and end characters, abort: the framing every send and DNC run
// shares. Kind 0 is a plain send, kind 1 a DNC run (error numbers + 2000).
// The operations returning int give 0 to go on and 100 to stop.
class TransferFraming
{
public:
    TransferFraming(TransferLink& link, TransferState& state, TransferView& view,
                    const SendJob& job);
    virtual ~TransferFraming() = default;

    int PrepareTransfer(int kind);
    int WaitForStart(int kind);
    int SendStartCharacters(int kind);
    int SendEndCharacters(int kind);
    void AbortTransfer(int kind);
    void AbortOnError(int kind);

    void SendLineEnd();
    void SendFeed();

protected:
    // The start of every pass: screen saver off, the transfer face of the
    // bar, the step button as the step send asks.
    void BeginSendPass();
    // Waits for the step key (or button); false when "中止" came instead.
    // `errorNumber` (when not 0) is the step recorded while waiting.
    bool waitForStep(int errorNumber);
    // Step 2 of PrepareTransfer for a DNC run: the start dialog; false when
    // the run must not start.
    virtual bool runStartDialog() { return true; }
    // Sends one character and stores the result in LastCharAborted. Once a
    // character has stopped the transfer nothing more goes out, so a stop in
    // the middle of a group (leader, line end, "%%") is never lost.
    bool send(char c);
    // A fixed wait (4 s before the port closes, InvTime, ...) that "中止"
    // cuts short; false when a stop was requested.
    bool pause(int milliseconds);
    static int base(int kind) { return 2000 * kind; }
    void endTransfer(bool succeeded);
    // Writes LogText to the log of `kind`; tells the operator when it cannot.
    void writeLog(int kind);

    TransferLink& m_link;
    TransferState& m_state;
    TransferView& m_view;
    const SendJob& m_job;
    const SendSettings& m_send;
    const Options& m_options;
};

// Sends the text to the control line by line, with its filters, repeat passes,
// step send and selective send; runs on the transfer thread.
class SendStream : public TransferFraming
{
public:
    SendStream(TransferLink& link, TransferState& state, TransferView& view, const SendJob& job);

    // Runs the send until it completes or stops; reports through the view
    // and leaves the result in the state.
    void run();

    // The OSP header's file name: the document name with an OSP extension
    // kept (.MIN, .SUB, .SDF, .RBT, .SSB, .RPD) or replaced by .MIN, in upper case.
    static QString OspFileName(const QString& documentName);

private:
    enum class PassResult
    {
        Completed,
        Stopped
    };
    PassResult runPass();
    bool sendOspHeader();
    void showRemaining();
    void estimateIfDue();

    bool m_skipProgram = false;
    int m_repeatCount = 0;
    QElapsedTimer m_estimateClock;
};

// A send as the transfer runner runs it.
using SendTransfer = StreamTransfer<SendJob, SendStream>;
