/*
 * Runs the DNC service: one MachineWorker per configured machine and a StatusBoard holding each
 * machine's latest JSON. Once started, it adds a local job socket, the HTTP interface and an
 * optional MQTT bridge. Jobs from all three reach a worker's queue; HTTP ones get there through
 * submit's hand-off to this object's thread. Worker status changes are throttled in machineChanged
 * and fanned out by publish to the board, its event streams and MQTT. stop closes the socket, asks
 * every worker to stop and arms a deadline; stopped(true) follows the last worker's stop, and
 * stopped(false) follows the deadline.
 */
#include "server/dnc_server.h"

#include "platform/app_paths.h"
#include "profiles/profile.h"
#include "server/job_socket.h"
#include "server/machine_worker.h"
#include "server/mqtt_bridge.h"
#include "server/received_program.h"
#include "server/server_token.h"
#include "server/status_board.h"

#include <QDir>
#include <QJsonDocument>
#include <QTimer>

#include <chrono>
#include <future>

#include <cstdio>

DncServer::DncServer(const ServerConfiguration& configuration, const Options& options,
                     QObject* parent)
    : QObject(parent), m_settings(configuration.server), m_board(std::make_unique<StatusBoard>())
{
    m_clock.start();
    const QString logs = AppPaths::inPlace(QStringLiteral("logs"));
    for (const MachineSettings& machine : configuration.machines) {
        auto* worker =
            new MachineWorker(machine, options, Profiles::load(machine.SetNo), logs, this);
        connect(worker, &MachineWorker::stopped, this, &DncServer::workerStopped);
        connect(worker, &MachineWorker::statusChanged, this,
                [this, worker] { machineChanged(worker); });
        StatusBoard* board = m_board.get();
        const QString name = machine.name;
        // The listener captures the board pointer and the name by value, not the worker. Each log
        // line becomes a compact "log" event on the board.
        worker->log().setListener([board, name](const QString& line) {
            board->publish("log", QJsonDocument(QJsonObject{{"machine", name}, {"line", line}})
                                      .toJson(QJsonDocument::Compact));
        });
        m_workers.append(worker);
        // Seeds the board so that reads made before any status change already see every machine.
        m_board->setMachine(machine.name,
                            QJsonDocument(worker->toJson()).toJson(QJsonDocument::Compact));
    }
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        // A clean end sets m_done first, so a timeout that is already queued does nothing.
        if (m_done)
            return;
        for (MachineWorker* worker : std::as_const(m_workers)) {
            if (!worker->isStopped())
                worker->event(QStringLiteral("its transfer did not stop in time; the port is "
                                             "released as the server ends"));
        }
        // Set before the signal, so a late workerStopped cannot emit stopped a second time.
        m_done = true;
        emit stopped(false);
    });
}

DncServer::~DncServer()
{
    // Stops and joins the HTTP side while the board it reads and closes still exists.
    stopHttp();
}

int DncServer::httpPort() const
{
    return m_http ? m_http->port() : 0;
}

void DncServer::stopHttp()
{
    if (m_mqtt)
        m_mqtt->stop(); // "offline"; a crash leaves it to the last will
    if (m_http)
        m_http->stop();
}

void DncServer::machineChanged(MachineWorker* worker)
{
    // A new state goes out at once; progress at most five times a second.
    const QString state = MachineStateName(worker->status().state);
    // A worker never published counts as published at -1000 ms. Its since is therefore at least
    // 1000, and its first change goes out at once.
    const qint64 since = m_clock.elapsed() - m_publishedAt.value(worker, -1000);
    if (state != m_publishedState.value(worker) || since >= 200) {
        publish(worker);
        return;
    }
    // Only one timer is pending per worker, and further changes inside the window are absorbed by
    // it. A state change in the meantime publishes at once, and the pending timer still fires once
    // more.
    if (m_publishDue.contains(worker))
        return;
    m_publishDue.insert(worker);
    // Example: the last publish was at 1000 ms and a progress change arrives at 1050. Then since
    // is 50, the timer runs 150 ms, and the publish at 1200 reads whatever status the worker has
    // by then.
    QTimer::singleShot(int(200 - since), this, [this, worker] {
        m_publishDue.remove(worker);
        publish(worker);
    });
}

void DncServer::publish(MachineWorker* worker)
{
    const QByteArray json = QJsonDocument(worker->toJson()).toJson(QJsonDocument::Compact);
    const QString state = MachineStateName(worker->status().state);
    // Also true for a worker's first publish; MQTT receives it as newState.
    const bool newState =
        !m_publishedState.contains(worker) || m_publishedState.value(worker) != state;
    m_publishedState.insert(worker, state);
    m_publishedAt.insert(worker, m_clock.elapsed());
    m_board->setMachine(worker->settings().name, json);
    m_board->publish("machine", json);
    if (m_mqtt)
        m_mqtt->publishState(worker->settings().name, json, newState);
}

HttpApi::Answer DncServer::runAction(const QString& name, const QString& action,
                                     const QJsonObject& body, const QString& origin,
                                     std::function<void(const QJsonObject&)> ended)
{
    MachineWorker* worker = machine(name);
    if (!worker)
        return {404, {{"error", QStringLiteral("no such machine")}}};
    // A stop needs no body. An empty reason from stopTransfer means the transfer stopped; any text
    // is the refusal returned with 409.
    if (action == QStringLiteral("stop")) {
        const QString why = worker->stopTransfer(origin);
        return why.isEmpty() ? HttpApi::Answer{200, {{"stopped", true}}}
                             : HttpApi::Answer{409, {{"error", why}}};
    }
    const QJsonValue file = body.value(QStringLiteral("file"));
    const QJsonValue main = body.value(QStringLiteral("main"));
    // "main" may be absent but not of another type. A missing "file" is not a string, so it is
    // refused here too.
    if (!file.isString() || (!main.isUndefined() && !main.isString()))
        return {400, {{"error", QStringLiteral("\"file\" (and \"main\") must be strings")}}};
    if (const QString refusal = ProgramNameRefusal(file.toString()); !refusal.isEmpty())
        return {400, {{"error", file.toString() + QStringLiteral(": ") + refusal}}};
    // Read now, once: the job sends these bytes whatever the name points at later.
    ProgramFile program = ReadProgramFile(worker->settings().folder, {file.toString()});
    switch (program.problem) {
    case ProgramFile::Problem::None:
        break;
    case ProgramFile::Problem::Missing:
        return {404, {{"error", program.error}}};
    case ProgramFile::Problem::TooLarge:
        return {413, {{"error", program.error}}};
    case ProgramFile::Problem::Unreadable:
        return {409, {{"error", program.error}}};
    }
    MachineJob job;
    job.accept(std::move(program));
    // Any action other than "stop" and "dnc" becomes a send.
    job.kind = action == QStringLiteral("dnc") ? MachineJob::Kind::Dnc : MachineJob::Kind::Send;
    job.main = main.toString();
    job.origin = origin;
    // Only a caller that passes ended gets a done callback. The end is then reported as a JSON
    // object with ended, succeeded, errorNumber and result.
    if (ended) {
        job.done = [ended](const JobEnd& end) {
            ended({{"ended", true},
                   {"succeeded", end.succeeded},
                   {"errorNumber", end.errorNumber},
                   {"result", end.text}});
        };
    }
    const QString refused = worker->queue(std::move(job));
    // 202 means queued, not run. The worker's refusal text comes back with 409.
    return refused.isEmpty() ? HttpApi::Answer{202, {{"queued", true}}}
                             : HttpApi::Answer{409, {{"error", refused}}};
}

HttpApi::Answer DncServer::submit(const QString& name, const QString& action,
                                  const QJsonObject& body, const QString& origin)
{
    // On the HTTP thread: the job is run on this object's thread, and the
    // request waits a moment for its answer.
    auto promise = std::make_shared<std::promise<HttpApi::Answer>>();
    // The promise is shared so that the queued call still has one to fill after a timed-out
    // request has returned.
    std::future<HttpApi::Answer> answer = promise->get_future();
    // Invoking with a functor from another thread queues the call, so runAction runs on this
    // object's thread. The HTTP path passes no ended callback.
    QMetaObject::invokeMethod(this, [this, promise, name, action, body, origin] {
        promise->set_value(runAction(name, action, body, origin, nullptr));
    });
    // After 3 s the client gets 503, although the queued call may still run and queue the job
    // later.
    if (answer.wait_for(std::chrono::seconds(3)) != std::future_status::ready)
        return {503, {{"error", QStringLiteral("the server is busy or stopping; try again")}}};
    return answer.get();
}

QString DncServer::socketPath()
{
    return AppPaths::inPlace(QStringLiteral("kelvra-server.sock"));
}

bool DncServer::start(QString* error)
{
    AppPaths::ensureSettingsFolder();
    m_socket = std::make_unique<JobSocket>(
        [this](const QJsonObject& request, std::function<void(const QJsonObject&)> reply) {
            handleJob(request, std::move(reply));
        });
    // The socket is opened first; if it cannot listen, nothing else is created.
    if (!m_socket->listen(socketPath(), error))
        return false;
    QString problem;
    const QString token = ServerToken::loadOrCreate(
        AppPaths::inPlace(QString::fromLatin1(ServerToken::kFileName)), &problem);
    // An empty token ends the start, with the loader's problem text as the error.
    if (token.isEmpty()) {
        *error = problem;
        return false;
    }
    QList<HttpApi::Machine> machines;
    for (MachineWorker* worker : std::as_const(m_workers))
        machines.append({worker->settings(), &worker->log()});
    m_http = std::make_unique<HttpApi>(
        m_settings, token, *m_board, machines,
        [this](const QString& machine, const QString& action, const QJsonObject& body,
               const QString& origin) { return submit(machine, action, body, origin); });
    if (!m_http->start(error))
        return false;
    if (!m_settings.mqttHost.isEmpty()) {
        m_mqtt = std::make_unique<MqttBridge>(
            m_settings,
            [this] {
                // The bridge's snapshot callback reads every machine's JSON fresh from the
                // workers.
                QList<QPair<QString, QByteArray>> states;
                for (MachineWorker* worker : std::as_const(m_workers))
                    states.append({worker->settings().name,
                                   QJsonDocument(worker->toJson()).toJson(QJsonDocument::Compact)});
                return states;
            },
            [this](const QString& machine, const QString& action, const QJsonObject& body,
                   const QString& origin, std::function<void(const QJsonObject&)> ended) {
                // MQTT actions call runAction directly and keep only the body, so the status code
                // is dropped. ended lets the bridge hear how the job finished.
                const HttpApi::Answer a = runAction(machine, action, body, origin, ended);
                return a.body;
            });
        if (!m_mqtt->start(error))
            return false;
        for (MachineWorker* worker : std::as_const(m_workers)) {
            // Connected only when the bridge exists; each transferEnded object goes to MQTT as
            // compact JSON.
            connect(worker, &MachineWorker::transferEnded, this,
                    [this, worker](const QJsonObject& e) {
                        m_mqtt->publishEvent(worker->settings().name,
                                             QJsonDocument(e).toJson(QJsonDocument::Compact));
                    });
        }
    }
    // Workers start last, so a failure anywhere above returns false before any machine's line is
    // taken up.
    for (MachineWorker* worker : std::as_const(m_workers))
        worker->start();
    return true;
}

MachineWorker* DncServer::machine(const QString& name) const
{
    for (MachineWorker* worker : m_workers) {
        // Case-insensitive; the first match in configuration order wins.
        if (worker->settings().name.compare(name, Qt::CaseInsensitive) == 0)
            return worker;
    }
    return nullptr;
}

void DncServer::handleJob(const QJsonObject& request, std::function<void(const QJsonObject&)> reply)
{
    const QString kind = request.value(QStringLiteral("job")).toString();
    const QString name = request.value(QStringLiteral("machine")).toString();
    MachineWorker* worker = machine(name);
    // The kind is checked before the machine, so a bad kind is reported even for an unknown
    // machine.
    if (kind != QStringLiteral("send") && kind != QStringLiteral("dnc")) {
        reply({{"error", QStringLiteral("unknown job \"%1\": send or dnc").arg(kind)}});
        return;
    }
    if (!worker) {
        reply({{"error", QStringLiteral("no machine %1").arg(name)}});
        return;
    }
    MachineJob job;
    job.kind = kind == QStringLiteral("dnc") ? MachineJob::Kind::Dnc : MachineJob::Kind::Send;
    // Unlike runAction, the job carries only the names; no bytes are read here.
    job.file = request.value(QStringLiteral("file")).toString();
    job.main = request.value(QStringLiteral("main")).toString();
    job.origin = QStringLiteral("local socket");
    // An accepted job calls reply twice: once with "queued", and again when done reports the end.
    job.done = [reply](const JobEnd& end) {
        reply({{"ended", true},
               {"succeeded", end.succeeded},
               {"errorNumber", end.errorNumber},
               {"result", end.text}});
    };
    const QString refusal = worker->queue(std::move(job));
    if (!refusal.isEmpty())
        reply({{"error", refusal}});
    else
        reply({{"queued", true}});
}

void DncServer::stop()
{
    if (m_stopping)
        return;
    m_stopping = true;
    if (m_socket)
        m_socket->close();
    // Armed before the workers are asked to stop. A worker that stops at once reaches
    // workerStopped, whose m_deadline.stop() then cancels a timer that is already running.
    m_deadline.start(kStopDeadlineMs);
    for (MachineWorker* worker : std::as_const(m_workers))
        worker->stop();
    // Covers the case where every worker stopped synchronously inside the loop, or where there are
    // no machines at all.
    workerStopped(); // no machine at all, or all stopped at once
}

void DncServer::workerStopped()
{
    // A worker's stopped signal is ignored before stop() and after the end has been reported.
    if (!m_stopping || m_done)
        return;
    for (MachineWorker* worker : std::as_const(m_workers)) {
        if (!worker->isStopped())
            return;
    }
    m_done = true;
    m_deadline.stop();
    emit stopped(true);
}
