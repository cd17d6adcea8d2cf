/*
 * Serves the HTTP interface with cpp-httplib on its own thread and a pool of handler threads.
 * Every request first passes a pre-routing check: the Host must be one of ours, reads are open
 * only to an unproxied loopback client or when openRead is set, all else needs the token, and
 * changes need a JSON body. Routes serve the dashboard from resources, machine JSON from the
 * StatusBoard and program lists and previews from each machine's folder. They hand send, dnc and
 * stop to the Submit callback, and /api/events streams board events until stop closes the board.
 * start binds before the thread listens; stop joins it.
 */
#include "server/http_api.h"

#include "platform/cp932.h"
#include "server/machine_log.h"
#include "server/received_program.h"
#include "server/server_token.h"
#include "server/status_board.h"

#include <httplib.h>

#include <QDateTime>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkInterface>
#include <QSysInfo>

namespace {

constexpr int kThreads = 160;       // every open stream holds one
constexpr int kKeepAliveMs = 15000; // a quiet stream says so this often
constexpr const char* kJson = "application/json; charset=utf-8";
constexpr const char* kSessionCookie = "kelvra_token";

void sendJson(httplib::Response& response, int status, const QJsonObject& body)
{
    response.status = status;
    const QByteArray text = QJsonDocument(body).toJson(QJsonDocument::Compact);
    response.set_content(text.constData(), size_t(text.size()), kJson);
}

void sendError(httplib::Response& response, int status, const QString& message)
{
    sendJson(response, status, {{"error", message}});
}

// For JSON already serialized elsewhere, such as the board's machine entries; the status is always
// 200.
void sendRaw(httplib::Response& response, const QByteArray& json)
{
    response.status = 200;
    response.set_content(json.constData(), size_t(json.size()), kJson);
}

QString text(const std::string& s)
{
    // Converts with the explicit length, so the whole std::string is taken.
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

bool isLoopback(const std::string& address)
{
    const QHostAddress a(text(address));
    return a.isLoopback() ||
           (a.protocol() == QAbstractSocket::IPv6Protocol && a.toIPv4Address() != 0 &&
            QHostAddress(a.toIPv4Address()).isLoopback());
}

// The dashboard's files, from the program's resources.
bool serveResource(httplib::Response& response, const QString& name, const char* type)
{
    QFile file(QStringLiteral(":/web/") + name);
    // False when the resource is not in the build, and callers then answer 404.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    response.set_content(bytes.constData(), size_t(bytes.size()), type);
    return true;
}

} // namespace

HttpApi::HttpApi(const ServerSettings& settings, const QString& token, StatusBoard& board,
                 QList<Machine> machines, Submit submit)
    : m_settings(settings), m_token(token), m_board(board), m_machines(std::move(machines)),
      m_submit(std::move(submit))
{
    // DNS rebinding: a page of a foreign site reaches us under its own name,
    // so only our names and addresses are answered.
    m_hosts = {QStringLiteral("localhost"), QStringLiteral("127.0.0.1"), QStringLiteral("::1")};
    m_hosts.append(m_settings.hosts);
    m_hosts.append(QSysInfo::machineHostName().toLower());
    // A wildcard listen address is no name a client uses, so only a specific one is added.
    if (m_settings.listenHost != QLatin1String("0.0.0.0") &&
        m_settings.listenHost != QLatin1String("::"))
        m_hosts.append(m_settings.listenHost.toLower());
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        m_hosts.append(a.toString().section(QLatin1Char('%'), 0, 0).toLower());
}

HttpApi::~HttpApi()
{
    stop();
}

bool HttpApi::hostAllowed(const std::string& header) const
{
    QString host = text(header).trimmed().toLower();
    if (host.startsWith(QLatin1Char('['))) { // [::1]:8310
        host = host.mid(1, host.indexOf(QLatin1Char(']')) - 1);
    } else if (host.count(QLatin1Char(':')) == 1) {
        host = host.section(QLatin1Char(':'), 0, 0);
    }
    // An empty or missing Host header is refused.
    return !host.isEmpty() && m_hosts.contains(host);
}

bool HttpApi::authorised(const httplib::Request& request) const
{
    const std::string header = request.get_header_value("Authorization");
    static const std::string bearer = "Bearer ";
    // A Bearer header decides on its own; a wrong token there is not retried against the cookie.
    if (header.compare(0, bearer.size(), bearer) == 0)
        return ServerToken::matches(m_token, text(header.substr(bearer.size())).trimmed());
    // A browser's event stream cannot carry a header: reads may show the
    // token in the cookie that POST /api/session set. Changes never may (a
    // foreign page's form would carry the cookie along).
    if (request.method != "GET")
        return false;
    const QStringList cookies = text(request.get_header_value("Cookie")).split(QLatin1Char(';'));
    for (const QString& cookie : cookies) {
        const QString c = cookie.trimmed();
        // The first cookie with this name decides, and later cookies are not read.
        if (c.startsWith(QLatin1String(kSessionCookie) + QLatin1Char('=')))
            return ServerToken::matches(m_token, c.section(QLatin1Char('='), 1));
    }
    return false;
}

const HttpApi::Machine* HttpApi::machine(const std::string& name) const
{
    const QString wanted = text(name);
    for (const Machine& m : m_machines) {
        // Case-insensitive, like DncServer::machine, so a URL name in another case finds the same
        // machine.
        if (m.settings.name.compare(wanted, Qt::CaseInsensitive) == 0)
            return &m;
    }
    return nullptr;
}

bool HttpApi::start(QString* error)
{
    m_http = std::make_unique<httplib::Server>();
    // Each connection, including every open event stream, takes a pool thread, and the factory
    // gives the server kThreads of them.
    m_http->new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    // httplib refuses larger bodies before any handler runs.
    m_http->set_payload_max_length(kMaxBodyBytes);
    // Idle keep-alive connections close after 5 seconds.
    m_http->set_keep_alive_timeout(5);
    routes();
    const std::string host = m_settings.listenHost.toStdString();
    m_port = m_settings.listenPort;
    // Port 0 lets the system pick, and bind_to_any_port returns the chosen port or a negative
    // value. A failed fixed bind becomes -1, so one check covers both cases.
    if (m_port == 0)
        m_port = m_http->bind_to_any_port(host);
    else if (!m_http->bind_to_port(host, m_port))
        m_port = -1;
    if (m_port <= 0) {
        *error = QStringLiteral("cannot listen on %1").arg(m_settings.listenText());
        // Reset so that stop() finds nothing to shut down.
        m_http.reset();
        return false;
    }
    // listen_after_bind blocks this thread until stop() calls m_http->stop().
    m_thread = std::thread([this] { m_http->listen_after_bind(); });
    return true;
}

void HttpApi::stop()
{
    if (!m_http)
        return;
    // Done before m_http->stop(), so the long-lived stream handlers are already ending when the
    // server shuts down.
    m_board.close(); // the event streams end
    m_http->stop();
    if (m_thread.joinable())
        m_thread.join();
    // After the join no handler runs anymore; a second stop then returns at once.
    m_http.reset();
}

void HttpApi::routes()
{
    httplib::Server& http = *m_http;

    // Every request: our Host, and the token wherever it is needed.
    http.set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
            // Set before any check, so these headers go on every answer, refusals included.
            response.set_header("X-Content-Type-Options", "nosniff");
            response.set_header("Cache-Control", "no-store");
            response.set_header("Referrer-Policy", "no-referrer");
            if (!hostAllowed(request.get_header_value("Host"))) {
                sendError(response, 421, QStringLiteral("this server is not reached by that name"));
                return httplib::Server::HandlerResponse::Handled;
            }
            const bool reads = request.method == "GET" || request.method == "HEAD";
            // A request a proxy passed on comes from loopback but is not this PC's.
            const bool local = isLoopback(request.remote_addr) &&
                               !request.has_header("X-Forwarded-For") &&
                               !request.has_header("Forwarded");
            // Only GET and HEAD can be open: to anyone when openRead is set, otherwise only to a
            // loopback client without proxy headers. Every other method needs the token.
            const bool open = reads && (m_settings.openRead || local);
            if (!open && !authorised(request)) {
                response.set_header("WWW-Authenticate", "Bearer");
                sendError(response, 401, QStringLiteral("the server's token is needed"));
                return httplib::Server::HandlerResponse::Handled;
            }
            if (!reads) {
                const std::string type = request.get_header_value("Content-Type");
                // Compares exactly the 16 characters of "application/json", so a charset suffix
                // still passes. A plain HTML form cannot send this type, so a form post from a
                // foreign page is refused here.
                if (type.compare(0, 16, "application/json") != 0) {
                    sendError(response, 415, QStringLiteral("the body must be application/json"));
                    return httplib::Server::HandlerResponse::Handled;
                }
            }
            // Unhandled passes the request on to the routes below.
            return httplib::Server::HandlerResponse::Unhandled;
        });
    http.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        // Fills only a body the handler left empty, such as httplib's own 404 for an unmatched
        // path; a handler's own error body is kept.
        if (response.body.empty())
            sendError(response, response.status,
                      response.status == 404 ? QStringLiteral("no such resource")
                                             : QStringLiteral("request refused"));
    });

    http.Get("/", [](const httplib::Request&, httplib::Response& response) {
        // The page may load its resources only from this server, images also as data: URLs, and no
        // other site may frame it.
        response.set_header("Content-Security-Policy",
                            "default-src 'self'; style-src 'self'; img-src 'self' data:; "
                            "frame-ancestors 'none'");
        if (!serveResource(response, QStringLiteral("index.html"), "text/html; charset=utf-8"))
            sendError(response, 404, QStringLiteral("no dashboard in this build"));
    });
    http.Get("/dashboard.css", [](const httplib::Request&, httplib::Response& response) {
        if (!serveResource(response, QStringLiteral("dashboard.css"), "text/css; charset=utf-8"))
            sendError(response, 404, QStringLiteral("no such resource"));
    });
    http.Get("/dashboard.js", [](const httplib::Request&, httplib::Response& response) {
        if (!serveResource(response, QStringLiteral("dashboard.js"),
                           "text/javascript; charset=utf-8"))
            sendError(response, 404, QStringLiteral("no such resource"));
    });

    http.Get("/api/machines", [this](const httplib::Request&, httplib::Response& response) {
        // Built by concatenation because the board already holds each machine as compact JSON;
        // KELVRA_VERSION joins as a string literal. Two machines a and b give
        // {"version":…,"machines":[a,b]}.
        QByteArray json = "{\"version\":\"" KELVRA_VERSION "\",\"machines\":[";
        const QList<QByteArray> all = m_board.machines();
        for (qsizetype i = 0; i < all.size(); ++i)
            json += (i ? "," : "") + all[i];
        sendRaw(response, json + "]}");
    });

    http.Get(R"(/api/machines/([^/]+))", [this](const httplib::Request& request,
                                                httplib::Response& response) {
        // The name segment holds no slash, so a path ending in /files goes to the next route
        // instead.
        const Machine* m = machine(request.matches[1]);
        if (!m)
            return sendError(response, 404, QStringLiteral("no such machine"));
        QJsonObject object = QJsonDocument::fromJson(m_board.machine(m->settings.name)).object();
        // The board's JSON gains the worker's recent log lines, read through the log pointer
        // handed in with the machine.
        object.insert(QStringLiteral("log"), QJsonArray::fromStringList(m->log->recent()));
        sendJson(response, 200, object);
    });

    http.Get(R"(/api/machines/([^/]+)/files)",
             [this](const httplib::Request& request, httplib::Response& response) {
                 const Machine* m = machine(request.matches[1]);
                 if (!m)
                     return sendError(response, 404, QStringLiteral("no such machine"));
                 QJsonArray files;
                 // A Shift-JIS name is shown decoded; sent back, it finds its bytes.
                 for (const ProgramEntry& entry : ListProgramFiles(m->settings.folder)) {
                     files.append(QJsonObject{
                         {"name", ShownProgramName(entry.name)},
                         {"size", entry.size},
                         {"modified", entry.modified.toString(Qt::ISODate)},
                     });
                 }
                 sendJson(response, 200, {{"files", files}});
             });

    http.Get(R"(/api/machines/([^/]+)/files/([^/]+))", [this](const httplib::Request& request,
                                                              httplib::Response& response) {
        const Machine* m = machine(request.matches[1]);
        if (!m)
            return sendError(response, 404, QStringLiteral("no such machine"));
        const QString name = text(request.matches[2]);
        const QString refusal = ProgramNameRefusal(name);
        if (!refusal.isEmpty())
            return sendError(response, 400, name + QStringLiteral(": ") + refusal);
        // The read is limited by kMaxPreviewBytes. Unlike a job, an unreadable file answers 500
        // here.
        const ProgramFile file = ReadProgramFile(m->settings.folder, {name}, kMaxPreviewBytes);
        switch (file.problem) {
        case ProgramFile::Problem::None:
            break;
        case ProgramFile::Problem::Missing:
            return sendError(response, 404, file.error);
        case ProgramFile::Problem::TooLarge:
            return sendError(response, 413, QStringLiteral("too large for a preview"));
        case ProgramFile::Problem::Unreadable:
            return sendError(response, 500, file.error);
        }
        sendJson(response, 200,
                 {{"name", ShownProgramName(file.name)}, {"text", Cp932::decode(file.bytes)}});
    });

    http.Post(R"(/api/machines/([^/]+)/(send|dnc|stop))", [this](const httplib::Request& request,
                                                                 httplib::Response& response) {
        const Machine* m = machine(request.matches[1]);
        if (!m)
            return sendError(response, 404, QStringLiteral("no such machine"));
        QJsonParseError error;
        const QJsonDocument body =
            QJsonDocument::fromJson(QByteArray::fromStdString(request.body), &error);
        // Parse failures end here, and so does valid JSON that is not an object, such as an array;
        // errorString explains a failed parse.
        if (!body.isObject())
            return sendError(
                response, 400,
                QStringLiteral("the body is no JSON object: %1").arg(error.errorString()));
        // The configured name is passed on, not the URL's spelling, and the origin records the
        // peer address for the job and its log.
        const Answer answer =
            m_submit(m->settings.name, text(request.matches[2]), body.object(),
                     QStringLiteral("HTTP from %1").arg(text(request.remote_addr)));
        // The status and body are whatever the Submit callback answered, 503 included.
        sendJson(response, answer.status, answer.body);
    });

    // A browser on another host shows the token once; its reads carry it
    // in a cookie from then on.
    http.Post("/api/session", [this](const httplib::Request&, httplib::Response& response) {
        // Reached only with the token, since a POST is never open. HttpOnly hides the cookie from
        // page scripts, SameSite=Strict keeps other sites' requests from carrying it, and
        // authorised accepts it only on GET.
        response.set_header("Set-Cookie", std::string(kSessionCookie) + "=" +
                                              m_token.toStdString() +
                                              "; HttpOnly; SameSite=Strict; Path=/");
        sendJson(response, 200, {{"session", true}});
    });

    http.Get("/api/events", [this](const httplib::Request&, httplib::Response& response) {
        // One subscriber per stream, shared by the provider and the done callback.
        std::shared_ptr<StatusBoard::Subscriber> subscriber = m_board.subscribe();
        // Asks a buffering proxy to pass each event on at once.
        response.set_header("X-Accel-Buffering", "no");
        response.set_chunked_content_provider(
            "text/event-stream",
            [subscriber](size_t, httplib::DataSink& sink) {
                QByteArray events;
                // Waits up to kKeepAliveMs for events; false ends the stream.
                if (!subscriber->take(&events, kKeepAliveMs))
                    return false;
                if (events.isEmpty())
                    events = ": still here\n\n";
                // A failed write, as when the client has gone, also ends the stream.
                return sink.write(events.constData(), size_t(events.size()));
            },
            [this, subscriber](bool) { m_board.unsubscribe(subscriber); });
    });
}
