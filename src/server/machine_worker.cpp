/*
 * Runs one machine's serial line on the server: queued sends and DNC runs, an auto-receive listen
 * whenever nothing waits, and the answers to remote requests carried by short received programs.
 * next() chooses the work and the TransferRunner runs it. finished() hands the outcome to
 * listenEnded() or jobEnded() and then calls next() again. Received tapes reach heard() from the
 * listen's thread and are filed, kept as incomplete, or answered as requests. Offline lines retry
 * on a timer, while toJson() and transferEnded report state and results.
 */
#include "server/machine_worker.h"

#include "common/log_line.h"
#include "common/transfer_state.h"
#include "dnc/dnc_stream.h"
#include "nctools/program_index.h"
#include "platform/clock.h"
#include "platform/cp932.h"
#include "server/line_listener.h"
#include "server/received_program.h"
#include "transfer/receive_command.h"
#include "transfer/receive_stream.h"
#include "transfer/send_command.h"
#include "transfer/send_stream.h"
#include "transfer/serial_transfer_link.h"
#include "transfer/transfer_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <utility>

namespace {

// Received tapes land in <receive folder>/.receiving/<machine> before they are filed; its unfiled
// subfolder holds complete programs that the folder refused.
constexpr char kStagingFolder[] = ".receiving";
// The request program is small; a larger "request" is a program to file.
constexpr qint64 kScanBytes = 64 * 1024;
// After a send, the line is listened to again this soon (the port's own
// close lets the last characters out first).
constexpr int kClosingPauseMs = 500;
// A remote request is a short program; a longer one is a program to file.
constexpr qint64 kRequestMaxBytes = 2048;

// Reads at most the first `bytes` bytes; a file that cannot be opened gives an empty array.
QByteArray head(const QString& path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(bytes);
}

// The 1-based line of the program `main` ("O1000", "1000", ":1000") in
// `index`, its first program when `main` is empty; 0 when there is none.
int mainProgramLine(const QList<ProgramIndexEntry>& index, const QString& main)
{
    // With no programs at all there is no start line, whether or not one was named.
    if (index.isEmpty())
        return 0;
    if (main.trimmed().isEmpty())
        return index.first().line;
    // A leading O in either case, or a colon, is dropped: "O1000", "o1000" and ":1000" all become
    // 1000, while "P1000" fails toInt and gives 0.
    QString wanted = main.trimmed();
    if (wanted.startsWith(QLatin1Char('O'), Qt::CaseInsensitive) ||
        wanted.startsWith(QLatin1Char(':')))
        wanted.remove(0, 1);
    bool ok = false;
    const int number = wanted.toInt(&ok);
    if (!ok)
        return 0;
    for (const ProgramIndexEntry& entry : index) {
        const QString digits = ReceivedProgramNumber(entry.text.toLatin1());
        // Compared as integers, not as text; the first entry whose number equals the wanted one
        // wins.
        if (!digits.isEmpty() && digits.toInt() == number)
            return entry.line;
    }
    return 0;
}

} // namespace

void MachineJob::accept(ProgramFile program)
{
    // Keeps the shown name of the program's path and its bytes; accepted tells queue() the file
    // needs no second read.
    file = ShownProgramName(program.path);
    text = std::move(program.bytes);
    accepted = true;
}

void LogGate::line(const QString& text)
{
    // While the gate is closed, text is held rather than written; open() writes it, and close()
    // and drop() discard it.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_open)
        m_log.append(text);
    else
        m_held += text;
}

void LogGate::open()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Held text reaches the log before any later line, under the same lock that line() takes.
    m_open = true;
    m_log.append(m_held);
    m_held.clear();
}

void LogGate::close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Starts a new hold, discarding anything held from before.
    m_open = false;
    m_held.clear();
}

void LogGate::drop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Discards what is held but leaves the gate open or closed as it was.
    m_held.clear();
}

MachineWorker::MachineWorker(const MachineSettings& settings, const Options& options,
                             const ActiveProfile& profile, const QString& logFolder,
                             QObject* parent)
    : QObject(parent), m_settings(settings), m_options(options), m_profile(profile),
      m_log(QDir(logFolder).filePath(settings.name + QStringLiteral(".log"))), m_gate(m_log),
      m_view(m_status, MachineView::Hooks{
                           [this] {
                               // The listen's port has opened, so a machine marked offline is
                               // back.
                               if (m_status.state == MachineState::Offline)
                                   cameOnline();
                           },
                           [this] {
                               // The first data of a tape write the listen's held opening lines,
                               // and this start time is what announce() reports.
                               m_dataStarted = true;
                               m_transferStart = QDateTime::currentDateTime();
                               m_gate.open();
                               setState(MachineState::Receiving);
                           },
                           [this](const QString& text) { event(text); },
                           [this] { emit statusChanged(); },
                       })
{
    // Nobody sits at a server: nothing powers the PC off, and no line
    // switch waits for a selection number typed by hand.
    m_options.Power_Off = QStringLiteral("N");
    m_options.op6 = QStringLiteral("N");
    m_makeLink = [](TransferState& state, TransferView& view, const ActiveProfile& line,
                    const Options& lineOptions) -> std::unique_ptr<TransferLink> {
        // Listens, sends and DNC runs are all given this factory for their serial link, built from
        // the line's profile and options.
        return std::make_unique<SerialTransferLink>(state, lineOptions, line, PortMap(), view);
    };
    m_runner = std::make_unique<TransferRunner>(m_view, this);
    // Transfer log lines pass through the gate, so a listen's lines can be held until data come.
    m_runner->control().LogObserver = [this](const QString& line) { m_gate.line(line); };
    // The runner writes no log files of its own; its lines reach the machine's log through the
    // gate instead.
    m_runner->control().WritesLogFiles = false;
    connect(m_runner.get(), &TransferRunner::finished, this, &MachineWorker::finished);
    // Single shot: after goOffline() it fires once, and next() tries the line again.
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &MachineWorker::next);
    // A program the folder refused is tried again now and then.
    m_lateTimer.setInterval(kRetryMs);
    // Repeats while unfiled programs wait; fileLate() stops it once that folder is empty.
    connect(&m_lateTimer, &QTimer::timeout, this, &MachineWorker::fileLate);
    m_requestTimer.setSingleShot(true);
    connect(&m_requestTimer, &QTimer::timeout, this, [this] {
        // The answer goes first; a listen gives the line up for it.
        m_hasRequest = false;
        // Tells the send that the control has already given its start signal, but only when that
        // signal came after the last tape ended.
        m_requestJob.startSignalSeen =
            m_startSignalAt.isValid() && m_startSignalAt >= m_lastTapeEnded;
        // Prepended, so the answer runs before jobs queued earlier; std::exchange leaves
        // m_requestJob empty, and finishJob() ignores an empty job.
        m_jobs.prepend(std::exchange(m_requestJob, MachineJob{}));
        // A running listen is asked to yield; its finished() then calls next(), which starts the
        // answer.
        if (m_running == Running::Listen)
            m_runner->control().requestYield();
        else
            next();
    });
    m_status.since = QDateTime::currentDateTime();
}

MachineWorker::~MachineWorker() = default;

QString MachineWorker::stagingFolder() const
{
    // For receive folder R and machine M1 this is R/.receiving/M1.
    return QDir(m_settings.receiveFolder)
        .filePath(QString::fromLatin1(kStagingFolder) + QLatin1Char('/') + m_settings.name);
}

void MachineWorker::event(const QString& text)
{
    // Server decisions go to stderr with the machine's name, and to the log directly rather than
    // through the gate, so they are never held or dropped.
    std::fprintf(stderr, "%s: %s\n", m_settings.name.toUtf8().constData(),
                 text.toUtf8().constData());
    std::fflush(stderr);
    m_log.append(LogLine(QStringLiteral("  [server] ") + text));
}

void MachineWorker::start()
{
    event(QStringLiteral("serving %1 (%2) with profile %3; programs from %4, received into %5%6%7")
              .arg(m_settings.port, m_settings.device, m_settings.profileKey, m_settings.folder,
                   m_settings.receiveFolder,
                   m_settings.autoReceive ? QStringLiteral("; auto-receive") : QString(),
                   m_settings.requestNumber >= 0 ? QStringLiteral("; remote requests %1 after %2 s")
                                                       .arg(m_settings.requestProgram())
                                                       .arg(m_settings.requestDelaySeconds)
                                                 : QString()));
    // Data that an earlier server run left in the staging folder are kept before the first listen.
    keepLeftovers(QStringLiteral("left by an earlier run"));
    next();
}

ActiveProfile MachineWorker::lineProfile() const
{
    // The machine's device replaces both the receive port and the send port of the shared profile.
    ActiveProfile profile = m_profile;
    profile.receive.Port = m_settings.device;
    profile.send.Port = m_settings.device;
    return profile;
}

void MachineWorker::setState(MachineState state)
{
    // Only a real change restarts `since` and emits statusChanged.
    if (m_status.state == state)
        return;
    m_status.state = state;
    m_status.since = QDateTime::currentDateTime();
    emit statusChanged();
}

QString MachineWorker::queue(MachineJob job)
{
    // Checks run in this order: stopping, offline, name and file, then queue size. The first
    // failure is returned as the reason; an empty string means the job was queued.
    if (m_stopping)
        return QStringLiteral("the server is stopping");
    if (m_status.state == MachineState::Offline)
        return QStringLiteral("%1 is offline (%2)").arg(m_settings.name, m_status.offlineReason);
    if (!job.accepted) {
        // Checked and read in one step: what is sent is what was checked.
        if (const QString why = ProgramNameRefusal(job.file); !why.isEmpty())
            return job.file + QStringLiteral(": ") + why;
        ProgramFile program = ReadProgramFile(m_settings.folder, {job.file});
        if (program.problem != ProgramFile::Problem::None)
            return program.error;
        job.accept(std::move(program));
    }
    // The new job's bytes count together with every waiting job's, so many small jobs reach the
    // limit just as one large one would.
    qint64 held = job.text.size();
    for (const MachineJob& waiting : std::as_const(m_jobs))
        held += waiting.text.size();
    if (held > kMaxQueuedBytes)
        return QStringLiteral("the jobs waiting for %1 hold too much already; try again when "
                              "they have run")
            .arg(m_settings.name);
    event(QStringLiteral("%1 of %2 queued (%3)")
              .arg(job.kind == MachineJob::Kind::Dnc ? QStringLiteral("DNC run")
                                                     : QStringLiteral("send"),
                   QFileInfo(job.file).fileName(), job.origin));
    m_jobs.append(std::move(job));
    if (m_running == Running::Listen)
        m_runner->control().requestYield(); // only while no data have come
    else
        QTimer::singleShot(0, this, &MachineWorker::next);
    return QString();
}

void MachineWorker::stop()
{
    // A stop after stopped() has been emitted does nothing.
    if (m_stopped)
        return;
    m_stopping = true;
    m_retry.stop();
    m_lateTimer.stop();
    // A pending request answer and each waiting job get their done callback with a failure, so
    // nothing queued survives a stop.
    if (m_requestTimer.isActive()) {
        m_requestTimer.stop();
        m_hasRequest = false;
        finishJob(m_requestJob, {false, 0, QStringLiteral("the server stopped before the answer")});
    }
    for (MachineJob& job : m_jobs)
        finishJob(job, {false, 0, QStringLiteral("the server stopped before the job began")});
    m_jobs.clear();
    if (m_running != Running::None) {
        // A running transfer is asked to stop, and because m_stopping is set, finished() emits
        // stopped() once it has ended.
        setState(MachineState::Stopping);
        m_runner->requestStop(TransferControl::StopCause::Signal);
        return;
    }
    m_stopped = true;
    emit stopped();
}

QString MachineWorker::stopTransfer(const QString& origin)
{
    // A request still waiting for its delay is cancelled without touching the line; next() then
    // resumes listening or the queue.
    if (m_requestTimer.isActive()) {
        m_requestTimer.stop();
        m_hasRequest = false;
        finishJob(m_requestJob,
                  {false, 0, QStringLiteral("stopped before the answer (%1)").arg(origin)});
        QTimer::singleShot(0, this, &MachineWorker::next);
        return QString();
    }
    // A listen counts as a transfer only once data have begun; a listen still waiting is refused,
    // and so is a line with nothing running.
    const bool receiving = m_running == Running::Listen && m_dataStarted;
    if (m_running == Running::None || (m_running == Running::Listen && !receiving))
        return QStringLiteral("nothing runs on %1's line").arg(m_settings.name);
    event(QStringLiteral("stop asked (%1)").arg(origin));
    m_runner->requestStop(TransferControl::StopCause::Operator);
    return QString();
}

QJsonObject MachineWorker::toJson() const
{
    const MachineStatus& s = m_status;
    QJsonValue bytes = QJsonValue::Null;
    QJsonValue total = QJsonValue::Null;
    // Bytes and total are both given only for a send of known size. A DNC run reports the bytes
    // sent so far, a reception reports the size of the first partial file in staging, and every
    // other state gives null.
    if (s.state == MachineState::Sending && s.progressMaximum > 0) {
        bytes = s.progressPosition;
        total = s.progressMaximum;
    } else if (s.state == MachineState::Dnc) {
        bytes = qint64(m_runner->control().SentBytes.load());
    } else if (s.state == MachineState::Receiving) {
        const QStringList parts =
            QDir(stagingFolder())
                .entryList({QStringLiteral("*.part"), QStringLiteral("*.tmp")}, QDir::Files);
        if (!parts.isEmpty())
            bytes = QFileInfo(QDir(stagingFolder()).filePath(parts.first())).size();
    }
    auto lamp = [](const std::optional<bool>& on) { return on ? QJsonValue(*on) : QJsonValue(); };
    QJsonValue last = QJsonValue::Null;
    if (!s.lastResult.isEmpty())
        last = QJsonObject{{"text", s.lastResult}, {"errorNumber", s.lastErrorNumber}};
    // The timestamp keeps its own UTC offset, and the cd lamp is always null.
    return QJsonObject{
        {"name", m_settings.name},
        {"port", m_settings.port},
        {"profile", m_settings.profileKey},
        {"state", MachineStateName(s.state)},
        {"program", s.program},
        {"bytes", bytes},
        {"total", total},
        {"since", s.since.toOffsetFromUtc(s.since.offsetFromUtc()).toString(Qt::ISODateWithMs)},
        {"lastResult", last},
        {"lamps", QJsonObject{{"dsr", lamp(s.dsr)}, {"cts", lamp(s.cts)}, {"cd", QJsonValue()}}},
    };
}

void MachineWorker::next()
{
    // An offline machine tries again when its retry is due, not at once.
    if (m_stopping || m_runner->isRunning() || m_hasRequest || m_retry.isActive())
        return;
    // Queued jobs come before listening, and a machine without auto-receive goes Idle.
    if (!m_jobs.isEmpty()) {
        runJob(m_jobs.takeFirst());
        return;
    }
    if (m_settings.autoReceive) {
        listen();
        return;
    }
    setState(MachineState::Idle);
}

void MachineWorker::listen()
{
    const QString staging = stagingFolder();
    // If the staging folder cannot be made, the line is treated as offline and retried.
    if (!QDir().mkpath(staging)) {
        goOffline(QStringLiteral("cannot make %1").arg(staging));
        return;
    }
    // A reception saves over its target: what an earlier one could not
    // file must be out of the way first, or the line waits.
    if (!QDir(staging).isEmpty(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        keepLeftovers(QStringLiteral("not filed before"));
        // Only files count, so the unfiled subfolder never makes staging look occupied; files that
        // stay after being kept send the line offline instead of being received over.
        if (!QDir(staging).isEmpty(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
            goOffline(QStringLiteral("%1 holds data that cannot be moved aside; nothing is "
                                     "received over it")
                          .arg(staging));
            return;
        }
    }
    // Programs waiting in unfiled are tried at every listen as well as on the timer.
    fileLate();
    ListenJob job;
    job.profile = lineProfile();
    job.SetNo = m_settings.SetNo;
    job.options = m_options;
    job.staging = staging;
    // Seconds from the settings become milliseconds: 30 s gives 30000.
    job.receiveTimeoutMs = m_settings.receiveTimeoutSeconds * 1000;
    job.logOpening = ReceiveLogOpening(m_settings.osp(), m_settings.receiveFolder);
    // Both come on the listen's thread; the worker takes them on its own.
    job.tapeEnded = [this](const HeardTape& tape) {
        // The tape is copied into the queued call and handled by heard() on the worker's thread.
        QMetaObject::invokeMethod(
            this, [this, tape] { heard(tape); }, Qt::QueuedConnection);
    };
    job.startSignal = [this] {
        // Only the time is kept; the request timer compares it with the end of the last tape.
        QMetaObject::invokeMethod(
            this, [this] { m_startSignalAt = QDateTime::currentDateTime(); }, Qt::QueuedConnection);
    };
    // The listen's opening lines are held: they are written once data begin, and dropped if the
    // listen ends without a tape.
    m_gate.close();
    m_dataStarted = false;
    m_heardDuringListen = false;
    m_status.program.clear();
    m_status.receivedLines = 0;
    m_running = Running::Listen;
    // An offline machine stays Offline until the listening hook reports that the port has opened.
    if (m_status.state != MachineState::Offline)
        setState(MachineState::Listening);
    const LinkFactory& makeLink = m_makeLink;
    m_runner->start([&](TransferView& view, TransferControl& control) {
        return std::make_unique<ListenTransfer>(std::move(job), view, control, makeLink,
                                                Clock::system());
    });
}

void MachineWorker::runJob(MachineJob job)
{
    // A job taken off the queue after stop() has begun is only failed.
    if (m_stopping) {
        finishJob(job, {false, 0, QStringLiteral("the server is stopping")});
        return;
    }
    // The file as read when the job was accepted; the name may point
    // elsewhere by now.
    const QByteArray bytes = job.text;
    const bool dnc = job.kind == MachineJob::Kind::Dnc;
    SendJob send;
    send.setCp932Text(bytes);
    send.documentName = job.file;
    send.logOpening = SendLogOpening(dnc ? SendMode::Dnc : SendMode::WholeData, job.file);
    send.profile = lineProfile();
    send.SetNo = m_settings.SetNo;
    send.options = m_options;
    // Set by the request timer for a remote request's answer.
    send.startSignalReceived = job.startSignalSeen;
    send.startWaitTimeoutMs = m_settings.receiveTimeoutSeconds * 1000;
    send.closingPauseMs = kClosingPauseMs;

    // A send's log lines are written as they come, with no hold.
    m_gate.open();
    m_transferStart = QDateTime::currentDateTime();
    m_status.program = QFileInfo(job.file).fileName();
    // Progress restarts from zero for each job, so progressPeak measures this job alone.
    m_status.progressMaximum = m_status.progressPosition = m_status.progressPeak = 0;
    const LinkFactory& makeLink = m_makeLink;
    if (dnc) {
        DncJob run;
        static_cast<SendJob&>(run) = std::move(send);
        ProgramIndex index;
        QString letter;
        IndexScanPlan plan;
        plan.takeLetter = true; // the file's own letter, "O" or ":"
        // The index is rebuilt from the job's bytes decoded from CP932, taking the file's own
        // program letter.
        RebuildProgramIndex(index, Cp932::decode(bytes).toUtf8(), plan, letter);
        run.programIndex = index.entries();
        const int line = mainProgramLine(run.programIndex, job.main);
        // With no matching program, the job fails before any port is opened and next() moves on.
        if (line == 0) {
            finishJob(job,
                      {false, 0,
                       job.main.isEmpty()
                           ? QStringLiteral("%1 holds no program number").arg(job.file)
                           : QStringLiteral("%1 holds no program %2").arg(job.file, job.main)});
            next();
            return;
        }
        DncStartAnswer answer;
        answer.started = true;
        answer.startLine = line;
        // askDncStart() answers with this start line, so the run starts there without a dialog.
        m_view.setDncAnswer(answer);
        event(QStringLiteral("DNC run of %1 from line %2 (%3)")
                  .arg(QFileInfo(job.file).fileName())
                  .arg(line)
                  .arg(job.origin));
        m_running = Running::Dnc;
        // m_current is set before the start so that jobEnded() reports and finishes this job.
        m_current = std::move(job);
        setState(MachineState::Dnc);
        m_runner->start([&](TransferView& view, TransferControl& control) {
            return std::make_unique<DncTransfer>(std::move(run), view, control, makeLink,
                                                 Clock::system());
        });
        return;
    }
    event(QStringLiteral("sending %1 (%2)").arg(QFileInfo(job.file).fileName(), job.origin));
    m_running = Running::Send;
    m_current = std::move(job);
    setState(MachineState::Sending);
    m_runner->start([&](TransferView& view, TransferControl& control) {
        return std::make_unique<SendTransfer>(std::move(send), view, control, makeLink,
                                              Clock::system());
    });
}

void MachineWorker::finished(const TransferOutcome& outcome)
{
    const Running was = m_running;
    // Cleared first; `was` decides which handler gets the outcome.
    m_running = Running::None;
    if (was == Running::Listen)
        listenEnded(outcome);
    else
        jobEnded(outcome);
    // With a stop under way, the worker reports stopped instead of starting anything.
    if (m_stopping) {
        m_stopped = true;
        emit stopped();
        return;
    }
    next();
}

void MachineWorker::listenEnded(const TransferOutcome& outcome)
{
    const QString messages = m_view.takeMessages();
    // Every tape was handed over as it ended; what a failed move left in
    // the working folder is kept, not lost.
    keepLeftovers(QStringLiteral("left by a reception that could not be saved"));
    if (!m_heardDuringListen)
        m_gate.drop(); // a listen without data leaves no lines
    // Reopened so the next transfer's lines are written directly, unless a later listen closes the
    // gate again.
    m_gate.open();
    m_dataStarted = false;
    // A successful listen, a stop, or a yield to waiting work is no failure. Any other end marks
    // the line offline, with the view's messages as the reason when there are any.
    if (outcome.TransferSucceeded || m_stopping || m_runner->control().YieldRequested.load())
        return;
    // A listen that ended by itself: the line is not there.
    goOffline(messages.isEmpty()
                  ? QStringLiteral("the line failed (error %1)").arg(outcome.ErrorNumber)
                  : messages);
}

// Builds RECEIVED-<machine>-<yyyyMMdd-HHmmss-zzz><extension> for a tape that has neither an OSP
// name nor a program number.
QString MachineWorker::unnumberedName(const QDateTime& when) const
{
    // Unique across machines and within a second: nothing unnumbered is
    // ever taken for an earlier version of another.
    return QStringLiteral("RECEIVED-") + m_settings.name + QLatin1Char('-') +
           when.toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")) + m_settings.extension;
}

void MachineWorker::heard(const HeardTape& tape)
{
    // Marks the listen as having heard data, so listenEnded() keeps its log lines.
    m_heardDuringListen = true;
    m_dataStarted = false;
    // A request's delay and its start signal are both measured against this tape's end time.
    m_lastTapeEnded = tape.ended;
    // The listen goes on after a tape, so the state returns to Listening.
    if (m_status.state == MachineState::Receiving)
        setState(MachineState::Listening);
    const QString staged = tape.path;
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 size = QFileInfo(staged).size();
    m_status.lastErrorNumber = 0;
    const QByteArray text = head(staged, kScanBytes);
    const QString number = ReceivedProgramNumber(text);
    QString name;
    // An OSP line uses its own file name. Otherwise, number 1234 with extension .nc gives
    // O1234.nc, and with neither the unnumbered name is used.
    if (m_settings.osp())
        name = SafeOspFileName(tape.ospFileName);
    else if (!number.isEmpty())
        name = QStringLiteral("O") + number + m_settings.extension;
    if (name.isEmpty())
        name = unnumberedName(now);
    if (tape.parityErrors > 0)
        event(
            QStringLiteral("%1 characters with bad parity in %2").arg(tape.parityErrors).arg(name));

    // An incomplete tape is never filed under its name. It is kept aside, or, if keeping fails, it
    // stays in staging for keepLeftovers().
    if (!tape.complete) {
        m_status.lastResult = QStringLiteral("incomplete reception");
        const FilingResult kept = KeepIncomplete(staged, m_settings.receiveFolder, name, now);
        if (kept.path.isEmpty())
            event(QStringLiteral("incomplete reception of %1 (%2) stays in %3: %4")
                      .arg(name, tape.why, staged, kept.error));
        else
            event(QStringLiteral("incomplete reception (%1 bytes, %2) kept as %3, not filed as %4")
                      .arg(size)
                      .arg(tape.why, kept.path, name));
    } else if (m_settings.requestNumber >= 0 && !number.isEmpty() &&
               number.toInt() == m_settings.requestNumber && size <= kRequestMaxBytes &&
               FirstComment(text)) {
        // A short program whose comment names what is wanted; anything else
        // with that number is a program like any other.
        answerRequest(staged);
    } else {
        fileProgram(staged, name, false);
    }
    // Each tape is announced with its size and error 0, whichever branch took it, using lastResult
    // as it then stands.
    announce(QStringLiteral("receive"), name, size, 0);
}

void MachineWorker::fileProgram(const QString& staged, const QString& name, bool late)
{
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 size = QFileInfo(staged).size();
    const FilingResult filed = FileProgram(staged, m_settings.receiveFolder, name, now);
    if (filed.path.isEmpty()) {
        if (late)
            return; // tried again at the next listen
        // Complete, only not filed yet: it waits under its own name.
        const QString waiting = QDir(stagingFolder()).filePath(QStringLiteral("unfiled"));
        const QString kept = QDir(waiting).filePath(name);
        // Moved only when no file of that name already waits there; otherwise it stays in staging,
        // where keepLeftovers() at the listen's end keeps it as incomplete.
        if (QDir().mkpath(waiting) && !QFileInfo::exists(kept) && QFile::rename(staged, kept)) {
            // The timer retries every kRetryMs until fileLate() has emptied unfiled.
            m_lateTimer.start();
            event(QStringLiteral("received %1 but cannot file it yet (%2): it waits in %3 and "
                                 "is filed as soon as it can be")
                      .arg(name, filed.error, kept));
        } else {
            event(QStringLiteral("received %1 but cannot file it (%2): it stays in %3")
                      .arg(name, filed.error, staged));
        }
        m_status.lastResult = QStringLiteral("received, not filed");
        return;
    }
    m_status.lastResult = QStringLiteral("received");
    m_status.program = name;
    // The folder moved an earlier file of that name elsewhere, and the log says where.
    if (!filed.previousKept.isEmpty())
        event(QStringLiteral("the earlier %1 moved to %2").arg(name, filed.previousKept));
    event(QStringLiteral("received %1 (%2 bytes) into %3%4")
              .arg(name)
              .arg(size)
              .arg(filed.path, late ? QStringLiteral(", filed late: the folder refused it before")
                                    : QString()));
}

void MachineWorker::fileLate()
{
    const QDir waiting(QDir(stagingFolder()).filePath(QStringLiteral("unfiled")));
    // The list is taken once, so files that fail again wait for the next try instead of looping.
    QStringList names = waiting.entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : std::as_const(names))
        fileProgram(waiting.filePath(name), name, true);
    // Checked again after the attempts: the timer stops when all were filed and restarts
    // otherwise.
    if (waiting.entryList(QDir::Files | QDir::Hidden).isEmpty())
        m_lateTimer.stop();
    else
        m_lateTimer.start();
}

void MachineWorker::answerRequest(const QString& staged)
{
    const QByteArray text = head(staged, kScanBytes);
    // Removed at once, whether the request is answered or refused.
    QFile::remove(staged); // a request is no program to keep
    // Up to 400 bytes are escaped for the log, and the result is cut to 200 characters.
    const QString shown = EscapedRequest(text.left(400)).left(200);
    const std::optional<QString> comment = FirstComment(text);
    ProgramRequest request;
    // Each refusal skips the later steps: no comment, then a refusal from parsing, then a file
    // that cannot be read.
    if (!comment)
        request.refusal = QStringLiteral("the request names no program");
    else
        request = ParseProgramRequest(*comment, m_settings.extension);
    ProgramFile program;
    if (request.refusal.isEmpty()) {
        program = ReadProgramFile(m_settings.folder, request.candidates);
        if (program.problem != ProgramFile::Problem::None)
            request.refusal = program.error;
    }
    if (!request.refusal.isEmpty()) {
        m_status.lastResult = QStringLiteral("request refused");
        event(QStringLiteral("remote request refused: %1; nothing sent (request: %2)")
                  .arg(request.refusal, shown));
        return;
    }
    // The bytes are read now, so the answer sends the file as it was when the request came.
    m_requestJob = MachineJob{};
    m_requestJob.kind = request.dnc ? MachineJob::Kind::Dnc : MachineJob::Kind::Send;
    m_requestJob.accept(std::move(program));
    m_requestJob.origin = QStringLiteral("remote request");
    // Holds next() off until the timer fires or the request is stopped.
    m_hasRequest = true;
    const qint64 delayMs = qint64(m_settings.requestDelaySeconds) * 1000;
    // The delay counts from the tape's end: with a 10 s delay and a tape that ended 3.2 s ago,
    // 6800 ms are left, and past the delay it is 0.
    const qint64 waited =
        m_lastTapeEnded.isValid() ? m_lastTapeEnded.msecsTo(QDateTime::currentDateTime()) : 0;
    const int left = int(std::max<qint64>(0, delayMs - waited));
    event(QStringLiteral("remote request for %1: %2 %3 in %4 s (request: %5)")
              .arg(request.wanted,
                   request.dnc ? QStringLiteral("DNC run of") : QStringLiteral("sending"),
                   QFileInfo(m_requestJob.file).fileName())
              .arg(left / 1000.0, 0, 'f', 1)
              .arg(shown));
    setState(MachineState::WaitingRequest);
    // The listen keeps running meanwhile; the timer's handler makes it yield.
    m_requestTimer.start(left);
}

void MachineWorker::jobEnded(const TransferOutcome& outcome)
{
    const QString messages = m_view.takeMessages();
    JobEnd end;
    end.succeeded = outcome.TransferSucceeded;
    end.errorNumber = outcome.ErrorNumber;
    m_status.lastErrorNumber = outcome.ErrorNumber;
    // The result reads "completed", or "stopped" for a server stop, or otherwise carries the error
    // number and any collected messages, as in "stopped (error 3): a; b".
    if (end.succeeded)
        end.text = QStringLiteral("completed");
    else if (m_stopping)
        end.text = QStringLiteral("stopped: the server is stopping");
    else
        end.text = QStringLiteral("stopped (error %1)").arg(outcome.ErrorNumber) +
                   (messages.isEmpty() ? QString() : QStringLiteral(": ") + messages);
    m_status.lastResult = end.text;
    // The bytes reported are the furthest progress reached, not the final position.
    announce(m_current.kind == MachineJob::Kind::Dnc ? QStringLiteral("dnc")
                                                     : QStringLiteral("send"),
             QFileInfo(m_current.file).fileName(), m_status.progressPeak, outcome.ErrorNumber);
    finishJob(m_current, end);
}

void MachineWorker::announce(const QString& kind, const QString& file, qint64 bytes,
                             int errorNumber)
{
    const QDateTime end = QDateTime::currentDateTime();
    // Without a recorded start, the start equals the end.
    const QDateTime start = m_transferStart.isValid() ? m_transferStart : end;
    auto iso = [](const QDateTime& t) {
        return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODateWithMs);
    };
    emit transferEnded(QJsonObject{
        {"kind", kind},
        {"file", file},
        {"bytes", bytes},
        {"result", m_status.lastResult},
        {"errorNumber", errorNumber},
        {"start", iso(start)},
        {"end", iso(end)},
    });
    // Cleared so a later announcement does not reuse this start.
    m_transferStart = QDateTime();
}

void MachineWorker::finishJob(MachineJob& job, const JobEnd& end)
{
    // A job with no file is an empty MachineJob, either already finished or never set, and it is
    // skipped.
    if (job.file.isEmpty())
        return;
    event(QStringLiteral("%1 of %2: %3")
              .arg(job.kind == MachineJob::Kind::Dnc ? QStringLiteral("DNC run")
                                                     : QStringLiteral("send"),
                   QFileInfo(job.file).fileName(), end.text));
    // The done callback runs before the job is cleared; the job is empty afterwards.
    if (job.done)
        job.done(end);
    job = MachineJob{};
}

void MachineWorker::keepLeftovers(const QString& why)
{
    const QDir staging(stagingFolder());
    const QStringList files = staging.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& file : files) {
        const QString path = staging.filePath(file);
        // Empty files are only deleted, not kept.
        if (QFileInfo(path).size() == 0) {
            QFile::remove(path);
            continue;
        }
        const QString number = ReceivedProgramNumber(head(path, kScanBytes));
        // Numbered leftovers are kept as O<number><extension> and the rest as RECEIVED<extension>.
        const QString name = number.isEmpty() ? QStringLiteral("RECEIVED") + m_settings.extension
                                              : QStringLiteral("O") + number + m_settings.extension;
        const FilingResult kept =
            KeepIncomplete(path, m_settings.receiveFolder, name, QDateTime::currentDateTime());
        event(kept.path.isEmpty()
                  ? QStringLiteral("cannot keep %1 (%2): %3").arg(path, why, kept.error)
                  : QStringLiteral("incomplete reception %1 kept as %2").arg(why, kept.path));
    }
}

void MachineWorker::goOffline(const QString& reason)
{
    // The reason is logged only when it is new, so a retry that fails the same way adds no lines.
    if (m_status.state != MachineState::Offline || m_status.offlineReason != reason) {
        m_status.offlineReason = reason;
        event(QStringLiteral("offline: %1; trying again every %2 s")
                  .arg(reason)
                  .arg(kRetryMs / 1000));
    }
    setState(MachineState::Offline);
    // Restarted on every call: next() waits until it fires and then tries the line again.
    m_retry.start(kRetryMs);
}

void MachineWorker::cameOnline()
{
    // Clearing the reason while leaving Offline means goOffline() logs the next failure even when
    // its reason is the same as before.
    m_status.offlineReason.clear();
    event(QStringLiteral("online again"));
    setState(MachineState::Listening);
}
