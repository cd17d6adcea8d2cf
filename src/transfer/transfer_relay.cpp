/*
 * Carries a transfer thread's view calls over to the target view on this object's thread. Rare
 * calls are wrapped in lambdas and queued by post. Per-line updates (highlighted line, progress,
 * panel 1 text, program label, received lines) are instead stored under m_mutex. postFlush then
 * queues one flushSoon, which hands only the newest values to the target, at least
 * kFlushIntervalMs apart. Questions block their caller on m_answered until the GUI thread answers
 * or shutDown supplies the fallback.
 */
#include "transfer/transfer_relay.h"

#include <QThread>

namespace {

// The coalesced updates at most this often: a line at 19200 baud brings a
// hundred lines a second, more than anyone can read or a window should draw.
constexpr int kFlushIntervalMs = 200;

} // namespace

TransferRelay::TransferRelay(TransferView& target, QObject* parent)
    : QObject(parent), m_target(target)
{
    // One start covers the one flush still waiting, and flush stops the timer itself, so a flush
    // run early by a question or at the end of a transfer cancels the timed one.
    m_flushTimer.setSingleShot(true);
    connect(&m_flushTimer, &QTimer::timeout, this, &TransferRelay::flush);
}

// The lambda runs later on this object's thread, and queued calls run in the order they were
// posted.
void TransferRelay::post(std::function<void()> call)
{
    // Posted with this object as context: calls still queued when it is
    // destroyed are dropped, never run against a window that has gone.
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void TransferRelay::postFlush()
{
    // std::exchange sets the flag and returns its old value, so only the first update after a
    // flush queues flushSoon; 300 progress updates between two flushes queue one call.
    if (!std::exchange(m_flushPosted, true))
        post([this] { flushSoon(); });
}

void TransferRelay::flushSoon()
{
    // Time left in the interval: a flush 150 ms ago gives 200 - 150 = 50 ms on the timer, one 230
    // ms ago gives -30 and an immediate flush; before any flush the timer is invalid and the wait
    // is 0.
    const qint64 wait = m_sinceFlush.isValid() ? kFlushIntervalMs - m_sinceFlush.elapsed() : 0;
    if (wait <= 0)
        flush();
    else if (!m_flushTimer.isActive())
        m_flushTimer.start(int(wait));
}

void TransferRelay::flush()
{
    m_flushTimer.stop();
    // The next interval is measured from the start of this flush.
    m_sinceFlush.start();
    int line = 0;
    bool hasProgress = false, hasRemaining = false;
    int maximum = 0, position = 0;
    QString remaining;
    QList<QByteArray> received;
    qint64 receivedTotal = 0;
    bool hasLabel = false;
    QString label;
    {
        // The lock is held only while copying; the target is called after it is released, so the
        // transfer thread never waits for drawing.
        std::lock_guard<std::mutex> lock(m_mutex);
        // Cleared under the lock, so an update made after this point queues a fresh flushSoon.
        m_flushPosted = false;
        std::swap(line, m_line);
        std::swap(hasProgress, m_hasProgress);
        std::swap(hasRemaining, m_hasRemaining);
        std::swap(received, m_receivedLines);
        std::swap(hasLabel, m_hasLabel);
        // These values are copied and left in place; only the flags say whether they are new.
        label = m_label;
        maximum = m_progressMaximum;
        position = m_progressPosition;
        remaining = m_remaining;
        receivedTotal = m_receivedTotal;
    }
    if (!received.isEmpty())
        m_target.appendReceivedLines(received, receivedTotal);
    if (hasLabel)
        m_target.setProgramLabel(label);
    // A line of 0 means none was set since the last flush, so a highlight of 0 or below is never
    // passed on.
    if (line > 0)
        m_target.highlightLine(line);
    if (hasProgress)
        m_target.setProgress(maximum, position);
    if (hasRemaining)
        m_target.setTransferStatus(1, remaining);
}

void TransferRelay::setTransferStatus(int panel, const QString& text)
{
    // Only panel 1 is coalesced; every other panel's text is posted as its own call.
    if (panel == 1) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hasRemaining = true;
        m_remaining = text;
        postFlush();
        return;
    }
    post([this, panel, text] { m_target.setTransferStatus(panel, text); });
}

void TransferRelay::highlightLine(int line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_line = line;
    postFlush();
}

void TransferRelay::setProgress(int maximum, int position)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hasProgress = true;
    m_progressMaximum = maximum;
    m_progressPosition = position;
    postFlush();
}

void TransferRelay::appendReceivedLines(const QList<QByteArray>& lines, qint64 total)
{
    // The window shows no more than the newest block of 1000 lines, so no
    // more than that waits for it, however fast the lines come.
    static constexpr qsizetype kShown = 1000;
    std::lock_guard<std::mutex> lock(m_mutex);
    // With 900 lines waiting and 300 arriving, the list holds 1200, so the 200 oldest are removed;
    // the total is replaced, not added to.
    m_receivedLines.append(lines);
    if (m_receivedLines.size() > kShown)
        m_receivedLines.remove(0, m_receivedLines.size() - kShown);
    m_receivedTotal = total;
    postFlush();
}

void TransferRelay::setDocumentTitle(int kind, const QString& name)
{
    post([this, kind, name] { m_target.setDocumentTitle(kind, name); });
}

void TransferRelay::setEditorStatus(int panel, const QString& text)
{
    post([this, panel, text] { m_target.setEditorStatus(panel, text); });
}

void TransferRelay::showTransferBar()
{
    post([this] { m_target.showTransferBar(); });
}

void TransferRelay::setProgramLabel(const QString& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hasLabel = true;
    m_label = text;
    postFlush();
}

void TransferRelay::setDsrLamp(bool on)
{
    post([this, on] { m_target.setDsrLamp(on); });
}

void TransferRelay::setCtsLamp(bool on)
{
    post([this, on] { m_target.setCtsLamp(on); });
}

void TransferRelay::addProgramIndexEntry(int line, const QString& programLine)
{
    post([this, line, programLine] { m_target.addProgramIndexEntry(line, programLine); });
}

void TransferRelay::setStepButtonEnabled(bool enabled)
{
    post([this, enabled] { m_target.setStepButtonEnabled(enabled); });
}

void TransferRelay::setScreenSaverActive(bool active)
{
    post([this, active] { m_target.setScreenSaverActive(active); });
}

void TransferRelay::markDocumentSent()
{
    post([this] { m_target.markDocumentSent(); });
}

template <typename R> R TransferRelay::waitForWindow(std::function<R()> question, R fallback)
{
    // On the GUI thread the question runs at once, since waiting here would block the thread that
    // must run the posted call.
    if (QThread::currentThread() == thread())
        return question();
    // Shared so the queued lambda can still write the answer after this call has returned its
    // fallback.
    auto answer = std::make_shared<std::optional<R>>();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_shutDown)
            return fallback;
    }
    post([this, question, answer] {
        // Pending updates are shown first, so the window behind the box shows the latest state.
        flush();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_shutDown)
                return;
        }
        R value = question();
        // Storing and notifying under the mutex the waiter checks its predicate under keeps the
        // wake-up from being lost.
        std::lock_guard<std::mutex> lock(m_mutex);
        *answer = std::move(value);
        m_answered.notify_all();
    });
    std::unique_lock<std::mutex> lock(m_mutex);
    m_answered.wait(lock, [&] { return answer->has_value() || m_shutDown; });
    // When shutDown came first, the fallback is returned and any later answer is ignored.
    return answer->has_value() ? std::move(**answer) : fallback;
}

int TransferRelay::ask(const BoxRequest& box)
{
    return waitForWindow<int>([this, box] { return m_target.ask(box); }, BoxButton::Cancel);
}

std::optional<QString> TransferRelay::askSelectionNumber()
{
    return waitForWindow<std::optional<QString>>([this] { return m_target.askSelectionNumber(); },
                                                 std::nullopt);
}

DncStartAnswer TransferRelay::askDncStart()
{
    return waitForWindow<DncStartAnswer>([this] { return m_target.askDncStart(); },
                                         DncStartAnswer());
}

void TransferRelay::shutDown()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Waking every waiter makes a thread blocked in waitForWindow return its fallback now.
    m_shutDown = true;
    m_answered.notify_all();
}
