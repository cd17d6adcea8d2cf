#pragma once

#include "platform/clock.h"

#include <QList>

#include <functional>
#include <mutex>

// A clock whose fixed waits take no time, except those of the lengths in
// `realWaits`; it records each wait asked for. `onWait` lets a test see (or
// change) what had happened by then.
class RecordingClock : public Clock
{
public:
    int waitMs(int ms) const override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_waits.append(ms);
        }
        if (onWait)
            onWait(ms);
        return realWaits.contains(ms) ? ms : 0;
    }
    QList<int> waits() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waits;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_waits.clear();
    }

    std::function<void(int)> onWait;
    QList<int> realWaits;

private:
    mutable std::mutex m_mutex;
    mutable QList<int> m_waits;
};
