#pragma once

#include "platform/wake_signal.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class QString;

// What the window and a transfer's thread both touch while the transfer
// runs: the operator's requests (stop, next step), whether a transfer is
// active, and the counters of the remaining-time estimate. All of it is
// atomic; everything else of a transfer belongs to its thread alone.
//
// The transfer thread never polls these in a busy loop: its waits sleep on
// the wake-up below, so "中止" ends any wait at once.
class TransferControl
{
public:
    // Who asked for the stop. Only the operator's "中止" may throw away what
    // a reception received; a close of the window or a termination signal
    // keeps it.
    enum class StopCause : int
    {
        Operator,
        // F3 or Escape: a key pressed for something else is enough, so a
        // reception keeps what came, as for a close.
        Key,
        WindowClosed,
        Signal
    };

    std::atomic<bool> AbortRequested{false};
    std::atomic<StopCause> StopRequestedBy{StopCause::Operator};
    std::atomic<bool> StepRequested{false};
    std::atomic<bool> TransferActive{false};

    // A reception that waits for its data gives the line up, unlike a stop:
    // once data flow, it goes on to its end (see ReceiveStream).
    std::atomic<bool> YieldRequested{false};

    std::atomic<int32_t> TotalBytes{0};
    std::atomic<int32_t> SentBytes{0};
    std::atomic<int32_t> RateBaseBytes{0};
    std::atomic<int32_t> RemainingSeconds{0};

    // From the window: stop the transfer, or let a step send go on by a line.
    void requestAbort(StopCause cause = StopCause::Operator);
    void requestStep();
    // Asks a reception still waiting for data to end (a server's next job).
    void requestYield();

    // Set while no transfer runs, read by the transfer: every log line as
    // it is logged (a server keeps each machine's log as lines come), and
    // whether a transfer replaces its kind's log file at its end.
    std::function<void(const QString& line)> LogObserver;
    bool WritesLogFiles = true;
    // Nobody is there to answer (a run from the command line that ends the
    // program): every question gets its answer at once, and the log says
    // which.
    bool Unattended = false;

    // Readable after any request above: a port's wait polls it too, so a
    // transfer blocked on a silent line hears a stop at once.
    int wakeDescriptor() const { return m_wakeSignal.descriptor(); }

    // On the transfer thread: waits up to `ms`; false when a stop was
    // requested (before or during the wait).
    bool sleepUnlessAborted(int ms);
    // On the transfer thread: waits up to `ms` for a step or a stop.
    void waitForStepOrAbort(int ms);

private:
    void wake();

    std::mutex m_mutex;
    std::condition_variable m_wakeUp;
    WakeSignal m_wakeSignal;
};
