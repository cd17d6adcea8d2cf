#include "transfer/transfer_runner.h"

#include "transfer/transfer_relay.h"

TransferRunner::TransferRunner(TransferView& window, QObject* parent)
    : QObject(parent), m_window(window)
{
}

TransferRunner::~TransferRunner()
{
    if (m_thread.joinable()) {
        // The transfer may be waiting for an answer the window will never
        // give now: answer it, stop the transfer, and let its thread end.
        m_relay->shutDown();
        m_control.requestAbort(TransferControl::StopCause::WindowClosed);
        m_thread.join();
    }
}

bool TransferRunner::start(const Factory& make)
{
    if (m_running)
        return false;
    // A request left over from an earlier transfer must not touch this one.
    m_control.AbortRequested = false;
    m_control.StopRequestedBy = TransferControl::StopCause::Operator;
    m_control.StepRequested = false;
    m_control.YieldRequested = false;
    m_control.TotalBytes = 0;
    m_control.SentBytes = 0;
    m_control.RateBaseBytes = 0;
    m_control.RemainingSeconds = 0;

    m_relay = std::make_unique<TransferRelay>(m_window);
    m_transfer = make(*m_relay, m_control);
    if (!m_transfer)
        return false;
    m_running = true;
    Transfer* transfer = m_transfer.get();
    m_thread = std::thread([this, transfer] {
        try {
            transfer->run();
        } catch (...) {
            // A transfer handles its own errors; nothing may escape its thread.
        }
        QMetaObject::invokeMethod(this, &TransferRunner::threadEnded, Qt::QueuedConnection);
    });
    return true;
}

void TransferRunner::threadEnded()
{
    m_thread.join(); // the thread has nothing left to do
    m_relay->flush();
    const TransferOutcome outcome = m_transfer->outcome();
    m_transfer.reset();
    m_running = false;
    emit finished(outcome);
}
