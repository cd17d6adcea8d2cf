#pragma once

#include "common/transfer_control.h"

#include <QDateTime>
#include <QString>

class Clock;

// What the window reads of a transfer once its thread has ended.
struct TransferOutcome
{
    int TransferDirection = 0; // 1 send or DNC, 2 reception
    int TransferKind = 0;      // 0 send, 1 DNC
    bool TransferSucceeded = false;
    bool SendPrepared = false;        // the send got as far as its preparation
    bool ReceivedDataPending = false; // a reception saved its data
    QString TransferFileName;
    int ErrorNumber = 0;
    QDateTime StartStamp; // when the data began; invalid when they never did
    QString Warning;      // something the operator must know of a finished transfer
};

// The working state of one transfer, owned by the transfer's thread; the
// window sees only `control` while the transfer runs and the outcome after
// its end.
struct TransferState
{
    explicit TransferState(TransferControl& control);
    TransferState(TransferControl& control, const Clock& clock);

    TransferControl& control;
    const Clock& clock;

    int TransferDirection = 0; // 1 send or DNC, 2 reception
    int TransferKind = 0;      // 0 send, 1 DNC
    QString TransferFileName;
    int ErrorNumber = 0;
    bool LastCharAborted = false;
    bool TransferSucceeded = false;
    bool SendPrepared = false;
    bool ReceivedDataPending = false;
    QString LogText;
    QDateTime StartStamp;
    QString Warning;

    // Appends a log line (date, time, message) to LogText.
    void log(const QString& message);
    bool abortRequested() const { return control.AbortRequested.load(); }
    // A fixed wait that "中止" cuts short; false when a stop was requested.
    bool pause(int ms);

    TransferOutcome outcome() const;
};
