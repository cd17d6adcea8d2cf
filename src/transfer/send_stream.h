#pragma once

#include "transfer/send_filter.h"
#include "transfer/stream_transfer.h"
#include "transfer/transfer_framing.h"

#include <QElapsedTimer>
#include <QString>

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
    // Ends the pass after a stop; the operator's stop is told to the control
    // with DC4 also when it came while the control held the line.
    PassResult stopped();
    void showHold(bool held);
    bool sendOspHeader();
    void showRemaining();
    void estimateIfDue();

    bool m_skipProgram = false;
    int m_repeatCount = 0;
    QElapsedTimer m_estimateClock;
};

// A send as the transfer runner runs it.
using SendTransfer = StreamTransfer<SendJob, SendStream>;
