#pragma once

#include "common/transfer_control.h"
#include "common/transfer_state.h"

#include <QObject>

#include <functional>
#include <memory>
#include <thread>

class TransferRelay;
class TransferView;

// One transfer of any kind (send, reception, DNC run), as its thread runs it.
class Transfer
{
public:
    virtual ~Transfer() = default;
    // Runs on the transfer thread until the transfer has completed or stopped.
    virtual void run() = 0;
    // What the window needs to know; read after run() has returned.
    virtual TransferOutcome outcome() const = 0;
};

// Owns a transfer's thread from start to end. The window asks it to start a
// transfer or to stop the one running, and hears about the end through
// finished(), which is emitted on the window's thread after the transfer's
// thread has ended; the window never waits for the transfer.
class TransferRunner : public QObject
{
    Q_OBJECT
public:
    // Makes the transfer; it talks to the window through `view` and reads
    // the operator's requests from `control`.
    using Factory =
        std::function<std::unique_ptr<Transfer>(TransferView& view, TransferControl& control)>;

    // `window` is the window's view; it lives on this object's thread.
    explicit TransferRunner(TransferView& window, QObject* parent = nullptr);
    // A transfer still running is stopped; its questions are no longer shown.
    ~TransferRunner() override;

    // False (and nothing started) while a transfer runs.
    bool start(const Factory& make);
    // From start() until finished() has been emitted.
    bool isRunning() const { return m_running; }
    void requestStop(TransferControl::StopCause cause = TransferControl::StopCause::Operator)
    {
        m_control.requestAbort(cause);
    }
    void requestStep() { m_control.requestStep(); }
    TransferControl& control() { return m_control; }

signals:
    void finished(const TransferOutcome& outcome);

private:
    void threadEnded();

    TransferView& m_window;
    TransferControl m_control;
    std::unique_ptr<TransferRelay> m_relay;
    std::unique_ptr<Transfer> m_transfer;
    std::thread m_thread;
    bool m_running = false;
};
