/*
 * Runs the line model. setLine derives the character time and the allowance, written() moves the
 * time the line frees, and NextPaceStep takes the model's wait, lengthened by a nap while the
 * driver's own count is at or above the allowance.
 */
#include "platform/write_pacer.h"

#include <algorithm>

void WritePacer::setLine(int baudRate, double bitsPerChar, std::chrono::microseconds writeLatency)
{
    const int baud = std::max(baudRate, 1);
    const double bits = std::max(bitsPerChar, 1.0);
    // At 9600 baud and 10 bits a character takes 1e9 * 10 / 9600 = 1,041,666 ns.
    m_charTime = std::chrono::nanoseconds(static_cast<long long>(1e9 * bits / baud));
    const auto latency = std::chrono::duration_cast<std::chrono::nanoseconds>(writeLatency);
    // The latency in whole characters, rounded up, plus one: 1 ms at 1,041,666 ns gives 1 + 1 = 2.
    m_allowance = int((latency.count() + m_charTime.count() - 1) / m_charTime.count()) + 1;
}

void WritePacer::written(Clock::time_point now)
{
    // A character queues behind the last one still on the wire, or starts at `now` if the model's
    // line has gone idle.
    m_lineFree = std::max(m_lineFree, now) + m_charTime;
}

int WritePacer::outstanding(Clock::time_point now) const
{
    if (m_lineFree <= now)
        return 0;
    const auto left = m_lineFree - now;
    // Rounded up, so a character partly sent still counts as outstanding.
    return int((left.count() + m_charTime.count() - 1) / m_charTime.count());
}

std::chrono::nanoseconds HeldLineNap::next(int waiting, std::chrono::nanoseconds charTime)
{
    using namespace std::chrono;
    constexpr nanoseconds kLongest = milliseconds(20);
    const nanoseconds onTheWire =
        std::clamp<nanoseconds>(charTime * std::max(waiting, 1), microseconds(50), kLongest);
    // A count unchanged since the last look doubles the previous nap, never below what the waiting
    // bytes need and never above 20 ms; a changed count starts again from that time.
    m_nap =
        waiting == m_lastWaiting ? std::min(std::max(m_nap * 2, onTheWire), kLongest) : onTheWire;
    m_lastWaiting = waiting;
    return m_nap;
}

std::chrono::nanoseconds WritePacer::waitBeforeNext(Clock::time_point now) const
{
    // Another may go once no more than allowance - 1 are left on their way.
    const auto goes = m_lineFree - m_charTime * (m_allowance - 1);
    // With an allowance of 2, the next character may go one character time before the line frees.
    return goes > now ? std::chrono::duration_cast<std::chrono::nanoseconds>(goes - now)
                      : std::chrono::nanoseconds(0);
}

PaceStep NextPaceStep(const WritePacer& pacer, WritePacer::Clock::time_point now, int waiting,
                      HeldLineNap nap)
{
    PaceStep step{pacer.waitBeforeNext(now), nap};
    // The nap only adds when the driver holds at least the allowance; a count of -1 never reaches
    // it, since the allowance is at least 1.
    if (waiting >= pacer.allowance())
        step.wait = std::max(step.wait, step.nap.next(waiting, pacer.characterTime()));
    return step;
}
