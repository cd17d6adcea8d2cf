#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

// How late a 100 ms timer of the window comes at worst once started: how
// long the window's thread was kept from its events.
class WindowLag
{
public:
    WindowLag()
    {
        m_timer.setInterval(100);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_clock.isValid())
                m_worst = std::max(m_worst, m_clock.restart() - 100);
            else
                m_clock.start();
        });
    }
    void start() { m_timer.start(); }
    qint64 worstMs() const { return m_worst; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_worst = 0;
};
