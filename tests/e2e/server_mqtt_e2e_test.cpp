// End to end: kelvra-servers on a real Mosquitto broker started on
// 127.0.0.1 with a configuration of its own; mosquitto_sub and mosquitto_pub
// are the outside world, kelvra-ncsim the controls.
#include "support/control_process.h"
#include "support/temp_home.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <signal.h>

namespace {

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A broker of the test's own on a free loopback port; it can be stopped
// and started again on the same port.
struct Broker
{
    TempHome home;
    QProcess process;
    int port = 0;
    QByteArray access = "allow_anonymous true\n";

    bool start()
    {
        if (port == 0) {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0))
                return false;
            port = probe.serverPort();
        }
        home.write("mosquitto.conf", "listener " + QByteArray::number(port) + " 127.0.0.1\n" +
                                         access + "persistence false\n");
        process.start("mosquitto", {"-c", home.file("mosquitto.conf")});
        if (!process.waitForStarted())
            return false;
        for (int i = 0; i < 100; ++i) { // listening?
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, quint16(port));
            if (s.waitForConnected(100))
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    void stop()
    {
        process.kill();
        process.waitForFinished(5000);
    }
    ~Broker() { StopProcesses({&process}); }

    // mosquitto_sub for `topic`: the first `count` messages ("topic payload"
    // lines), waiting at most `seconds`.
    QStringList subscribe(const QString& topic, int count, int seconds)
    {
        QProcess sub;
        sub.start("mosquitto_sub",
                  {"-h", "127.0.0.1", "-p", QString::number(port), "-t", topic, "-v", "-C",
                   QString::number(count), "-W", QString::number(seconds)});
        sub.waitForFinished((seconds + 5) * 1000);
        return QString::fromUtf8(sub.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }
    void publish(const QString& topic, const QByteArray& message)
    {
        QProcess pub;
        pub.start("mosquitto_pub", {"-h", "127.0.0.1", "-p", QString::number(port), "-q", "1", "-t",
                                    topic, "-m", QString::fromUtf8(message)});
        pub.waitForFinished(10000);
    }
};

// One kelvra-server with one machine M1 on a control that reads.
struct Server
{
    TempHome home;
    QProcess control, server;
    QByteArray output;
    QString awaited = "connected to the MQTT broker";

    bool start(const QString& name, int brokerPort, const QStringList& controlArguments,
               const QByteArray& extra = {})
    {
        QDir().mkpath(home.file("nc"));
        QByteArray program = "O1234\r\n";
        for (int i = 0; i < 200; ++i)
            program += "N" + QByteArray::number(i) + "G01X" + QByteArray::number(i) + ".5\r\n";
        home.write("nc/O1234.NC", program + "M30\r\n");
        home.write("SetData1.ini", "[Setting_S]\r\nCode=2\r\nSpeed=4\r\n");
        const QByteArray line = StartControl(
            control,
            QStringList{"read", "--code", "ascii", "--idle", "3000", "--raw", home.file("got")}
                << controlArguments,
            home.file("line"));
        if (line.isEmpty())
            return false;
        home.write("Machines.ini", "[Server]\nListen=127.0.0.1:0\nName=" + name.toUtf8() +
                                       "\nMqttBroker=127.0.0.1:" + QByteArray::number(brokerPort) +
                                       "\n" + extra + "[M1]\nPort=" + line +
                                       "\nProfile=1\nFolder=nc\nAutoReceive=N\n");
        server.setProcessEnvironment(home.programEnvironment());
        server.start(KELVRA_SERVER, {"--home", home.path()});
        return server.waitForStarted() && waitForLog(awaited);
    }
    bool waitForLog(const QString& text, int ms = 20000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!QString::fromUtf8(output).contains(text) && !clock.hasExpired(ms)) {
            server.waitForReadyRead(100);
            output += server.readAllStandardError();
        }
        return QString::fromUtf8(output).contains(text);
    }
    ~Server() { StopProcesses({&server, &control}); }
};

bool brokerInstalled()
{
    return !QStandardPaths::findExecutable("mosquitto").isEmpty() &&
           !QStandardPaths::findExecutable("mosquitto_sub").isEmpty();
}

} // namespace

// Two servers publish their machines to one broker: a subscriber that comes
// later sees both servers' retained states and that both are online.
TEST(ServerMqtt, TwoServersAreSeenOnOneBroker)
{
    if (!brokerInstalled())
        GTEST_SKIP() << "mosquitto is not installed (scripts/setup.sh)";
    Broker broker;
    ASSERT_TRUE(broker.start());
    Server a, b;
    ASSERT_TRUE(a.start("hallA", broker.port, {})) << a.output.toStdString();
    ASSERT_TRUE(b.start("hallB", broker.port, {})) << b.output.toStdString();
    const QStringList states = broker.subscribe("kelvra/+/+/state", 2, 10);
    ASSERT_EQ(states.size(), 2) << states.join('\n').toStdString();
    EXPECT_TRUE(states.filter("kelvra/hallA/M1/state {").size() == 1);
    EXPECT_TRUE(states.filter("kelvra/hallB/M1/state {").size() == 1);
    EXPECT_TRUE(states.filter("\"state\":\"idle\"").size() == 2);
    const QStringList status = broker.subscribe("kelvra/+/status", 2, 10);
    EXPECT_EQ(status.filter(" online").size(), 2) << status.join('\n').toStdString();
}

// A job sent through the broker reaches the control byte for byte, and a
// broker that restarts in the middle neither stops the transfer nor loses
// the retained state: the server says it all again after reconnecting.
TEST(ServerMqtt, AJobThroughTheBrokerOutlivesABrokerRestart)
{
    if (!brokerInstalled())
        GTEST_SKIP() << "mosquitto is not installed (scripts/setup.sh)";
    Broker broker;
    ASSERT_TRUE(broker.start());
    Server s;
    ASSERT_TRUE(
        s.start("hallA", broker.port, {"--rate", "600", "--buffer", "256"}, "MqttJobs=Y\n"));

    QProcess replies;
    replies.start("mosquitto_sub", {"-h", "127.0.0.1", "-p", QString::number(broker.port), "-t",
                                    "kelvra/hallA/M1/reply", "-C", "1", "-W", "20"});
    QThread::msleep(500);
    broker.publish("kelvra/hallA/M1/request", R"({"send":"O1234.NC","id":"job-7"})");
    ASSERT_TRUE(replies.waitForFinished(25000));
    const QByteArray reply = replies.readAllStandardOutput();
    EXPECT_TRUE(reply.contains("\"id\":\"job-7\"")) << reply.toStdString();
    EXPECT_TRUE(reply.contains("\"queued\":true")) << reply.toStdString();

    ASSERT_TRUE(s.waitForLog("M1: sending O1234.NC (MQTT)"));
    QThread::msleep(1000);
    broker.stop();
    QThread::msleep(1500);
    ASSERT_TRUE(broker.start());
    ASSERT_TRUE(s.waitForLog("M1: send of O1234.NC: completed", 30000)) << s.output.toStdString();
    QByteArray expected = readFile(s.home.file("nc/O1234.NC"));
    expected.replace("\r\n", "\n");
    QElapsedTimer clock;
    clock.start();
    while (readFile(s.home.file("got")) != "\n" + expected + "\n%" && !clock.hasExpired(15000))
        QThread::msleep(100);
    EXPECT_EQ(readFile(s.home.file("got")), "\n" + expected + "\n%");

    // The restarted broker kept nothing; what it has now the server sent
    // again once it was back (the send may have ended before that).
    QElapsedTimer back;
    back.start();
    while (QString::fromUtf8(s.output).count("connected to the MQTT broker") < 2 &&
           !back.hasExpired(30000))
        s.waitForLog("a line no server writes", 200);
    ASSERT_EQ(QString::fromUtf8(s.output).count("connected to the MQTT broker"), 2)
        << s.output.toStdString();
    const QStringList state = broker.subscribe("kelvra/hallA/M1/state", 1, 15);
    ASSERT_EQ(state.size(), 1);
    EXPECT_TRUE(state[0].contains("\"lastResult\":{\"errorNumber\"")) << state[0].toStdString();
    EXPECT_EQ(broker.subscribe("kelvra/hallA/status", 1, 10),
              QStringList{"kelvra/hallA/status online"});
}

// A server killed outright is announced offline by the broker (its last
// will); one stopped in order says so itself.
TEST(ServerMqtt, AServerThatDiesIsAnnouncedOffline)
{
    if (!brokerInstalled())
        GTEST_SKIP() << "mosquitto is not installed (scripts/setup.sh)";
    Broker broker;
    ASSERT_TRUE(broker.start());
    Server a, b;
    ASSERT_TRUE(a.start("hallA", broker.port, {}));
    ASSERT_TRUE(b.start("hallB", broker.port, {}));
    ::kill(pid_t(a.server.processId()), SIGKILL);
    ::kill(pid_t(b.server.processId()), SIGTERM);
    ASSERT_TRUE(a.server.waitForFinished(10000));
    ASSERT_TRUE(b.server.waitForFinished(15000));
    QElapsedTimer clock;
    clock.start();
    QStringList status;
    while (status.filter(" offline").size() < 2 && !clock.hasExpired(30000))
        status = broker.subscribe("kelvra/+/status", 2, 5);
    EXPECT_TRUE(status.contains("kelvra/hallA/status offline")) << status.join('\n').toStdString();
    EXPECT_TRUE(status.contains("kelvra/hallB/status offline")) << status.join('\n').toStdString();
}

// A broker that refuses the server (no such user) is told on the server's
// log, not passed over in silence; the machines are served all the same.
TEST(ServerMqtt, ARefusingBrokerIsTold)
{
    if (!brokerInstalled())
        GTEST_SKIP() << "mosquitto is not installed (scripts/setup.sh)";
    Broker broker;
    broker.access = "allow_anonymous false\n";
    ASSERT_TRUE(broker.start());
    Server s;
    s.awaited = "the MQTT broker refused the connection";
    EXPECT_TRUE(s.start("hallA", broker.port, {})) << s.output.toStdString();
    EXPECT_TRUE(s.waitForLog("M1: serving")) << s.output.toStdString();
}
