/*
 * Holds one transfer's working state: it appends timestamped lines to LogText, forwards each line
 * to the control's LogObserver, and waits through the shared TransferControl so that a stop cuts
 * the wait short.
 */
#include "common/transfer_state.h"

#include "common/log_line.h"
#include "platform/clock.h"

// Delegates to the full constructor with Clock::system().
TransferState::TransferState(TransferControl& control) : TransferState(control, Clock::system()) {}

TransferState::TransferState(TransferControl& control, const Clock& clock)
    : control(control), clock(clock)
{
}

void TransferState::log(const QString& message)
{
    const QString line = LogLine(message, clock.now());
    LogText += line;
    if (control.LogObserver)
        control.LogObserver(line);
}

bool TransferState::pause(int ms)
{
    // A non-positive ms becomes a zero wait, so the call only reports whether a stop is already
    // pending; otherwise the wait lasts as long as clock.waitMs(ms) returns.
    return control.sleepUnlessAborted(ms > 0 ? clock.waitMs(ms) : 0);
}

TransferOutcome TransferState::outcome() const
{
    TransferOutcome result;
    result.TransferDirection = TransferDirection;
    result.TransferKind = TransferKind;
    result.TransferSucceeded = TransferSucceeded;
    result.SendPrepared = SendPrepared;
    result.ReceivedDataPending = ReceivedDataPending;
    result.TransferFileName = TransferFileName;
    result.ErrorNumber = ErrorNumber;
    result.StartStamp = StartStamp;
    result.Warning = Warning;
    return result;
}
