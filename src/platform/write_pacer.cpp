#include "platform/write_pacer.h"

#include <algorithm>

void WritePacer::setLine(int baudRate, int bitsPerChar, std::chrono::microseconds writeLatency)
{
    const int baud = std::max(baudRate, 1);
    const int bits = std::max(bitsPerChar, 1);
    m_charTime = std::chrono::nanoseconds(1'000'000'000LL * bits / baud);
    const auto latency = std::chrono::duration_cast<std::chrono::nanoseconds>(writeLatency);
    m_allowance = int((latency.count() + m_charTime.count() - 1) / m_charTime.count()) + 1;
}

void WritePacer::written(Clock::time_point now)
{
    m_lineFree = std::max(m_lineFree, now) + m_charTime;
}

int WritePacer::outstanding(Clock::time_point now) const
{
    if (m_lineFree <= now)
        return 0;
    const auto left = m_lineFree - now;
    return int((left.count() + m_charTime.count() - 1) / m_charTime.count());
}

std::chrono::nanoseconds WritePacer::waitBeforeNext(Clock::time_point now) const
{
    // Another may go once no more than allowance - 1 are left on their way.
    const auto goes = m_lineFree - m_charTime * (m_allowance - 1);
    return goes > now ? std::chrono::duration_cast<std::chrono::nanoseconds>(goes - now)
                      : std::chrono::nanoseconds(0);
}
