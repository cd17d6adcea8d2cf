/*
 * Links the server's machines to an MQTT broker through libmosquitto, whose network thread runs
 * the static callbacks. onConnect and onMessage pass their work to the bridge's own thread with
 * QMetaObject::invokeMethod; onDisconnect only clears the connection flag under the mutex. Every
 * publish goes through send, which publishes at once while connected with nothing waiting and
 * queues otherwise. connected() marks the link up, says it all again and drains the queue with
 * flush. Until start has made a client, and after stop, send drops what it is given.
 */
#include "server/mqtt_bridge.h"

#include <mosquitto.h>

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QMetaObject>
#include <QThread>

#include <algorithm>

#include <cstdio>

namespace {

// Quality of service 1 for every publish, the last will and the request subscription.
constexpr int kQos = 1;

// mosquitto_lib_init runs once per process, however many bridges start.
std::once_flag g_libraryReady;

} // namespace

MqttBridge::MqttBridge(const ServerSettings& settings, States states, Job job, QObject* parent)
    : QObject(parent), m_settings(settings), m_states(std::move(states)), m_job(std::move(job))
{
}

MqttBridge::~MqttBridge()
{
    stop();
}

// Prefix, server name, then the machine and the leaf, e.g. name "a", machine "m1", leaf "state"
// gives prefix + "a/m1/state"; an empty machine gives a server-wide topic such as prefix +
// "a/status".
QString MqttBridge::topic(const QString& machine, const char* leaf) const
{
    QString t = QStringLiteral("kelvra/") + m_settings.name + QLatin1Char('/');
    if (!machine.isEmpty())
        t += machine + QLatin1Char('/');
    return t + QLatin1String(leaf);
}

bool MqttBridge::start(QString* error)
{
    std::call_once(g_libraryReady, [] { mosquitto_lib_init(); });
    const QByteArray id = ("kelvra-" + m_settings.name).toUtf8();
    // `this` is the userdata that each static callback casts back to the bridge; true asks for a
    // clean session, so subscriptions must be made again on every connect.
    m_client = mosquitto_new(id.constData(), true, this);
    if (!m_client) {
        *error = QStringLiteral("cannot make an MQTT client");
        return false;
    }
    mosquitto_int_option(m_client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    if (!m_settings.mqttUser.isEmpty()) {
        // A user with an empty or unreadable-free password file gets no password at all (nullptr),
        // not an empty one.
        QByteArray password;
        if (!m_settings.mqttPasswordFile.isEmpty()) {
            QFile file(m_settings.mqttPasswordFile);
            if (!file.open(QIODevice::ReadOnly)) {
                *error = QStringLiteral("cannot read %1").arg(m_settings.mqttPasswordFile);
                return false;
            }
            // Trimmed so a trailing newline in the file is not part of the password.
            password = file.readAll().trimmed();
        }
        mosquitto_username_pw_set(m_client, m_settings.mqttUser.toUtf8().constData(),
                                  password.isEmpty() ? nullptr : password.constData());
    }
    if (m_settings.mqttTls) {
        // Exactly one of CA file and CA folder is passed: the file when set, otherwise the system
        // folder.
        const QByteArray ca = QFile::encodeName(m_settings.mqttCaFile);
        const int rc =
            mosquitto_tls_set(m_client, ca.isEmpty() ? nullptr : ca.constData(),
                              ca.isEmpty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            *error = QStringLiteral("MQTT TLS: %1").arg(QString::fromUtf8(mosquitto_strerror(rc)));
            return false;
        }
    }
    const QByteArray will = topic(QString(), "status").toUtf8();
    // The broker publishes this retained "offline" (7 bytes) if the link drops without a
    // disconnect; connected() covers it with "online".
    mosquitto_will_set(m_client, will.constData(), 7, "offline", kQos, true);
    mosquitto_connect_callback_set(m_client, &MqttBridge::onConnect);
    mosquitto_disconnect_callback_set(m_client, &MqttBridge::onDisconnect);
    mosquitto_message_callback_set(m_client, &MqttBridge::onMessage);
    // Waits 1 s after a loss, doubling up to 30 s between tries.
    mosquitto_reconnect_delay_set(m_client, 1, 30, true);
    // Connects in the background and keeps reconnecting: a broker that is
    // not there yet is no reason not to serve the machines.
    const int connecting = mosquitto_connect_async(
        m_client, m_settings.mqttHost.toUtf8().constData(), m_settings.mqttPort, kKeepAliveSeconds);
    // A failed first connect is only logged and start goes on, leaving reconnection to the loop.
    if (connecting != MOSQ_ERR_SUCCESS)
        std::fprintf(stderr, "kelvra-server: MQTT broker %s:%d: %s; trying again\n",
                     qPrintable(m_settings.mqttHost), m_settings.mqttPort,
                     mosquitto_strerror(connecting));
    // Starts libmosquitto's network thread; from here on the callbacks may run at any time.
    const int rc = mosquitto_loop_start(m_client);
    if (rc != MOSQ_ERR_SUCCESS) {
        *error = QStringLiteral("MQTT: %1").arg(QString::fromUtf8(mosquitto_strerror(rc)));
        return false;
    }
    std::fprintf(stderr, "kelvra-server: MQTT broker %s:%d as \"%s\"%s\n",
                 qPrintable(m_settings.mqttHost), m_settings.mqttPort, qPrintable(m_settings.name),
                 m_settings.mqttJobs ? ", taking jobs" : "");
    return true;
}

void MqttBridge::stop()
{
    // Without a client there is nothing to stop, so the destructor's call after an explicit stop
    // does nothing.
    if (!m_client)
        return;
    // Read under the mutex because onDisconnect clears it on the network thread.
    bool connected = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        connected = m_connected;
    }
    if (connected) {
        const QByteArray t = topic(QString(), "status").toUtf8();
        int mid = 0;
        // Published directly, not through send, so it neither queues nor waits behind older
        // messages; an orderly disconnect sends no will, so this retained "offline" is what
        // subscribers see.
        mosquitto_publish(m_client, &mid, t.constData(), 7, "offline", kQos, true);
        QThread::msleep(200); // the network thread sends it before the goodbye
    }
    mosquitto_disconnect(m_client);
    // false waits for the network thread to end; clearing m_client afterwards makes send and stop
    // return early.
    mosquitto_loop_stop(m_client, false);
    mosquitto_destroy(m_client);
    m_client = nullptr;
}

void MqttBridge::onConnect(mosquitto*, void* self, int rc)
{
    if (rc != 0) { // refused (a wrong user or password): the loop tries again
        std::fprintf(stderr, "kelvra-server: the MQTT broker refused the connection: %s\n",
                     mosquitto_connack_string(rc));
        return;
    }
    auto* bridge = static_cast<MqttBridge*>(self);
    // Queued to the bridge's thread, where m_connected and the republishing are handled together
    // with every other send.
    QMetaObject::invokeMethod(bridge, [bridge] { bridge->connected(); });
}

void MqttBridge::onDisconnect(mosquitto*, void* self, int rc)
{
    auto* bridge = static_cast<MqttBridge*>(self);
    std::lock_guard<std::mutex> lock(bridge->m_mutex);
    // rc 0 is a disconnect the client asked for, so only unexpected losses of a live link are
    // logged.
    if (bridge->m_connected && rc != 0)
        std::fprintf(stderr, "kelvra-server: lost the MQTT broker (%s); reconnecting\n",
                     mosquitto_strerror(rc));
    bridge->m_connected = false;
}

void MqttBridge::onMessage(mosquitto*, void* self, const mosquitto_message* message)
{
    auto* bridge = static_cast<MqttBridge*>(self);
    // Copied into QByteArrays the queued lambda owns, since it runs later on the bridge's thread.
    const QByteArray topic(message->topic);
    const QByteArray payload(static_cast<const char*>(message->payload), message->payloadlen);
    QMetaObject::invokeMethod(bridge,
                              [bridge, topic, payload] { bridge->takeRequest(topic, payload); });
}

void MqttBridge::connected()
{
    // A queued call may arrive after stop has destroyed the client.
    if (!m_client)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set before republishing so the sends below go straight out when nothing waits; with a
        // queue they line up behind it, and flush then sends it all in order, the retained
        // "online" replacing the will's "offline".
        m_connected = true;
    }
    std::fprintf(stderr, "kelvra-server: connected to the MQTT broker\n");
    // The broker may have lost what it retained: say it all again.
    send({topic(QString(), "status").toUtf8(), "online", true, false});
    // Every machine's retained state again, in case the broker lost it.
    for (const auto& [machine, json] : m_states())
        send({topic(machine, "state").toUtf8(), json, true, false});
    flush();
    if (m_settings.mqttJobs) {
        // "+" covers every machine's request topic with one subscription, made on each connect.
        const QByteArray requests = topic(QStringLiteral("+"), "request").toUtf8();
        const int rc = mosquitto_subscribe(m_client, nullptr, requests.constData(), kQos);
        if (rc != MOSQ_ERR_SUCCESS)
            std::fprintf(stderr, "kelvra-server: cannot take MQTT jobs: %s\n",
                         mosquitto_strerror(rc));
    }
}

void MqttBridge::publishState(const QString& machine, const QByteArray& json, bool newState)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Progress for a machine goes out at most once per 1000 ms and is not queued when skipped:
    // sent at 0, skipped at 400, sent at 1000 (1000 − 0 is not < 1000). A new state always goes
    // out and restarts the count; a machine never seen compares against 0 and passes.
    if (!newState && now - m_lastProgress.value(machine, 0) < 1000)
        return; // progress at most once a second; the next one carries it
    m_lastProgress.insert(machine, now);
    // Progress is marked droppable; both kinds are retained so a new subscriber gets the latest.
    send({topic(machine, "state").toUtf8(), json, true, !newState});
}

void MqttBridge::publishEvent(const QString& machine, const QByteArray& json)
{
    // Events are not retained and not marked droppable.
    send({topic(machine, "event").toUtf8(), json, false, false});
}

void MqttBridge::send(const Message& message)
{
    if (!m_client)
        return;
    // Held across the publish too, so it cannot interleave with flush or onDisconnect.
    std::lock_guard<std::mutex> lock(m_mutex);
    // Goes out at once only when nothing waits, which keeps messages in order; a failed publish
    // marks the link down and queues it.
    if (m_connected && m_queue.empty()) {
        const int rc = mosquitto_publish(m_client, nullptr, message.topic.constData(),
                                         int(message.payload.size()), message.payload.constData(),
                                         kQos, message.retain);
        if (rc == MOSQ_ERR_SUCCESS)
            return;
        m_connected = false;
    }
    m_queue.push_back(message);
    // Full: the oldest progress goes first, then the oldest of all.
    while (m_queue.size() > size_t(kQueueLimit)) {
        // One message over the limit of 2000 removes the earliest progress message, or the front
        // when none is progress; one erase per push.
        auto progress = std::find_if(m_queue.begin(), m_queue.end(),
                                     [](const Message& m) { return m.progress; });
        m_queue.erase(progress != m_queue.end() ? progress : m_queue.begin());
    }
}

void MqttBridge::flush()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Stops at the first failure, leaving that message at the front for the next connected().
    while (m_connected && !m_queue.empty()) {
        const Message& m = m_queue.front();
        const int rc =
            mosquitto_publish(m_client, nullptr, m.topic.constData(), int(m.payload.size()),
                              m.payload.constData(), kQos, m.retain);
        if (rc != MOSQ_ERR_SUCCESS) {
            m_connected = false;
            break;
        }
        m_queue.pop_front();
    }
}

void MqttBridge::takeRequest(const QByteArray& topicName, const QByteArray& payload)
{
    // kelvra/<server>/<machine>/request
    const QList<QByteArray> parts = topicName.split('/');
    // Exactly four parts ending in "request", so a topic with a deeper machine path is ignored;
    // parts[2] is the machine.
    if (parts.size() != 4 || parts[3] != "request")
        return;
    const QString machine = QString::fromUtf8(parts[2]);
    const QByteArray replyTopic = topic(machine, "reply").toUtf8();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    QJsonObject reply;
    // Unparsable payloads still get a reply on the machine's reply topic, with no id since none
    // could be read.
    if (!document.isObject()) {
        reply = {{"error", QStringLiteral("not a JSON object: %1").arg(error.errorString())}};
        send({replyTopic, QJsonDocument(reply).toJson(QJsonDocument::Compact), false, false});
        return;
    }
    const QJsonObject request = document.object();
    // Echoed unchanged in the immediate reply and in the later one from `ended`.
    const QJsonValue id = request.value(QStringLiteral("id"));
    QString action;
    QJsonObject body;
    // The first of "send", "dnc", "stop" found wins, e.g. {"send":"A","dnc":"B"} sends A; "stop"
    // counts only when true.
    if (request.contains(QStringLiteral("send"))) {
        action = QStringLiteral("send");
        body = {{"file", request.value(QStringLiteral("send"))}};
    } else if (request.contains(QStringLiteral("dnc"))) {
        action = QStringLiteral("dnc");
        body = {{"file", request.value(QStringLiteral("dnc"))}};
        if (request.contains(QStringLiteral("main")))
            body.insert(QStringLiteral("main"), request.value(QStringLiteral("main")));
    } else if (request.value(QStringLiteral("stop")).toBool()) {
        action = QStringLiteral("stop");
    }
    if (action.isEmpty()) {
        reply = {{"error", QStringLiteral("a request holds \"send\", \"dnc\" or \"stop\"")}};
    } else {
        // Called by the job when it ends, after this returns, hence the topic and id captured by
        // value; it sends a second reply with the same id.
        auto ended = [this, replyTopic, id](const QJsonObject& end) {
            QJsonObject r = end;
            r.insert(QStringLiteral("id"), id);
            send({replyTopic, QJsonDocument(r).toJson(QJsonDocument::Compact), false, false});
        };
        // The job's immediate answer; "MQTT" is passed as the origin.
        reply = m_job(machine, action, body, QStringLiteral("MQTT"), ended);
    }
    reply.insert(QStringLiteral("id"), id);
    send({replyTopic, QJsonDocument(reply).toJson(QJsonDocument::Compact), false, false});
}
