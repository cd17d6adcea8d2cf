/*
 * Runs ser2net in front of one device. start looks for the program, picks two free loopback ports,
 * writes a config with a raw connection and a telnet rfc2217 connection to the same device, and
 * launches it. It then polls /proc/net/tcp until both ports listen. Any failure returns its reason
 * and stops the process. The addresses are meaningful only after start returns empty; the
 * destructor calls stop.
 */
#pragma once

// A serial device server for tests: ser2net on 127.0.0.1 in front of one
// device (a pseudo-terminal), offering it as raw TCP and as RFC 2217 on two
// free ports. Tests that need it skip when it cannot be started.

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class Ser2NetServer
{
public:
    ~Ser2NetServer() { stop(); }

    // Empty when it runs; otherwise why it could not be started.
    QString start(const QString& device, const QString& lineSettings = QStringLiteral("19200n81"))
    {
        // Given explicit paths, findExecutable looks only in these two folders, not in PATH.
        const QString program = QStandardPaths::findExecutable(
            QStringLiteral("ser2net"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
        if (program.isEmpty())
            return QStringLiteral("ser2net is not installed (scripts/setup.sh installs it)");
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        // Binding port 0 lets the kernel pick a port, which is released again at once; two calls
        // can pick the same one, hence the comparison below.
        m_rawPort = freePort();
        m_telnetPort = freePort();
        if (m_rawPort == 0 || m_telnetPort == 0 || m_rawPort == m_telnetPort)
            return QStringLiteral("no free TCP port on 127.0.0.1");
        const QString config = m_dir.filePath(QStringLiteral("ser2net.yaml"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write ") + config;
        // E.g. "serialdev,/dev/pts/3,19200n81,local".
        const QString connector = QStringLiteral("serialdev,%1,%2,local").arg(device, lineSettings);
        // %3 appears twice and arg replaces both, so both connections reach the same device.
        file.write(QStringLiteral("connection: &raw\n"
                                  "  accepter: tcp,127.0.0.1,%1\n"
                                  "  connector: %3\n"
                                  "connection: &rfc2217\n"
                                  "  accepter: telnet(rfc2217),tcp,127.0.0.1,%2\n"
                                  "  connector: %3\n")
                       .arg(m_rawPort)
                       .arg(m_telnetPort)
                       .arg(connector)
                       .toUtf8());
        file.close();
        // Merged so that readAll below also captures ser2net's error messages.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program,
                        {QStringLiteral("-n"), QStringLiteral("-d"), QStringLiteral("-c"), config});
        if (!m_process.waitForStarted(5000))
            return QStringLiteral("ser2net does not start: ") + m_process.errorString();
        // 500 polls of 10 ms give about 5 seconds; the loop stops early if ser2net exits.
        for (int i = 0; i < 500; ++i) {
            if (listening(m_rawPort) && listening(m_telnetPort))
                return QString();
            if (m_process.state() == QProcess::NotRunning)
                break;
            QThread::msleep(10);
        }
        // Read before stop, which would end the process whose output explains the failure.
        const QString output = QString::fromLocal8Bit(m_process.readAll());
        stop();
        return QStringLiteral("ser2net does not listen: ") + output;
    }

    void stop()
    {
        // Terminate first, kill only if it has not ended within 3 seconds; calling again once it
        // has ended does nothing.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000)) {
                m_process.kill();
                m_process.waitForFinished(3000);
            }
        }
    }

    // Before a successful start the port is 0.
    QString rawAddress() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(m_rawPort); }
    QString rfc2217Address() const
    {
        return QStringLiteral("rfc2217://127.0.0.1:%1").arg(m_telnetPort);
    }

    // A port on 127.0.0.1 nobody listens on right now.
    static int freePort()
    {
        // If socket fails, bind fails on -1 and the result is 0, which start rejects.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        int port = 0;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
            port = ntohs(a.sin_port);
        ::close(fd);
        return port;
    }

private:
    // From /proc/net/tcp, without connecting (a connection opens the device).
    static bool listening(int port)
    {
        QFile file(QStringLiteral("/proc/net/tcp"));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        // /proc/net/tcp shows local addresses as hex IP:PORT. Example: port 5000 becomes ":1388 ",
        // port 80 becomes ":0050 ". The trailing space anchors the match to the end of the field.
        const QByteArray wanted =
            QByteArray(":") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0') + " ";
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // Field 3 is the socket state; 0A is LISTEN. Only IPv4 sockets are listed in this
            // file.
            if (fields.size() > 3 && (fields[1] + " ").endsWith(wanted) && fields[3] == "0A")
                return true;
        }
        return false;
    }

    // Holds the config file and is removed with this object.
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_rawPort = 0;
    int m_telnetPort = 0;
};
