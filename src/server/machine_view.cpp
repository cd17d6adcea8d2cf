/*
 * Turns what a transfer would show in a window into fields of a shared MachineStatus and hook
 * calls, and answers its questions without asking anyone. The lamp, label, progress and line-count
 * setters update the status and then call the changed hook. Two exact status texts on panel 2 call
 * the listening and dataStarted hooks. Messages from boxes collect until takeMessages() takes
 * them.
 */
#include "server/machine_view.h"

#include <algorithm>

QString MachineStateName(MachineState state)
{
    switch (state) {
    case MachineState::Offline:
        return QStringLiteral("offline");
    case MachineState::Idle:
        return QStringLiteral("idle");
    case MachineState::Listening:
        return QStringLiteral("listening");
    case MachineState::Receiving:
        return QStringLiteral("receiving");
    case MachineState::Sending:
        return QStringLiteral("sending");
    case MachineState::Dnc:
        return QStringLiteral("dnc");
    case MachineState::WaitingRequest:
        return QStringLiteral("waiting-request");
    case MachineState::Stopping:
        return QStringLiteral("stopping");
    }
    // Reached only for a value outside the enumeration; the result is then empty.
    return QString();
}

MachineView::MachineView(MachineStatus& status, Hooks hooks)
    : m_status(status), m_hooks(std::move(hooks))
{
}

QString MachineView::takeMessages()
{
    // Returns the collected messages and clears them, so each message is taken once.
    QString messages = m_messages;
    m_messages.clear();
    return messages;
}

void MachineView::setTransferStatus(int panel, const QString& text)
{
    if (panel != 2)
        return;
    // Only these two exact texts trigger a hook; any other text on panel 2 changes nothing.
    if (text == QStringLiteral("受信待機中")) {
        if (m_hooks.listening)
            m_hooks.listening();
    } else if (text == QStringLiteral("＜＜ 受信中 ＞＞")) {
        if (m_hooks.dataStarted)
            m_hooks.dataStarted();
    }
}

void MachineView::setProgramLabel(const QString& text)
{
    m_status.program = text;
    // The setters call the changed hook without a check, so it must be set; the other hooks are
    // optional.
    m_hooks.changed();
}

void MachineView::setDsrLamp(bool on)
{
    m_status.dsr = on;
    m_hooks.changed();
}

void MachineView::setCtsLamp(bool on)
{
    m_status.cts = on;
    m_hooks.changed();
}

void MachineView::setProgress(int maximum, int position)
{
    m_status.progressMaximum = maximum;
    m_status.progressPosition = position;
    // The peak keeps the highest position seen, so a bar that drops from 800 back to 0 still
    // reports 800 until runJob resets it.
    m_status.progressPeak = std::max(m_status.progressPeak, position);
    m_hooks.changed();
}

void MachineView::appendReceivedLines(const QList<QByteArray>&, qint64 total)
{
    // Only the running total is kept; the lines themselves are dropped.
    m_status.receivedLines = total;
    m_hooks.changed();
}

int MachineView::ask(const BoxRequest& box)
{
    const QString text = box.text.simplified();
    if (box.buttons & BoxButton::Yes) {
        // The one question a transfer asks is whether the control is ready
        // for a send: whoever asked for the send has readied it.
        if (m_hooks.note)
            m_hooks.note(QStringLiteral("answered yes: ") + text);
        return BoxButton::Yes;
    }
    // Messages from boxes without Yes join into one line: "a" and then "b" give "a; b".
    if (!m_messages.isEmpty())
        m_messages += QStringLiteral("; ");
    m_messages += text;
    if (box.buttons & BoxButton::Ok)
        return BoxButton::Ok;
    return BoxButton::Cancel;
}

std::optional<QString> MachineView::askSelectionNumber()
{
    if (m_hooks.note)
        m_hooks.note(QStringLiteral("no selection number: the server drives no line switch"));
    return std::nullopt;
}

DncStartAnswer MachineView::askDncStart()
{
    // The answer stays until the next setDncAnswer, so it must be set before each run.
    return m_dncAnswer;
}
