/*
 * Wraps an eventfd counter: raise() adds one so the descriptor reads ready, and one read takes the
 * whole count back to zero, taking the signal down.
 */
#include "platform/wake_signal.h"

#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

// Non-blocking, so taking down a signal nobody raised returns at once; close-on-exec keeps the
// descriptor out of started commands.
WakeSignal::WakeSignal() : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeSignal::~WakeSignal()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void WakeSignal::raise()
{
    if (m_fd < 0)
        return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_fd, &one, sizeof one);
}

void WakeSignal::clear()
{
    TakeWakeSignalDown(m_fd);
}

void TakeWakeSignalDown(int descriptor)
{
    if (descriptor < 0)
        return;
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(descriptor, &count, sizeof count);
}
