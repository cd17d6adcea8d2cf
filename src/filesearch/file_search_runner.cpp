/*
 * Runs the search on a std::thread whose Sink gathers hits into batches and hands them to post(),
 * which queues them under m_mutex and schedules a single queued deliver() on the runner's thread.
 * deliver() gives out at most kDeliveryLimit hits per event and schedules itself again while more
 * are waiting. When the thread's work ends, it stores its outcome and queues threadEnded();
 * finish() emits finished() only once the thread is joined and no delivery is still waiting, so it
 * comes after the last batch given out. Each start() and each cancelAndWait() raises m_generation,
 * and every queued call from an older search then does nothing.
 */
#include "filesearch/file_search_runner.h"

#include <QMetaObject>
#include <QMutexLocker>

#include <chrono>

namespace {

constexpr auto kBatchInterval = std::chrono::milliseconds(100);
constexpr qsizetype kBatchSize = 5000;

} // namespace

// Gathers results on the searching thread and posts them now and then.
class FileSearchRunner::Sink : public FileSearchSink
{
public:
    Sink(FileSearchRunner& runner, quint64 generation, const Measure& measure)
        : m_runner(runner), m_generation(generation), m_measure(measure)
    {
    }
    // Destroyed before the thread stores its outcome, so the last batch is posted before
    // threadEnded() is queued.
    ~Sink() override { flush(); }

    void found(FileSearchHit&& hit) override
    {
        if (m_measure)
            hit.width = m_measure(FileSearchResultLine(hit));
        m_batch.append(std::move(hit));
        // A batch goes out once it holds kBatchSize hits, or once kBatchInterval has passed since
        // the last flush.
        if (m_batch.size() >= kBatchSize)
            flush();
        else
            idle();
    }
    void idle() override
    {
        if (!m_batch.isEmpty() && std::chrono::steady_clock::now() - m_last >= kBatchInterval)
            flush();
    }
    void flush()
    {
        // The clock restarts even when nothing is sent, so idle() counts its interval from the
        // last attempt.
        m_last = std::chrono::steady_clock::now();
        if (!m_batch.isEmpty())
            m_runner.post(m_generation, std::exchange(m_batch, {}));
    }

private:
    FileSearchRunner& m_runner;
    const quint64 m_generation;
    const Measure& m_measure;
    QList<FileSearchHit> m_batch;
    std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
};

FileSearchRunner::FileSearchRunner(QObject* parent) : QObject(parent) {}

FileSearchRunner::~FileSearchRunner()
{
    m_cancel = true;
    if (m_thread.joinable())
        m_thread.join();
}

bool FileSearchRunner::start(FileSearchPlan plan, Measure measure)
{
    if (m_active)
        return false;
    m_active = true;
    // Reset on the starting thread before the new thread exists, so the thread never sees the
    // previous search's state.
    m_threadEnded = false;
    m_cancelled = false;
    m_cancel = false;
    const quint64 generation = ++m_generation;
    {
        QMutexLocker lock(&m_mutex);
        m_pending.clear();
        m_dropping = false;
        m_deliveryPosted = false;
        m_outcome = {};
    }
    // m_active turns false only in finish(), and finish() runs only after the thread has been
    // joined (by threadEnded or cancelAndWait), so a joinable thread is never replaced here.
    m_thread =
        std::thread([this, generation, plan = std::move(plan), measure = std::move(measure)] {
            FileSearchOutcome outcome;
            {
                Sink sink(*this, generation, measure);
                // RunFileSearch polls m_cancel, which cancel(), cancelAndWait() and the destructor
                // set.
                outcome = RunFileSearch(plan, sink, m_cancel);
            }
            {
                QMutexLocker lock(&m_mutex);
                m_outcome = std::move(outcome);
            }
            // Queued, so threadEnded() runs on the runner's thread after any deliver() posted
            // before it.
            QMetaObject::invokeMethod(
                this, [this, generation] { threadEnded(generation); }, Qt::QueuedConnection);
        });
    return true;
}

void FileSearchRunner::cancel()
{
    if (!m_active)
        return;
    m_cancel = true;
    // Kept apart from m_cancel so that finish() can mark the outcome cancelled even when the
    // search had already ended on its own.
    m_cancelled = true;
    // The backlog of a fast search can be a million results: none of it is
    // handed on once the operator has stopped.
    QMutexLocker lock(&m_mutex);
    m_pending.clear();
    // Stays set until the next start(), so every batch the thread still posts is thrown away
    // inside post().
    m_dropping = true;
}

void FileSearchRunner::cancelAndWait()
{
    if (!m_active)
        return;
    m_cancel = true;
    if (m_thread.joinable())
        m_thread.join();
    // The thread was joined here and not by threadEnded(), so finish() is called directly and the
    // queued threadEnded() of this search does nothing.
    ++m_generation; // what the search posted is no longer wanted
    {
        QMutexLocker lock(&m_mutex);
        m_pending.clear();
        m_deliveryPosted = false;
    }
    finish();
}

void FileSearchRunner::post(quint64 generation, QList<FileSearchHit>&& hits)
{
    QMutexLocker lock(&m_mutex);
    if (m_dropping)
        return;
    m_pending.append(std::move(hits));
    // Only one delivery is ever queued; its own rescheduling picks up everything appended
    // meanwhile.
    if (!m_deliveryPosted)
        postDelivery(generation);
    // else the window has not yet taken the last ones: these go after them
}

void FileSearchRunner::postDelivery(quint64 generation)
{
    m_deliveryPosted = true;
    QMetaObject::invokeMethod(
        this, [this, generation] { deliver(generation); }, Qt::QueuedConnection);
}

void FileSearchRunner::deliver(quint64 generation)
{
    if (generation != m_generation)
        return;
    QList<FileSearchHit> hits;
    bool more;
    {
        QMutexLocker lock(&m_mutex);
        // With 2500 waiting, this call and the next hand out 1000 each, and a third hands out 500
        // and finds nothing more.
        const qsizetype n = std::min(m_pending.size(), kDeliveryLimit);
        hits = m_pending.mid(0, n);
        m_pending.remove(0, n);
        more = !m_pending.isEmpty();
        if (more)
            postDelivery(generation); // the rest after the events waiting now
        else
            m_deliveryPosted = false;
    }
    if (!hits.isEmpty())
        emit found(hits);
    // The generation is checked again because a slot of found() may have called cancelAndWait(),
    // which raises it and has already finished.
    if (!more && m_threadEnded && generation == m_generation)
        finish();
}

void FileSearchRunner::threadEnded(quint64 generation)
{
    if (generation != m_generation)
        return;
    // The thread has run its whole body by now, so this join does not wait long.
    m_thread.join();
    m_threadEnded = true;
    bool delivering;
    {
        QMutexLocker lock(&m_mutex);
        delivering = m_deliveryPosted;
    }
    if (!delivering)
        finish(); // else the last delivery finishes
}

void FileSearchRunner::finish()
{
    FileSearchOutcome outcome;
    {
        QMutexLocker lock(&m_mutex);
        outcome = std::move(m_outcome);
    }
    // Also when the search had already ended on its own: the operator
    // stopped before its end was told.
    outcome.cancelled = outcome.cancelled || m_cancelled;
    // Cleared before the signal, so a slot of finished() may start another search at once.
    m_active = false;
    emit finished(outcome);
}
