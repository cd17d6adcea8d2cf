#pragma once

#include "filesearch/file_search.h"

#include <QList>
#include <QMutex>
#include <QObject>

#include <atomic>
#include <thread>

// Runs a file search on a thread of its own and hands its results to the
// thread that started it in batches: gathered for a tenth of a second at
// most, and given out a thousand at a time with the event loop free between,
// so the window stays live however many there are. Cancelling takes effect
// at the search's next piece of work.
class FileSearchRunner : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype kDeliveryLimit = 1000;

    explicit FileSearchRunner(QObject* parent = nullptr);
    ~FileSearchRunner() override; // cancels and waits

    // Starts a search; one at a time.
    bool start(FileSearchPlan plan);
    // From start() until finished() has been emitted.
    bool running() const { return m_active; }
    // Asks the search to stop; the results found so far and finished()
    // follow soon.
    void cancel();
    // Stops the search and waits for its thread: results not yet given out
    // are dropped, and finished() has been emitted when this returns.
    void cancelAndWait();

signals:
    void found(const QList<FileSearchHit>& hits);
    void finished(const FileSearchOutcome& outcome);

private:
    class Sink;
    void post(quint64 generation, QList<FileSearchHit>&& hits); // searching thread
    void postDelivery(quint64 generation);                      // with m_mutex held
    void deliver(quint64 generation);
    void threadEnded(quint64 generation);
    void finish();

    std::thread m_thread;
    bool m_active = false;
    bool m_threadEnded = false;
    quint64 m_generation = 0; // of the search last started; posted calls of others are dropped
    std::atomic<bool> m_cancel{false};
    QMutex m_mutex; // guards the three below
    QList<FileSearchHit> m_pending;
    bool m_deliveryPosted = false;
    FileSearchOutcome m_outcome;
};
