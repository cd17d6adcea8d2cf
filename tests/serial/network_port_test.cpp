// Ports of serial device servers: addresses, connection errors, a lost
// connection, and raw TCP and RFC 2217 through a real ser2net in front of a
// pseudo-terminal.
#include "platform/network_serial_port.h"
#include "support/pty_pair.h"
#include "support/ser2net_server.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

namespace {

using Kind = NetworkAddress::Kind;

// Everything the port gives within `ms`, up to `size` bytes.
QByteArray readFromPort(SerialPort& port, int size, int ms = 3000)
{
    // Stops at `size` bytes, at the deadline, or when a wait or a read fails; waits that time out
    // just loop again.
    QByteArray got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < size && std::chrono::steady_clock::now() < deadline) {
        // A failed wait, such as on a lost connection, ends the loop but keeps the bytes already
        // read.
        if (port.waitForInput(50) == SerialPort::WaitResult::Failed)
            break;
        uint8_t buffer[512];
        const int n = port.readAvailable(buffer, sizeof buffer);
        if (n < 0)
            break;
        got.append(reinterpret_cast<const char*>(buffer), n);
    }
    return got;
}

// Poll time-outs retry until the deadline; a read of zero (peer closed) or an error ends the loop.
QByteArray readFromFd(int fd, int size, int ms = 3000)
{
    QByteArray got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < size && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        char buffer[512];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.append(buffer, int(n));
    }
    return got;
}

// Writes through the port as a transfer does: byte by byte, waiting when
// the line is ahead.
bool writeAll(SerialPort& port, const QByteArray& bytes)
{
    // Retries each byte while writeByte reports neither Written nor Failed, waiting up to 50 ms
    // for room each time. It returns false at the first Failed.
    for (char c : bytes) {
        for (;;) {
            const auto r = port.writeByte(uint8_t(c));
            if (r == SerialPort::WriteResult::Written)
                break;
            if (r == SerialPort::WriteResult::Failed)
                return false;
            port.waitForWritable(50);
        }
    }
    return true;
}

QByteArray everyByteValue()
{
    // 512 bytes: each value from 0 to 255, twice.
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all += char(i);
    return all + all; // 0xFF twice in a row too
}

// A pseudo-terminal made raw, as a control's line is.
void makeRaw(const PtyPair& pty)
{
    // Clearing the input, output and local flags stops the pty from translating or echoing, so
    // bytes cross it unchanged.
    termios2 t = pty.lineTermios();
    t.c_iflag = 0;
    t.c_oflag = 0;
    t.c_lflag = 0;
    pty.setLineTermios(t);
}

// A listening socket on a free port of 127.0.0.1.
struct Listener
{
    // The address is zero-initialised, so bind with port 0 lets the kernel choose a free port;
    // getsockname then reads that port back.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    int port = 0; // 0: it could not listen

    explicit Listener(int backlog = 1)
    {
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // On any failure, port stays 0, and the tests check for that.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, backlog) != 0)
            return;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    // The socket is closed even when binding failed.
    ~Listener() { ::close(fd); }
};

// A server of our own that takes the COM port option of the one client it
// accepts; `fd` is that client's connection once ready().
struct ComPortPeer
{
    Listener listener;
    int fd = -1;
    std::thread accepter;

    ComPortPeer()
    {
        // Accepts one client, then sends the three bytes that ask for the COM port option.
        accepter = std::thread([this] {
            fd = ::accept(listener.fd, nullptr, nullptr);
            if (fd >= 0)
                ::send(fd, "\xFF\xFD\x2C", 3, 0);
        });
    }
    ~ComPortPeer()
    {
        // shutdown wakes an accept that is still blocked because no client came, so the join
        // cannot hang.
        if (accepter.joinable()) {
            ::shutdown(listener.fd, SHUT_RDWR);
            accepter.join();
        }
        if (fd >= 0)
            ::close(fd);
    }
    QString address() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(listener.port); }
    // The client's open has returned.
    void ready()
    {
        // After this join, fd is set and the request has been sent, so the test may use fd.
        if (accepter.joinable())
            accepter.join();
    }
};

} // namespace

TEST(NetworkAddress, ParsesTheAddressFormsAndRefusesTheRest)
{
    struct Case
    {
        const char* text;
        bool valid;
        Kind kind;
        const char* host;
        int port;
    };
    // Scheme case and surrounding spaces don't matter; bracketed IPv6 and a trailing slash are
    // accepted. Rejected: a missing port, 0, 65536, a signed port, an empty host, unbracketed
    // IPv6, a bracket with no colon after it, other schemes and plain paths. Each rejection must
    // come with an error text.
    const Case cases[] = {
        {"tcp://127.0.0.20:4001", true, Kind::Raw, "127.0.0.20", 4001},
        {" TCP://lathe-3.shop:2000 ", true, Kind::Raw, "lathe-3.shop", 2000},
        {"rfc2217://[::1]:7000", true, Kind::Rfc2217, "::1", 7000},
        {"rfc2217://box:65535/", true, Kind::Rfc2217, "box", 65535},
        {"tcp://box", false, {}, "", 0},
        {"tcp://box:0", false, {}, "", 0},
        {"tcp://box:65536", false, {}, "", 0},
        {"tcp://box:+80", false, {}, "", 0},
        {"tcp://:4001", false, {}, "", 0},
        {"tcp://::1:4001", false, {}, "", 0},
        {"tcp://[::1]4001", false, {}, "", 0},
        {"udp://box:4001", false, {}, "", 0},
        {"/dev/ttyUSB0", false, {}, "", 0},
    };
    for (const Case& c : cases) {
        QString error;
        const auto a = NetworkAddress::parse(QString::fromLatin1(c.text), &error);
        ASSERT_EQ(a.has_value(), c.valid) << c.text;
        if (!c.valid) {
            EXPECT_FALSE(error.isEmpty()) << c.text;
            continue;
        }
        EXPECT_EQ(a->kind, c.kind) << c.text;
        EXPECT_EQ(a->host, QString::fromLatin1(c.host)) << c.text;
        EXPECT_EQ(a->port, c.port) << c.text;
    }
    EXPECT_TRUE(NetworkAddress::isNetwork("rfc2217://x"));
    EXPECT_FALSE(NetworkAddress::isNetwork("/dev/ttyS0"));
}

TEST(NetworkSerialPort, ARefusedConnectionSaysSo)
{
    // A port with no listener, so the connect is refused.
    const int port = Ser2NetServer::freePort();
    const QString address = QStringLiteral("tcp://127.0.0.1:%1").arg(port);
    NetworkSerialPort p;
    EXPECT_FALSE(p.open(address));
    EXPECT_FALSE(p.isOpen());
    EXPECT_EQ(p.errorString(), address + ": connection refused");

    // The .invalid top-level domain never resolves, so the host must be reported as unknown.
    EXPECT_FALSE(p.open("tcp://no-such-host.invalid:4001"));
    EXPECT_TRUE(p.errorString().startsWith("tcp://no-such-host.invalid:4001: unknown host"))
        << p.errorString().toStdString();
}

TEST(NetworkSerialPort, AConnectionClosedByTheServerIsLostButWhatCameIsRead)
{
    Listener listener;
    ASSERT_NE(listener.port, 0);
    const QString address = QStringLiteral("tcp://127.0.0.1:%1").arg(listener.port);

    NetworkSerialPort p;
    ASSERT_TRUE(p.open(address)) << p.errorString().toStdString();
    // open() returns before the server accepts, because the connect completes through the listen
    // backlog.
    const int server = ::accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(server, 0);
    ::send(server, "N10 M30", 7, 0);
    ::close(server);

    // Data sent before the close is still delivered. After it, the port is lost: inputWaiting
    // gives -1, and writes and waits fail.
    EXPECT_EQ(readFromPort(p, 100, 2000), QByteArray("N10 M30"));
    EXPECT_TRUE(p.lost());
    EXPECT_EQ(p.errorString(), address + ": connection closed by the server");
    EXPECT_EQ(p.inputWaiting(), -1);
    EXPECT_EQ(p.writeByte('x'), SerialPort::WriteResult::Failed);
    EXPECT_EQ(p.waitForInput(10), SerialPort::WaitResult::Failed);
}

TEST(NetworkSerialPort, AStopPurgesTheServersBufferBeforeTheControlIsTold)
{
    ComPortPeer server;
    NetworkSerialPort p;
    ASSERT_TRUE(p.open(server.address())) << p.errorString().toStdString();
    server.ready();
    // The server must see "ABC", then the purge request, then DC4, in that order, so the purge
    // goes out between the text and the stop.
    EXPECT_TRUE(writeAll(p, "ABC"));
    p.discardOutput();
    EXPECT_TRUE(writeAll(p, "\x14"));
    p.close();
    // Closing first lets the read end at the connection's end, not at the deadline; it reads up to
    // 64 KiB.
    const QByteArray received = readFromFd(server.fd, 1 << 16);

    const int text = received.indexOf("ABC");
    const int purge = received.indexOf(QByteArray("\xFF\xFA\x2C\x0C\x02\xFF\xF0", 7));
    const int dc4 = received.indexOf('\x14');
    EXPECT_GE(text, 0);
    EXPECT_GT(purge, text) << received.toHex(' ').toStdString();
    EXPECT_GT(dc4, purge);
}

// A server that takes nothing more: a stop ends the wait for room in the
// socket at once, not after the stall time-out.
TEST(NetworkSerialPort, AStopEndsTheWaitForAServerThatTakesNothing)
{
    ComPortPeer server;
    // The buffer is set on the listener before the client connects, so the accepted connection
    // fills after only a few kilobytes.
    const int small = 4096; // inherited by the connection it accepts
    ::setsockopt(server.listener.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    NetworkSerialPort p;
    std::atomic<bool> stop{false};
    p.setStopCheck([&] { return stop.load(); });
    ASSERT_TRUE(p.open(server.address())) << p.errorString().toStdString();
    server.ready();
    // The stop is set before writing, so the first wait for room must give up at once, not after
    // the stall time-out.
    stop = true; // the server never reads again
    // Each raiseDtr sends a request that the server never reads; the loop ends when raiseDtr
    // fails, or after a million tries.
    for (int i = 0; i < 1'000'000 && p.raiseDtr(); ++i) {
    }
    EXPECT_TRUE(p.lost());
    EXPECT_TRUE(p.errorString().endsWith(": stopped while the server took nothing"))
        << p.errorString().toStdString();
}

TEST(NetworkSerialPort, ModemLinesCountOnceTheServerShowsOne)
{
    // A server that cannot read its device's lines (or a cable without
    // them) reports every line off: no line to check yet. Once a line has
    // been up, off means off.
    ComPortPeer server;
    NetworkSerialPort p;
    ASSERT_TRUE(p.open(server.address())) << p.errorString().toStdString();
    server.ready();
    auto notify = [&](char lines, char mark) {
        const char bytes[] = {'\xFF', '\xFA', '\x2C', '\x6B', lines, '\xFF', '\xF0', mark};
        ASSERT_EQ(::send(server.fd, bytes, sizeof bytes, 0), ssize_t(sizeof bytes));
        // The mark comes after the notification: once it is read, so is that.
        EXPECT_EQ(readFromPort(p, 1), QByteArray(1, mark));
    };
    // All lines off before any line has been up means no status yet.
    notify('\x00', 'a');
    EXPECT_FALSE(p.modemStatus().has_value());
    notify('\x30', 'b'); // DSR and CTS
    std::optional<ModemStatus> lines = p.modemStatus();
    ASSERT_TRUE(lines.has_value());
    EXPECT_TRUE(lines->dsr && lines->cts && !lines->carrierDetect);
    // Once a line has been up, all off gives a status with every line off.
    notify('\x00', 'c');
    lines = p.modemStatus();
    ASSERT_TRUE(lines.has_value());
    EXPECT_FALSE(lines->dsr || lines->cts || lines->carrierDetect);
}

TEST(NetworkSerialPort, AStopCutsTheConnectShort)
{
    // A listener whose backlog is full leaves further connects unanswered.
    Listener listener(0);
    ASSERT_NE(listener.port, 0);
    std::vector<int> fillers;
    // Eight non-blocking connects fill a backlog of zero, so the port's own connect gets no
    // answer.
    for (int i = 0; i < 8; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<const sockaddr*>(&listener.address),
                  sizeof listener.address);
        fillers.push_back(fd);
    }
    NetworkSerialPort p;
    int asked = 0;
    // The stop check returns true from its fourth call onward, which ends a connect still waiting
    // on the full backlog.
    p.setStopCheck([&] { return ++asked > 3; });
    const bool opened = p.open(QStringLiteral("tcp://127.0.0.1:%1").arg(listener.port));
    for (int fd : fillers)
        ::close(fd);
    // Skips if the connect succeeded anyway, or if the stop check was never asked.
    if (opened || asked == 0)
        GTEST_SKIP() << "this system answers connects beyond the backlog";
    EXPECT_TRUE(p.errorString().endsWith(": connection stopped")) << p.errorString().toStdString();
}

class OverSer2Net : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The pty is made raw before ser2net opens it; the test is skipped where ser2net cannot
        // start.
        ASSERT_TRUE(pty.ok());
        makeRaw(pty);
        const QString why = server.start(pty.slavePath());
        if (!why.isEmpty())
            GTEST_SKIP() << "ser2net cannot be started: " << why.toStdString();
    }

    PtyPair pty;
    Ser2NetServer server;
};

TEST_F(OverSer2Net, EveryByteValueCrossesBothWaysRawAndRfc2217)
{
    // Runs the same exchange over a raw address and an RFC 2217 address; each pass opens and
    // closes its own port.
    for (const QString& address : {server.rawAddress(), server.rfc2217Address()}) {
        SCOPED_TRACE(address.toStdString());
        NetworkSerialPort p;
        ASSERT_TRUE(p.open(address)) << p.errorString().toStdString();
        LineSettings line;
        ASSERT_TRUE(p.readSettings(&line));
        line.baudRate = 115200; // paced, so a fast line keeps the test short
        ASSERT_TRUE(p.writeSettings(line)) << p.errorString().toStdString();
        // The purge clears anything left over before the exchange, so stray bytes cannot mix into
        // the comparison.
        ASSERT_TRUE(p.purge());
        const QByteArray all = everyByteValue();

        ASSERT_TRUE(writeAll(p, all));
        // RFC 2217 must escape 0xFF on the wire, so equality in that mode also covers the escaping
        // in both directions.
        EXPECT_EQ(readFromFd(pty.master(), all.size()), all);

        ASSERT_EQ(::write(pty.master(), all.constData(), size_t(all.size())), all.size());
        EXPECT_EQ(readFromPort(p, all.size()), all);
        p.close();
        QThread::msleep(100); // the server lets go of the device
    }
}

TEST_F(OverSer2Net, Rfc2217SetsTheLineOfTheServersDevice)
{
    // A pseudo-terminal keeps the speed and the stop bits (it forces 8 bits
    // without parity, whatever is asked).
    struct Case
    {
        int baud;
        LineSettings::StopBits stop;
    };
    for (const Case& c :
         {Case{4800, LineSettings::StopBits::Two}, Case{19200, LineSettings::StopBits::One}}) {
        NetworkSerialPort p;
        ASSERT_TRUE(p.open(server.rfc2217Address())) << p.errorString().toStdString();
        LineSettings line;
        ASSERT_TRUE(p.readSettings(&line));
        line.baudRate = c.baud;
        line.dataBits = 7;
        line.parity = LineSettings::Parity::Even;
        line.stopBits = c.stop;
        ASSERT_TRUE(p.writeSettings(line)) << p.errorString().toStdString();
        // The speed and CSTOPB read back from the pty show that the server applied the settings to
        // its device.
        const termios2 t = pty.lineTermios();
        EXPECT_EQ(int(t.c_ospeed), c.baud);
        EXPECT_EQ(bool(t.c_cflag & CSTOPB), c.stop == LineSettings::StopBits::Two);
        EXPECT_TRUE(p.purge());
        EXPECT_FALSE(p.lost());
        p.close();
        QThread::msleep(100);
    }
}

TEST_F(OverSer2Net, AServerThatGoesAwayLosesThePort)
{
    NetworkSerialPort p;
    ASSERT_TRUE(p.open(server.rawAddress())) << p.errorString().toStdString();
    ASSERT_EQ(::write(pty.master(), "G01", 3), 3);
    ASSERT_EQ(p.waitForInput(3000), SerialPort::WaitResult::Ready);
    // The server stops after the data reached the port; the port must still give those bytes, then
    // report itself lost with a reason.
    server.stop();
    EXPECT_EQ(readFromPort(p, 100, 2000), QByteArray("G01"));
    EXPECT_TRUE(p.lost());
    EXPECT_FALSE(p.errorString().isEmpty());
}
