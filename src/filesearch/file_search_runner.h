#pragma once

#include "filesearch/file_search.h"

#include <QList>
#include <QMutex>
#include <QObject>

#include <atomic>
#include <functional>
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
    // The width of a result line as shown (FileSearchResultLine); called on
    // the searching thread, so the window's thread never measures a million.
    using Measure = std::function<int(const QString& resultLine)>;

    explicit FileSearchRunner(QObject* parent = nullptr);
    ~FileSearchRunner() override; // cancels and waits

    // Starts a search; one at a time. Each hit's `width` is set by `measure`
    // when one is given.
    bool start(FileSearchPlan plan, Measure measure = {});
    // From start() until finished() has been emitted.
    bool running() const { return m_active; }
    // Stops the search: results not yet given out are dropped at once, and
    // finished() follows as soon as the search's thread has noticed, with
    // the outcome marked cancelled.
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
    bool m_cancelled = false; // by cancel(), since the last start
    std::atomic<bool> m_cancel{false};
    QMutex m_mutex; // guards the four below
    QList<FileSearchHit> m_pending;
    bool m_dropping = false; // cancelled: what the search still posts is not wanted
    bool m_deliveryPosted = false;
    FileSearchOutcome m_outcome;
};
