#pragma once

#include "app/options.h"
#include "profiles/profile.h"
#include "server/machine_log.h"
#include "server/machine_view.h"
#include "server/machines_file.h"
#include "server/received_program.h"
#include "transfer/transfer_link.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <mutex>

class TransferRunner;
struct HeardTape;
struct TransferOutcome;

// How a job ended, for whoever asked for it.
struct JobEnd
{
    bool succeeded = false;
    int errorNumber = 0;
    QString text; // "completed", or what went wrong
};

// A send or a DNC run for a machine.
struct MachineJob
{
    enum class Kind
    {
        Send,
        Dnc
    };
    Kind kind = Kind::Send;
    QString file;   // as asked: a file name in the machine's folder; once
                    // accepted, the file's path as shown
    QString main;   // DNC: the main program ("O1000"); empty: the file's first
    QString origin; // who asked, for the log ("request", "local socket" …)
    // The control's start signal came already (during a request's delay).
    bool startSignalSeen = false;
    std::function<void(const JobEnd&)> done;
    // The file as read when the job was accepted: what goes out on the line.
    QByteArray text;
    bool accepted = false;

    // Takes the file the job names, read.
    void accept(ProgramFile program);
};

// Holds a reception's log lines until its data begin: a listen that ends
// without data leaves nothing in the machine's log. Lines come on the
// transfer's thread; the gate opens from the server's.
class LogGate
{
public:
    explicit LogGate(MachineLog& log) : m_log(log) {}
    void line(const QString& text);
    // Writes what was held and lets the next lines through.
    void open();
    // Holds the lines of the next transfer.
    void close();
    // Forgets what was held.
    void drop();

private:
    MachineLog& m_log;
    std::mutex m_mutex;
    bool m_open = true;
    QString m_held;
};

// One machine: its line, its transfer at a time and its jobs. Listens when
// there is nothing else to do (AutoReceive), files what the control punches,
// answers remote requests, runs the jobs it is given in turn, and retries a
// missing port every 10 s. Lives on the server's thread; each transfer runs
// on its own.
class MachineWorker : public QObject
{
    Q_OBJECT
public:
    static constexpr int kRetryMs = 10000;
    // What the jobs waiting for the line may hold of their files together.
    static constexpr qint64 kMaxQueuedBytes = 4 * kMaxProgramBytes;

    MachineWorker(const MachineSettings& settings, const Options& options,
                  const ActiveProfile& profile, const QString& logFolder,
                  QObject* parent = nullptr);
    ~MachineWorker() override;

    // Takes the line up.
    void start();
    // Queues a job; the answer is empty when it is queued, else why not.
    // The job waits for the line: a reception that has begun is never cut.
    QString queue(MachineJob job);
    // Stops taking work and brings a running transfer to an orderly stop
    // (what came is kept, never as complete); stopped() follows.
    void stop();
    bool isStopped() const { return m_stopped; }
    // Stops what runs on the line as an operator's "中止" would (a reception
    // keeps what came as op10 says); a listen is no transfer to stop. Empty
    // when something was stopped, else why not.
    QString stopTransfer(const QString& origin);
    // The machine as the HTTP interface shows it.
    QJsonObject toJson() const;

    const MachineSettings& settings() const { return m_settings; }
    const MachineStatus& status() const { return m_status; }
    MachineLog& log() { return m_log; }
    // Where a reception writes before its data are filed.
    QString stagingFolder() const;

    // One line of the server's own on stderr and in the machine's log.
    void event(const QString& text);

signals:
    void statusChanged();
    void stopped();
    // A transfer ended: kind ("send", "dnc", "receive"), file, bytes,
    // result, errorNumber, start and end.
    void transferEnded(const QJsonObject& event);

private:
    enum class Running
    {
        None,
        Listen,
        Send,
        Dnc
    };

    void next();
    void listen();
    void runJob(MachineJob job);
    void finished(const TransferOutcome& outcome);
    void listenEnded(const TransferOutcome& outcome);
    void jobEnded(const TransferOutcome& outcome);
    // A tape the listen heard, complete or not: filed, kept or answered.
    void heard(const HeardTape& tape);
    // Files a complete program; one the folder refuses waits in the
    // working folder and is filed `late` at a later listen.
    void fileProgram(const QString& staged, const QString& name, bool late);
    void fileLate();
    QString unnumberedName(const QDateTime& when) const;
    void answerRequest(const QString& staged);
    void keepLeftovers(const QString& why);
    void setState(MachineState state);
    void goOffline(const QString& reason);
    void cameOnline();
    void finishJob(MachineJob& job, const JobEnd& end);
    ActiveProfile lineProfile() const;
    void announce(const QString& kind, const QString& file, qint64 bytes, int errorNumber);

    MachineSettings m_settings;
    Options m_options;
    ActiveProfile m_profile;
    LinkFactory m_makeLink;
    MachineLog m_log;
    LogGate m_gate;
    MachineStatus m_status;
    MachineView m_view;
    std::unique_ptr<TransferRunner> m_runner;
    Running m_running = Running::None;
    QList<MachineJob> m_jobs;
    MachineJob m_current;    // the job on the line
    MachineJob m_requestJob; // a remote request's answer, after its delay
    bool m_hasRequest = false;
    QTimer m_retry;            // the next try of a missing port
    QTimer m_requestTimer;     // the delay before a request's answer
    QTimer m_lateTimer;        // the next try of programs the folder refused
    QDateTime m_lastTapeEnded; // when the last tape's data ended
    QDateTime m_startSignalAt; // when the control last sent DC1 between tapes
    bool m_dataStarted = false;
    bool m_heardDuringListen = false;
    QDateTime m_transferStart; // when the current transfer's data began
    bool m_stopping = false;
    bool m_stopped = false;
};
