#pragma once

#include "server/machines_file.h"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <thread>

class MachineLog;
class StatusBoard;

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

// The server's HTTP interface: a JSON API, the event stream and the
// dashboard's files, on a thread pool of its own. Requests only read the
// board and the machines' folders, or hand jobs to the server's thread;
// none touches a port.
class HttpApi
{
public:
    // A job or stop for `machine` (action "send", "dnc" or "stop"), run on
    // the server's thread: the status code and the answer.
    struct Answer
    {
        int status = 200;
        QJsonObject body;
    };
    using Submit = std::function<Answer(const QString& machine, const QString& action,
                                        const QJsonObject& body, const QString& origin)>;

    struct Machine
    {
        MachineSettings settings;
        MachineLog* log = nullptr;
    };

    HttpApi(const ServerSettings& settings, const QString& token, StatusBoard& board,
            QList<Machine> machines, Submit submit);
    ~HttpApi();

    // Binds the address and serves on threads of its own; false, with
    // `error`, when the address cannot be had.
    bool start(QString* error);
    // Stops serving and waits for the threads (the event streams end).
    void stop();
    // The port served (the one chosen when the settings asked for any).
    int port() const { return m_port; }

    static constexpr size_t kMaxBodyBytes = 64 * 1024;
    static constexpr qint64 kMaxPreviewBytes = 4 * 1024 * 1024;

private:
    bool hostAllowed(const std::string& host) const;
    bool authorised(const httplib::Request& request) const;
    const Machine* machine(const std::string& name) const;
    void routes();

    ServerSettings m_settings;
    QString m_token;
    StatusBoard& m_board;
    QList<Machine> m_machines;
    Submit m_submit;
    QStringList m_hosts; // names and addresses the Host header may give
    std::unique_ptr<httplib::Server> m_http;
    std::thread m_thread;
    int m_port = 0;
};
