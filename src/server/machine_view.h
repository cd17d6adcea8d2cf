#pragma once

#include "common/transfer_view.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

// What one machine's line is doing, as the server shows it.
enum class MachineState
{
    Offline,        // its port is missing or refused; retried
    Idle,           // nothing to do (no auto-receive)
    Listening,      // a reception waits for the control to punch
    Receiving,      // data are coming
    Sending,        // a send runs
    Dnc,            // a DNC run streams
    WaitingRequest, // a remote request's answer waits for its delay
    Stopping        // the server is stopping it
};
// "offline", "idle", "listening", "receiving", "sending", "dnc",
// "waiting-request", "stopping".
QString MachineStateName(MachineState state);

struct MachineStatus
{
    MachineState state = MachineState::Idle;
    QDateTime since; // when the state began
    QString program; // the program or file on the line
    int progressMaximum = 0;
    int progressPosition = 0;
    int progressPeak = 0; // the furthest the current transfer got
    qint64 receivedLines = 0;
    std::optional<bool> dsr; // where the port reports them
    std::optional<bool> cts;
    QString lastResult; // how the last transfer ended
    int lastErrorNumber = 0;
    QString offlineReason;
};

// A transfer's view for a machine nobody watches: what the window would show
// goes to the machine's status; a question gets the answer the server has
// decided, never a box. Lives on the server's thread (behind the relay).
class MachineView : public TransferView
{
public:
    struct Hooks
    {
        std::function<void()> listening;          // a reception's port is open, it waits
        std::function<void()> dataStarted;        // a reception's data began
        std::function<void(const QString&)> note; // a decision for the machine's log
        std::function<void()> changed;
    };

    MachineView(MachineStatus& status, Hooks hooks);

    // What the next DNC run's start dialog answers.
    void setDncAnswer(const DncStartAnswer& answer) { m_dncAnswer = answer; }
    // The messages shown since the last call, one line.
    QString takeMessages();

    void setTransferStatus(int panel, const QString& text) override;
    void setEditorStatus(int, const QString&) override {}
    void showTransferBar() override {}
    void setProgramLabel(const QString& text) override;
    void setDsrLamp(bool on) override;
    void setCtsLamp(bool on) override;
    void setProgress(int maximum, int position) override;
    void highlightLine(int) override {}
    void addProgramIndexEntry(int, const QString&) override {}
    void setStepButtonEnabled(bool) override {}
    void setScreenSaverActive(bool) override {}
    void markDocumentSent() override {}
    void appendReceivedLines(const QList<QByteArray>& lines, qint64 total) override;
    void setDocumentTitle(int, const QString&) override {}
    int ask(const BoxRequest& box) override;
    std::optional<QString> askSelectionNumber() override;
    DncStartAnswer askDncStart() override;

private:
    MachineStatus& m_status;
    Hooks m_hooks;
    DncStartAnswer m_dncAnswer;
    QString m_messages;
};
