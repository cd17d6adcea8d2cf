#pragma once

#include "app/options.h"
#include "server/machines_file.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class JobSocket;
class MachineWorker;

// The service: one worker per machine, all at once, and the local socket
// that takes jobs. Lives on the main thread.
class DncServer : public QObject
{
    Q_OBJECT
public:
    // Every transfer is asked to stop within this; what still runs after it
    // is left to the process's end.
    static constexpr int kStopDeadlineMs = 9000;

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

signals:
    // `clean`: every transfer ended before the deadline.
    void stopped(bool clean);

private:
    void workerStopped();

    QList<MachineWorker*> m_workers;
    std::unique_ptr<JobSocket> m_socket;
    QTimer m_deadline;
    bool m_stopping = false;
    bool m_done = false;
};
