#pragma once

#include "app/options.h"
#include "server/http_api.h"
#include "server/machines_file.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>

class HttpApi;
class JobSocket;
class MqttBridge;
class MachineWorker;
class StatusBoard;

// The service: one worker per machine, all at once, and the local socket
// that takes jobs. Lives on the main thread.
class DncServer : public QObject
{
    Q_OBJECT
public:
    // Every transfer is asked to stop within this; what still runs after it
    // is left to the process's end.
    static constexpr int kStopDeadlineMs = 9000;

    // `configuration.server` says where the HTTP interface listens.
    DncServer(const ServerConfiguration& configuration, const Options& options,
              QObject* parent = nullptr);
    ~DncServer() override;

    // Opens the job socket and takes every machine's line up; false, with
    // `error`, when the server cannot run (another one runs here).
    bool start(QString* error);
    // Stops taking work and stops every transfer in order; stopped() follows
    // once every port is released, or at the deadline.
    void stop();

    const QList<MachineWorker*>& machines() const { return m_workers; }
    MachineWorker* machine(const QString& name) const;

    // A job from outside, as the job socket and later interfaces hand it.
    void handleJob(const QJsonObject& request, std::function<void(const QJsonObject&)> reply);

    static QString socketPath();
    // The HTTP interface's port once started (0 before).
    int httpPort() const;
    // Ends the HTTP interface (after the event loop: its requests may wait
    // for this thread a moment and are answered with 503).
    void stopHttp();

signals:
    // `clean`: every transfer ended before the deadline.
    void stopped(bool clean);

private:
    void workerStopped();
    void machineChanged(MachineWorker* worker);
    void publish(MachineWorker* worker);
    HttpApi::Answer submit(const QString& machine, const QString& action, const QJsonObject& body,
                           const QString& origin);
    // A job or stop from outside, on this thread; `ended` hears how a job ended.
    HttpApi::Answer runAction(const QString& machine, const QString& action,
                              const QJsonObject& body, const QString& origin,
                              std::function<void(const QJsonObject&)> ended);

    QList<MachineWorker*> m_workers;
    ServerSettings m_settings;
    std::unique_ptr<StatusBoard> m_board;
    std::unique_ptr<HttpApi> m_http;
    std::unique_ptr<MqttBridge> m_mqtt;
    QHash<MachineWorker*, QString> m_publishedState;
    QHash<MachineWorker*, qint64> m_publishedAt; // ms of m_clock
    QSet<MachineWorker*> m_publishDue;
    QElapsedTimer m_clock;
    std::unique_ptr<JobSocket> m_socket;
    QTimer m_deadline;
    bool m_stopping = false;
    bool m_done = false;
};
