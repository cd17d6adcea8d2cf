#pragma once

#include <chrono>

// Paces writes to a serial adapter whose driver cannot tell when a
// character has left the wire (USB adapters: their output count falls to
// zero as soon as the chip's FIFO has taken a byte). Writing on when the
// count is zero fills that FIFO, and a DC3 from the control then lets a whole
// FIFO through. The pacer instead models the line: each character takes a
// character time on the wire, after the ones before it; another may be handed
// over while fewer than `allowance` are still on their way, enough to cover
// the adapter's write latency so the line never idles.
class WritePacer
{
public:
    using Clock = std::chrono::steady_clock;

    // `writeLatency`: how long a write takes to reach the chip (a USB frame
    // or two).
    void setLine(int baudRate, int bitsPerChar,
                 std::chrono::microseconds writeLatency = std::chrono::microseconds(1000));

    std::chrono::nanoseconds characterTime() const { return m_charTime; }
    // Characters that may be on their way at once: the latency in
    // characters, rounded up, plus the one on the wire.
    int allowance() const { return m_allowance; }

    // A character was handed to the driver at `now`.
    void written(Clock::time_point now);
    // Characters handed over and, by the model, not yet off the wire.
    int outstanding(Clock::time_point now) const;
    // How long from `now` until another character may be handed over; zero
    // when it may go at once.
    std::chrono::nanoseconds waitBeforeNext(Clock::time_point now) const;
    // The model's line is idle again (after a purge or a long pause).
    void reset() { m_lineFree = {}; }

private:
    std::chrono::nanoseconds m_charTime{std::chrono::microseconds(1042)};
    int m_allowance = 2;
    Clock::time_point m_lineFree{}; // when the last character handed over leaves the wire
};
