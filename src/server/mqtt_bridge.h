#pragma once

#include "server/machines_file.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <mutex>

struct mosquitto;
struct mosquitto_message;

// The server's machines on an MQTT broker (libmosquitto, on its own network
// thread): each machine's state retained under kelvra/<server>/<machine>/state,
// each finished transfer under …/event, the server's status retained under
// kelvra/<server>/status with a last will, and (MqttJobs=Y) jobs taken from
// …/request and answered on …/reply. A broker that goes away never holds up
// a transfer: what is published meanwhile waits in a bounded queue (the
// oldest progress dropped first), the client reconnects with back-off, and
// every state is published again after a reconnect.
class MqttBridge : public QObject
{
    Q_OBJECT
public:
    static constexpr int kQueueLimit = 2000;
    static constexpr int kKeepAliveSeconds = 10;

    // Runs a job message's action ("send", "dnc", "stop") on the server's
    // thread: the reply's fields.
    using Job = std::function<QJsonObject(const QString& machine, const QString& action,
                                          const QJsonObject& body, const QString& origin,
                                          std::function<void(const QJsonObject&)> ended)>;
    // Every machine's state now (for a reconnect).
    using States = std::function<QList<QPair<QString, QByteArray>>()>;

    MqttBridge(const ServerSettings& settings, States states, Job job, QObject* parent = nullptr);
    ~MqttBridge() override;

    // Starts connecting (in the background); false, with `error`, when the
    // client cannot even be set up (a password file that cannot be read).
    bool start(QString* error);
    // Says "offline" and disconnects (an orderly stop; a crash leaves it to
    // the last will).
    void stop();

    // A machine's state (retained); progress at most once a second.
    void publishState(const QString& machine, const QByteArray& json, bool newState);
    void publishEvent(const QString& machine, const QByteArray& json);

    QString topic(const QString& machine, const char* leaf) const;

private:
    struct Message
    {
        QByteArray topic;
        QByteArray payload;
        bool retain = false;
        bool progress = false; // may be dropped when the queue is full
    };

    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message);
    void connected();
    void send(const Message& message);
    void flush();
    void takeRequest(const QByteArray& topic, const QByteArray& payload);

    ServerSettings m_settings;
    States m_states;
    Job m_job;
    mosquitto* m_client = nullptr;
    std::mutex m_mutex; // the queue and the connection flag
    std::deque<Message> m_queue;
    bool m_connected = false;
    QMap<QString, qint64> m_lastProgress; // server's thread: ms of the last progress sent
};
