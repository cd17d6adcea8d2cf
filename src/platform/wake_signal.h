#pragma once

// A descriptor that becomes readable when raised: a thread blocked in poll()
// on a port wakes at once when another thread asks something of it (a stop,
// a yield), instead of waking every few milliseconds to look.
class WakeSignal
{
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    void raise();
    // Takes the signal down (the woken thread, before it looks at why).
    void clear();
    // -1 when it could not be made: waits then end by their time-outs only.
    int descriptor() const { return m_fd; }

private:
    int m_fd = -1;
};

// Takes down the signal behind `descriptor` (a port that was woken by it).
void TakeWakeSignalDown(int descriptor);
