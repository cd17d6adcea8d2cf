/*
 * Serves one newline-ended JSON request per local connection, handing it and a reply callback to
 * the handler, and sends a client's request then prints the answer lines until the job ends.
 * `listen` first probes the path so a running server is left alone and only a leftover socket file
 * is removed. A connection answers one request: its "answered" property makes later bytes be
 * discarded, while the reply callback may keep writing lines after `read` returns, until the
 * socket is gone.
 */
#include "server/job_socket.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <cstdio>

JobSocket::JobSocket(Handler handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler))
{
}

JobSocket::~JobSocket()
{
    close();
}

bool JobSocket::listen(const QString& path, QString* error)
{
    {
        // A socket that answers belongs to a server that runs: leave it.
        QLocalSocket probe;
        probe.connectToServer(path);
        // Only a successful connect within 500 ms counts as a live server; a stale file or no file
        // falls through.
        if (probe.waitForConnected(500)) {
            *error =
                QStringLiteral("another kelvra-server already runs on this settings folder (%1)")
                    .arg(path);
            return false;
        }
    }
    // Reached only when the probe failed, so this deletes a leftover socket file that would
    // otherwise make `listen` fail.
    QLocalServer::removeServer(path); // a socket left by a server that died
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        *error = QStringLiteral("cannot listen on %1: %2").arg(path, m_server->errorString());
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &JobSocket::accept);
    return true;
}

void JobSocket::close()
{
    // No new clients; those connected stay, to hear how their jobs ended.
    if (!m_server || !m_server->isListening())
        return;
    const QString path = m_server->fullServerName();
    m_server->close();
    QLocalServer::removeServer(path);
}

void JobSocket::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // Deleting the socket on disconnect is what clears the QPointer held by a pending reply.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
    }
}

void JobSocket::read(QLocalSocket* socket)
{
    if (socket->property("answered").toBool()) {
        socket->readAll(); // one request per connection
        return;
    }
    if (!socket->canReadLine()) {
        // A request with no newline that grows past kMaxRequestBytes (65536) drops the client
        // instead of buffering forever.
        if (socket->bytesAvailable() > kMaxRequestBytes)
            socket->disconnectFromServer();
        return;
    }
    // Set before parsing, so an error answer for a bad line also uses up the connection's one
    // request.
    socket->setProperty("answered", true);
    const QByteArray line = socket->readLine(kMaxRequestBytes);
    QPointer<QLocalSocket> peer(socket);
    // The handler may call this long after `read` returns, once per answer line such as "queued"
    // then "ended".
    auto reply = [peer](const QJsonObject& answer) {
        if (!peer)
            return; // the client went away; the job goes on
        peer->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
        peer->flush();
    };
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (!document.isObject()) {
        reply({{"error", QStringLiteral("not a JSON object: %1").arg(error.errorString())}});
        return;
    }
    m_handler(document.object(), reply);
}

int RunJobClient(const QString& path, const QJsonObject& request)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(3000)) {
        std::fprintf(stderr, "kelvra-server: no server answers on %s: %s\n", qPrintable(path),
                     qPrintable(socket.errorString()));
        return 3;
    }
    socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    socket.flush();
    for (;;) {
        while (!socket.canReadLine()) {
            if (socket.state() != QLocalSocket::ConnectedState && socket.bytesAvailable() == 0) {
                std::fprintf(stderr, "kelvra-server: the server went away before the job ended\n");
                return 1;
            }
            // Waiting in 1000 ms steps re-checks the state, so a server that closes returns 1
            // rather than blocking.
            socket.waitForReadyRead(1000);
        }
        // A line that is not a JSON object yields an empty object, which matches no key, so the
        // loop reads on.
        const QJsonObject answer = QJsonDocument::fromJson(socket.readLine()).object();
        if (answer.contains(QStringLiteral("error"))) {
            std::fprintf(stderr, "kelvra-server: %s\n",
                         qPrintable(answer.value(QStringLiteral("error")).toString()));
            return 1;
        }
        if (answer.value(QStringLiteral("queued")).toBool()) {
            std::printf("queued; waiting for the line\n");
            std::fflush(stdout);
        }
        if (answer.value(QStringLiteral("ended")).toBool()) {
            const bool ok = answer.value(QStringLiteral("succeeded")).toBool();
            std::printf("%s\n", qPrintable(answer.value(QStringLiteral("result")).toString()));
            return ok ? 0 : 1;
        }
    }
}
