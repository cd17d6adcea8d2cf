#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;
class QLocalSocket;

// The local socket in the settings folder through which `kelvra-server
// --send` and `--dnc` hand a job to the running server. Only the server's
// own user may connect. One JSON object per line each way:
//   → {"job": "send", "machine": "Mill-1", "file": "O1234.NC"}
//   → {"job": "dnc", "machine": "Mill-1", "file": "PART.NC", "main": "O1000"}
//   ← {"queued": true}            or {"error": "why not"}
//   ← {"ended": true, "succeeded": true, "errorNumber": 0, "result": "completed"}
class JobSocket : public QObject
{
    Q_OBJECT
public:
    // Answers a request: `reply` takes every answer line for it.
    using Handler = std::function<void(const QJsonObject& request,
                                       std::function<void(const QJsonObject&)> reply)>;

    JobSocket(Handler handler, QObject* parent = nullptr);
    ~JobSocket() override;

    // False, with `error`, when another server already listens there or the
    // socket cannot be made.
    bool listen(const QString& path, QString* error);
    void close();

    static constexpr int kMaxRequestBytes = 64 * 1024;

private:
    void accept();
    void read(QLocalSocket* socket);

    Handler m_handler;
    QLocalServer* m_server = nullptr;
};

// The client's side: hands `request` to the server at `path` and prints its
// answers; the exit status: 0 the job succeeded, 1 it failed or was
// refused, 3 no server answered.
int RunJobClient(const QString& path, const QJsonObject& request);
