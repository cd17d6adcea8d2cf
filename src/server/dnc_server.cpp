#include "server/dnc_server.h"

#include "platform/app_paths.h"
#include "profiles/profile.h"
#include "server/job_socket.h"
#include "server/machine_worker.h"

#include <QDir>

#include <cstdio>

DncServer::DncServer(const ServerConfiguration& configuration, const Options& options,
                     QObject* parent)
    : QObject(parent)
{
    const QString logs = AppPaths::inPlace(QStringLiteral("logs"));
    for (const MachineSettings& machine : configuration.machines) {
        auto* worker =
            new MachineWorker(machine, options, Profiles::load(machine.SetNo), logs, this);
        connect(worker, &MachineWorker::stopped, this, &DncServer::workerStopped);
        m_workers.append(worker);
    }
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (m_done)
            return;
        for (MachineWorker* worker : std::as_const(m_workers)) {
            if (!worker->isStopped())
                worker->event(QStringLiteral("its transfer did not stop in time; the port is "
                                             "released as the server ends"));
        }
        m_done = true;
        emit stopped(false);
    });
}

DncServer::~DncServer() = default;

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
    if (!m_socket->listen(socketPath(), error))
        return false;
    for (MachineWorker* worker : std::as_const(m_workers))
        worker->start();
    return true;
}

MachineWorker* DncServer::machine(const QString& name) const
{
    for (MachineWorker* worker : m_workers) {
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
    job.file = request.value(QStringLiteral("file")).toString();
    job.main = request.value(QStringLiteral("main")).toString();
    job.origin = QStringLiteral("local socket");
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
    m_deadline.start(kStopDeadlineMs);
    for (MachineWorker* worker : std::as_const(m_workers))
        worker->stop();
    workerStopped(); // no machine at all, or all stopped at once
}

void DncServer::workerStopped()
{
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
