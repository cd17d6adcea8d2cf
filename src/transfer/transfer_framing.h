#pragma once

#include "transfer/send_job.h"

class TransferLink;
class TransferView;
struct TransferState;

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
