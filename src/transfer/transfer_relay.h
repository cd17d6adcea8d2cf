#pragma once

#include "common/transfer_view.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// Lets a transfer on its own thread talk to the window's view, which lives on
// the GUI thread. Every call is posted to the GUI thread in order; updates
// that come with every line or character (highlighted line, progress,
// remaining amount, program label, received lines) are coalesced so a fast
// line never floods the window: they are shown at most five times a second.
// A question waits for its answer on the transfer thread while the GUI thread
// shows the box; the GUI thread never waits for the transfer.
class TransferRelay : public QObject, public TransferView
{
    Q_OBJECT
public:
    // `target` lives on the thread of this object (the GUI thread).
    explicit TransferRelay(TransferView& target, QObject* parent = nullptr);

    void setTransferStatus(int panel, const QString& text) override;
    void setEditorStatus(int panel, const QString& text) override;
    void showTransferBar() override;
    void setProgramLabel(const QString& text) override;
    void setDsrLamp(bool on) override;
    void setCtsLamp(bool on) override;
    void setProgress(int maximum, int position) override;
    void highlightLine(int line) override;
    void addProgramIndexEntry(int line, const QString& programLine) override;
    void setStepButtonEnabled(bool enabled) override;
    void setScreenSaverActive(bool active) override;
    void markDocumentSent() override;
    void appendReceivedLines(const QList<QByteArray>& lines, qint64 total) override;
    void setDocumentTitle(int kind, const QString& name) override;
    int ask(const BoxRequest& box) override;
    std::optional<QString> askSelectionNumber() override;
    DncStartAnswer askDncStart() override;

    // Shows what is still coalesced (GUI thread; also done before every
    // question and at the end of a transfer).
    void flush();
    // From now on questions are not shown and get their fallback answer, and
    // a question still waiting gets it at once (the window is going away).
    void shutDown();

private:
    void post(std::function<void()> call);
    void postFlush(); // caller holds m_mutex
    // GUI thread: flushes now, or when the last flush is far enough back.
    void flushSoon();
    // Runs `question` on the GUI thread and waits for its result.
    template <typename R> R waitForWindow(std::function<R()> question, R fallback);

    TransferView& m_target;
    std::mutex m_mutex;
    std::condition_variable m_answered;
    bool m_shutDown = false;
    bool m_flushPosted = false;
    QElapsedTimer m_sinceFlush; // GUI thread
    QTimer m_flushTimer;        // GUI thread
    int m_line = 0;
    bool m_hasProgress = false;
    int m_progressMaximum = 0;
    int m_progressPosition = 0;
    bool m_hasRemaining = false;
    QString m_remaining; // panel 1 of the transfer status bar
    bool m_hasLabel = false;
    QString m_label;                   // Label2: the program being transferred
    QList<QByteArray> m_receivedLines; // the newest received lines not yet shown
    qint64 m_receivedTotal = 0;
};
