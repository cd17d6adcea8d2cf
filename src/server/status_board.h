#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

// What the HTTP interface shows, kept where its threads can read it: each
// machine's latest JSON (written by the server's thread) and the event
// stream's subscribers, each with its own bounded queue.
class StatusBoard
{
public:
    // Events a subscriber that does not read may fall behind by; older
    // ones are dropped (the next machine event carries the whole state).
    static constexpr int kQueueLimit = 1000;
    // How long a stream gathers events before it writes them.
    static constexpr int kGatherMs = 100;

    class Subscriber
    {
    public:
        // Waits up to `ms` for events; the events as the stream's text, or
        // empty on time-out. False when the board closed.
        bool take(QByteArray* events, int ms);

    private:
        friend class StatusBoard;
        std::mutex m_mutex;
        std::condition_variable m_ready;
        std::deque<QByteArray> m_events;
        bool m_closed = false;
    };

    void setMachine(const QString& name, const QByteArray& json);
    QByteArray machine(const QString& name) const; // empty when there is none
    QList<QByteArray> machines() const;            // in the order first set

    // An event to every subscriber: "event: <kind>\ndata: <json>\n\n".
    void publish(const char* kind, const QByteArray& json);

    // A new subscriber gets one machine event per machine first.
    std::shared_ptr<Subscriber> subscribe();
    void unsubscribe(const std::shared_ptr<Subscriber>& subscriber);
    int subscriberCount() const;
    // Ends every stream (the server stops).
    void close();

private:
    static void push(Subscriber& s, const QByteArray& event);

    mutable std::mutex m_mutex;
    QList<QString> m_order;
    QMap<QString, QByteArray> m_machines;
    QList<std::shared_ptr<Subscriber>> m_subscribers;
    bool m_closed = false;
};
