/*
 * Holds each machine's latest JSON and fans events out to stream subscribers as "event:/data:"
 * text. The board's mutex guards the machines, their order and the subscriber list. Each
 * subscriber has its own mutex and condition variable. publish and close take the board's lock
 * first and then each subscriber's, in that order. A stream thread calls take() in a loop until it
 * returns false.
 */
#include "server/status_board.h"

#include <chrono>

namespace {

QByteArray eventText(const char* kind, const QByteArray& json)
{
    return QByteArray("event: ") + kind + "\ndata: " + json + "\n\n";
}

} // namespace

// Waits up to ms for a first event. When one came, it waits kGatherMs more, cut short only by a
// close, so later pushes join the batch. Then it drains the whole queue. It returns false once
// closed, even if it handed over events in the same call.
bool StatusBoard::Subscriber::take(QByteArray* events, int ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_ready.wait_for(lock, std::chrono::milliseconds(ms),
                     [this] { return m_closed || !m_events.empty(); });
    // What follows within a moment goes out in the same write: thirty busy
    // machines cost a stream a few writes a second, not hundreds. Only the
    // first event of a batch wakes the stream (see push()).
    if (!m_events.empty() && !m_closed)
        m_ready.wait_for(lock, std::chrono::milliseconds(kGatherMs), [this] { return m_closed; });
    events->clear();
    while (!m_events.empty()) {
        *events += m_events.front();
        m_events.pop_front();
    }
    return !m_closed;
}

// Only a push onto an empty queue notifies, since take() is then already gathering. Past
// kQueueLimit the oldest events go: the 1001st pushed drops the first.
void StatusBoard::push(Subscriber& s, const QByteArray& event)
{
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(s.m_mutex);
        first = s.m_events.empty();
        s.m_events.push_back(event);
        while (s.m_events.size() > size_t(kQueueLimit))
            s.m_events.pop_front();
    }
    if (first)
        s.m_ready.notify_one();
}

void StatusBoard::setMachine(const QString& name, const QByteArray& json)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A machine's place in m_order is set the first time it is set; later updates keep that place.
    if (!m_machines.contains(name))
        m_order.append(name);
    m_machines.insert(name, json);
}

QByteArray StatusBoard::machine(const QString& name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_machines.value(name);
}

QList<QByteArray> StatusBoard::machines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QList<QByteArray> all;
    for (const QString& name : m_order)
        all.append(m_machines.value(name));
    return all;
}

void StatusBoard::publish(const char* kind, const QByteArray& json)
{
    const QByteArray event = eventText(kind, json);
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& s : std::as_const(m_subscribers))
        push(*s, event);
}

std::shared_ptr<StatusBoard::Subscriber> StatusBoard::subscribe()
{
    auto subscriber = std::make_shared<Subscriber>();
    std::lock_guard<std::mutex> lock(m_mutex);
    // A subscriber made after close() starts closed, so its first take() returns false after at
    // most one gather.
    subscriber->m_closed = m_closed;
    for (const QString& name : std::as_const(m_order))
        push(*subscriber, eventText("machine", m_machines.value(name)));
    m_subscribers.append(subscriber);
    return subscriber;
}

void StatusBoard::unsubscribe(const std::shared_ptr<Subscriber>& subscriber)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_subscribers.removeAll(subscriber);
}

int StatusBoard::subscriberCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_subscribers.size());
}

void StatusBoard::close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = true;
    for (const auto& s : std::as_const(m_subscribers)) {
        {
            std::lock_guard<std::mutex> inner(s->m_mutex);
            s->m_closed = true;
        }
        s->m_ready.notify_all();
    }
}
