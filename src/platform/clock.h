#pragma once

#include <QDateTime>

// Time as the program sees it: the wall clock for log lines and stamps, and
// how long a fixed wait (a transfer's pauses, the window's completion delay)
// really lasts. Tests hand in a clock whose waits take no time.
class Clock
{
public:
    virtual ~Clock() = default;

    virtual QDateTime now() const { return QDateTime::currentDateTime(); }
    // The milliseconds a fixed wait of `ms` takes.
    virtual int waitMs(int ms) const { return ms; }

    // The real clock.
    static Clock& system();
};
