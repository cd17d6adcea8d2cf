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
    // `bitsPerChar` counts start, data, parity and stop bits (10.5 with 1.5
    // stop bits).
    void setLine(int baudRate, double bitsPerChar,
                 std::chrono::microseconds writeLatency = std::chrono::microseconds(1000));
    // A fixed number of characters on their way instead (buffers beyond a
    // write latency, such as a device server's).
    void setAllowance(int allowance) { m_allowance = allowance > 0 ? allowance : 1; }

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

// How long to sleep while the driver still holds characters: about as long
// as they take on the wire, so the line stays busy. When the count has not
// moved since the last look, the line is held (CTS off, XOFF) and each nap
// doubles, up to 20 ms: a hold of minutes costs some fifty wake-ups a
// second instead of thousands.
class HeldLineNap
{
public:
    std::chrono::nanoseconds next(int waiting, std::chrono::nanoseconds charTime);

private:
    int m_lastWaiting = -1;
    std::chrono::nanoseconds m_nap{0};
};

// One look of a paced port before its next character. It may go when the
// model has room for it and the driver holds fewer than the allowance; a
// driver holding more is held (CTS off, XOFF), and the port looks again after
// the nap, which grows while the count stays put. `waiting` is the driver's
// output count; -1 (it cannot be read) leaves the model alone to decide.
struct PaceStep
{
    std::chrono::nanoseconds wait{0}; // zero: hand the character over now
    HeldLineNap nap;                  // carried into the next look
};
PaceStep NextPaceStep(const WritePacer& pacer, WritePacer::Clock::time_point now, int waiting,
                      HeldLineNap nap);
