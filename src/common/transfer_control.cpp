#include "common/transfer_control.h"

#include <chrono>

void TransferControl::wake()
{
    // Taking the lock orders the flag before a waiter's check of it, so a
    // request made just before a wait starts is never missed.
    {
        std::lock_guard<std::mutex> lock(m_mutex);
    }
    m_wakeUp.notify_all();
    m_wakeSignal.raise();
}

void TransferControl::requestAbort(StopCause cause)
{
    // A close that follows the operator's stop does not make it the close's.
    if (!AbortRequested.load())
        StopRequestedBy = cause;
    AbortRequested = true;
    wake();
}

void TransferControl::requestYield()
{
    YieldRequested = true;
    wake();
}

void TransferControl::requestStep()
{
    StepRequested = true;
    wake();
}

bool TransferControl::sleepUnlessAborted(int ms)
{
    if (ms > 0) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wakeUp.wait_for(lock, std::chrono::milliseconds(ms),
                          [this] { return AbortRequested.load(); });
    }
    return !AbortRequested.load();
}

void TransferControl::waitForStepOrAbort(int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wakeUp.wait_for(lock, std::chrono::milliseconds(ms),
                      [this] { return StepRequested.load() || AbortRequested.load(); });
}
