#include "platform/network_serial_port.h"

#include "platform/wake_signal.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Telnet command bytes. A data byte equal to IAC is sent doubled, and a doubled pair reads back as
// one data byte.
constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr uint8_t kBinary = 0, kSuppressGoAhead = 3, kComPort = 44;

// COM port option commands, client to server; the server answers with +100.
enum : uint8_t
{
    SetBaudRate = 1,
    SetDataSize = 2,
    SetParity = 3,
    SetStopSize = 4,
    SetControl = 5,
    SetModemStateMask = 11,
    PurgeData = 12,
    NotifyModemState = 107,
};

// The longest single wait inside a loop, so a stop request or a deadline is noticed within about
// this time.
constexpr int kSliceMs = 50;
// Characters the writes may be ahead of the line.
constexpr int kReserve = 2;

// The system message with its first letter lowered, because it follows "address: " in m_error.
QString lowerError(int error)
{
    QString text = QString::fromLocal8Bit(std::strerror(error));
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text;
}

} // namespace

// Only the scheme is checked here, so this can be true for an address that parse then refuses.
bool NetworkAddress::isNetwork(const QString& device)
{
    const QString d = device.trimmed();
    return d.startsWith(QLatin1String("tcp://"), Qt::CaseInsensitive) ||
           d.startsWith(QLatin1String("rfc2217://"), Qt::CaseInsensitive);
}

std::optional<NetworkAddress> NetworkAddress::parse(const QString& device, QString* error)
{
    auto bad = [&](const char* why) -> std::optional<NetworkAddress> {
        if (error)
            *error = QString::fromLatin1(why);
        return std::nullopt;
    };
    const QString d = device.trimmed();
    NetworkAddress a;
    QString rest;
    if (d.startsWith(QLatin1String("tcp://"), Qt::CaseInsensitive)) {
        rest = d.mid(6);
    } else if (d.startsWith(QLatin1String("rfc2217://"), Qt::CaseInsensitive)) {
        a.kind = Kind::Rfc2217;
        rest = d.mid(10);
    } else {
        return bad("not tcp:// or rfc2217://");
    }
    if (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    QString portText;
    if (rest.startsWith(QLatin1Char('['))) {
        const int close = rest.indexOf(QLatin1Char(']'));
        if (close < 0 || rest.mid(close + 1, 1) != QLatin1String(":"))
            return bad("an IPv6 address goes in brackets, followed by :port");
        a.host = rest.mid(1, close - 1);
        portText = rest.mid(close + 2);
    } else {
        // The last colon splits host from port. A host that still holds a colon can only be an
        // unbracketed IPv6 address.
        const int colon = rest.lastIndexOf(QLatin1Char(':'));
        if (colon < 0)
            return bad("no port (host:port)");
        a.host = rest.left(colon);
        if (a.host.contains(QLatin1Char(':')))
            return bad("an IPv6 address goes in brackets");
        portText = rest.mid(colon + 1);
    }
    if (a.host.isEmpty())
        return bad("no host");
    for (QChar c : a.host)
        if (c.isSpace() || c == QLatin1Char('/') || c == QLatin1Char('@'))
            return bad("bad host name");
    bool ok = false;
    const int port = portText.toInt(&ok);
    if (!ok || port < 1 || port > 65535 || portText.startsWith(QLatin1Char('+')))
        return bad("port is not 1-65535");
    a.port = uint16_t(port);
    return a;
}

NetworkSerialPort::NetworkSerialPort() = default;

NetworkSerialPort::~NetworkSerialPort()
{
    close();
}

// Only the first failure is kept, so later errors, often caused by it, do not overwrite the
// message.
void NetworkSerialPort::fail(const QString& why)
{
    if (m_lost)
        return;
    m_lost = true;
    m_error = m_address + QStringLiteral(": ") + why;
}

bool NetworkSerialPort::open(const QString& device)
{
    // open resets all per-connection state before connecting, so the same object can be reopened
    // after a loss.
    close();
    m_lost = false;
    m_error.clear();
    m_openError = OpenError::None;
    m_address = device.trimmed();
    QString why;
    const std::optional<NetworkAddress> address = NetworkAddress::parse(device, &why);
    if (!address) {
        m_openError = OpenError::NotFound;
        m_error = m_address + QStringLiteral(": ") + why;
        return false;
    }
    m_telnet = address->kind == NetworkAddress::Kind::Rfc2217;
    m_input.clear();
    m_inputRead = 0;
    m_telnetState = TelnetState::Data;
    m_sub.clear();
    m_confirmed = 0;
    m_comPortAccepted = m_comPortRefused = false;
    m_modem.reset();
    m_modemLinesSeen = false;
    // The pacer is set from the last settings before any are written, so writes are paced from the
    // first byte.
    paceTo(m_settings);
    m_pacer.reset();
    if (!connectTo(*address))
        return false;
    if (!m_telnet)
        return true;

    // Binary both ways (no CR NUL, no 0xFF mangling beyond IAC IAC), no
    // go-ahead, and the COM port option.
    const QByteArray offer =
        QByteArray::fromRawData("\xFF\xFB\x2C\xFF\xFB\x00\xFF\xFD\x00\xFF\xFB\x03\xFF\xFD\x03", 15);
    // The offer must get out whole; a server left with half of it would misread what follows.
    if (!sendRaw(offer)) {
        close();
        return false;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(kConfirmTimeoutMs);
    // The loop ends only when the server sends DO or DONT for the COM port option, which
    // handleCommand records while pump decodes incoming data.
    while (!m_comPortAccepted && !m_comPortRefused) {
        if (m_stopRequested && m_stopRequested()) {
            m_error = m_address + QStringLiteral(": connection stopped");
            close();
            return false;
        }
        if (Clock::now() >= deadline) {
            m_error =
                m_address + QStringLiteral(": the server does not answer the COM port option");
            close();
            return false;
        }
        // A failure from the poll or from pump already holds its reason in m_error. That reason is
        // kept across close() and returned.
        if (pollSocket(POLLIN, kSliceMs) == WaitResult::Failed || !pump()) {
            const QString error = m_error;
            close();
            m_error = error;
            return false;
        }
    }
    // Both flags can be set when the server first accepts and then refuses; a refusal always ends
    // the open.
    if (m_comPortRefused) {
        m_error = m_address + QStringLiteral(": the server refuses the COM port option (RFC 2217)");
        close();
        return false;
    }
    // Sends the modem state mask. The reports the server then sends are read by
    // handleSubnegotiation. Open succeeds only if this send did not lose the connection.
    sendComPort(SetModemStateMask, QByteArray(1, char(0xFF)));
    return !m_lost;
}

bool NetworkSerialPort::connectTo(const NetworkAddress& address)
{
    // One deadline covers both the name lookup and all the connect attempts.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
    // The name is looked up on a thread of its own: a resolver that does not
    // answer must not hold "中止" or the connect time-out back. Given up, the
    // lookup finishes on its own and frees what it found.
    struct Lookup
    {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        int rc = 0;
        addrinfo* found = nullptr;
        ~Lookup()
        {
            if (found)
                ::freeaddrinfo(found);
        }
    };
    // The Lookup is shared with the thread, so it outlives this call when the lookup is given up.
    // Whichever side drops the last reference frees the found addresses in the destructor.
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, host = address.host.toUtf8(), port = QByteArray::number(address.port)] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const int rc = ::getaddrinfo(host.constData(), port.constData(), &hints, &found);
        const std::lock_guard<std::mutex> lock(lookup->mutex);
        lookup->rc = rc;
        lookup->found = found;
        lookup->done = true;
        lookup->finished.notify_all();
    }).detach();
    addrinfo* found = nullptr;
    {
        std::unique_lock<std::mutex> lock(lookup->mutex);
        // Waits in kSliceMs steps, so the deadline and a stop request are checked between
        // wake-ups. The lock is released during each wait.
        while (!lookup->done) {
            const bool late = Clock::now() >= deadline;
            if (late || (m_stopRequested && m_stopRequested())) {
                m_openError = OpenError::Other;
                m_error = m_address + (late ? QStringLiteral(": the host name has no answer "
                                                             "within %1 s")
                                                  .arg(kConnectTimeoutMs / 1000)
                                            : QStringLiteral(": connection stopped"));
                return false;
            }
            lookup->finished.wait_for(lock, std::chrono::milliseconds(kSliceMs));
        }
        if (lookup->rc != 0) {
            m_openError = OpenError::NotFound;
            m_error = m_address + QStringLiteral(": unknown host (") +
                      QString::fromLocal8Bit(gai_strerror(lookup->rc)) + QLatin1Char(')');
            return false;
        }
        // Swapping the list out of the Lookup means its destructor will no longer free it; from
        // here on this function frees it itself.
        std::swap(found, lookup->found);
    }
    int lastError = ETIMEDOUT;
    // Addresses are tried in order until one connects. The loop also stops once the shared
    // deadline has passed.
    for (addrinfo* ai = found; ai && m_fd < 0; ai = ai->ai_next) {
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                ai->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        // Every character goes out on its own (no Nagle). The send buffer
        // keeps its usual size: it also holds what the server has received
        // but not yet acknowledged, and a server acknowledges single bytes
        // late; a small buffer would stall the line until it does. What the
        // socket has not sent yet is bounded by the pacing instead.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
        // Keep-alive probes start after 10 s idle, repeat every 5 s, three times, and
        // unacknowledged data fails after 20 s. A server that vanishes is thus noticed even while
        // the line is quiet.
        const int idle = 10, interval = 5, count = 3, userTimeout = 20000;
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
        ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);

        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
            m_fd = fd;
            break;
        }
        // A non-blocking connect normally reports EINPROGRESS. The loop below waits for the result
        // in kSliceMs steps so it can keep watching for a stop.
        if (errno != EINPROGRESS) {
            lastError = errno;
            ::close(fd);
            continue;
        }
        for (;;) {
            if (m_stopRequested && m_stopRequested()) {
                ::close(fd);
                ::freeaddrinfo(found);
                m_openError = OpenError::Other;
                m_error = m_address + QStringLiteral(": connection stopped");
                return false;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                lastError = ETIMEDOUT;
                break;
            }
            pollfd p{fd, POLLOUT, 0};
            const int n = ::poll(&p, 1, int(std::min<long long>(left.count(), kSliceMs)));
            // A time-out or an interrupted poll loops again, checking the stop request and the
            // deadline.
            if (n <= 0)
                continue;
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
            if (error == 0)
                m_fd = fd;
            else
                lastError = error;
            break;
        }
        if (m_fd < 0)
            ::close(fd);
        // ETIMEDOUT here means the shared deadline has passed, so a further address would have no
        // time left.
        if (lastError == ETIMEDOUT)
            break; // the time is used up
    }
    ::freeaddrinfo(found);
    if (m_fd >= 0)
        return true;
    // Only a refused connection counts as NotFound, like an unknown host. A time-out or any other
    // error is Other.
    m_openError = lastError == ECONNREFUSED ? OpenError::NotFound : OpenError::Other;
    if (lastError == ECONNREFUSED)
        m_error = m_address + QStringLiteral(": connection refused");
    else if (lastError == ETIMEDOUT)
        m_error =
            m_address + QStringLiteral(": no answer within %1 s").arg(kConnectTimeoutMs / 1000);
    else
        m_error = m_address + QStringLiteral(": ") + lowerError(lastError);
    return false;
}

void NetworkSerialPort::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool NetworkSerialPort::readSettings(LineSettings* settings)
{
    // The settings come from memory, not from the server; they are the last ones written.
    if (m_fd < 0 || m_lost)
        return false;
    *settings = m_settings;
    return true;
}

bool NetworkSerialPort::supportsOneAndHalfStopBits() const
{
    // Only the telnet form can pass 1.5 stop bits to the server. Raw TCP takes any settings
    // without passing them on.
    return m_telnet;
}

bool NetworkSerialPort::writeSettings(const LineSettings& s)
{
    if (m_fd < 0 || m_lost)
        return false;
    m_settings = s;
    // Pacing follows the new settings in both forms, because the speed decides how often a
    // character may be written.
    paceTo(s);
    if (!m_telnet)
        return true; // the server's own configuration decides the line

    // Big-endian, four bytes: 9600 becomes 00 00 25 80.
    auto be32 = [](int v) {
        QByteArray b(4, 0);
        b[0] = char(v >> 24);
        b[1] = char(v >> 16);
        b[2] = char(v >> 8);
        b[3] = char(v);
        return b;
    };
    const uint8_t parity = s.parity == LineSettings::Parity::Odd    ? 2
                           : s.parity == LineSettings::Parity::Even ? 3
                                                                    : 1;
    const uint8_t stop = s.stopBits == LineSettings::StopBits::Two          ? 2
                         : s.stopBits == LineSettings::StopBits::OneAndHalf ? 3
                                                                            : 1;
    // Outbound: what holds the server's transmitter. Never XON/XOFF: the
    // server would take the control's DC3/DC1 off the line.
    const uint8_t outbound = s.ctsOutputFlow ? 3 : 1;
    // Inbound: the server pauses the control when the way to us backs up.
    const uint8_t inbound = s.xonXoffInput ? 14 : 13;
    // Confirmation bits are cleared before sending, so only answers to this round count.
    m_confirmed = 0;
    const bool sent = sendComPort(SetBaudRate, be32(s.baudRate)) &&
                      sendComPort(SetDataSize, QByteArray(1, char(s.dataBits))) &&
                      sendComPort(SetParity, QByteArray(1, char(parity))) &&
                      sendComPort(SetStopSize, QByteArray(1, char(stop))) &&
                      sendComPort(SetControl, QByteArray(1, char(outbound))) &&
                      sendComPort(SetControl, QByteArray(1, char(inbound))) &&
                      sendComPort(SetControl, QByteArray(1, char(8))) && // DTR on
                      sendComPort(SetControl, QByteArray(1, char(11)));  // RTS on
    // A failed send has already marked the connection lost through sendRaw.
    if (!sent)
        return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kConfirmTimeoutMs);
    // The line's format must be confirmed; DTR, RTS and flow control are
    // not answered by every server (not for a device without modem lines).
    constexpr int kLineFormat = 0xF; // speed, data size, parity, stop size
    // handleSubnegotiation sets bit (answer − 101) for each answer. The answers to the first four
    // commands, 101 to 104, give bits 0 to 3.
    while ((m_confirmed & kLineFormat) != kLineFormat) {
        if (Clock::now() >= deadline) {
            m_error = m_address + QStringLiteral(": the server did not confirm the line settings");
            return false;
        }
        if (m_stopRequested && m_stopRequested())
            return false;
        if (pollSocket(POLLIN, kSliceMs) == WaitResult::Failed || !pump())
            return false;
    }
    return true;
}

bool NetworkSerialPort::readTimeouts(PortTimeouts* timeouts)
{
    if (m_fd < 0 || m_lost)
        return false;
    *timeouts = m_timeouts;
    return true;
}

bool NetworkSerialPort::writeTimeouts(const PortTimeouts& timeouts)
{
    if (m_fd < 0 || m_lost)
        return false;
    // Timeouts are kept only here; readByte takes its wait from them.
    m_timeouts = timeouts;
    return true;
}

bool NetworkSerialPort::purge()
{
    if (m_fd < 0 || m_lost)
        return false;
    // Bytes already in the socket are pulled in first, so the clear below drops them too.
    if (!pump())
        return false;
    m_input.clear();
    m_inputRead = 0;
    // Whatever the pacer counted as still on the line is forgotten.
    m_pacer.reset();
    if (m_telnet)
        return sendComPort(PurgeData, QByteArray(1, char(3)));
    return true;
}

void NetworkSerialPort::discardOutput()
{
    if (m_fd < 0 || m_lost)
        return;
    // Raw TCP has no way to reach the server's buffer.
    if (m_telnet && sendComPort(PurgeData, QByteArray(1, char(2))))
        m_pacer.reset();
}

bool NetworkSerialPort::raiseDtr()
{
    // In raw TCP there is nothing to send, so an open connection is enough to report success.
    return m_fd >= 0 && !m_lost && (!m_telnet || sendComPort(SetControl, QByteArray(1, char(8))));
}

bool NetworkSerialPort::raiseRts()
{
    return m_fd >= 0 && !m_lost && (!m_telnet || sendComPort(SetControl, QByteArray(1, char(11))));
}

// A blocking send of a whole byte string over the non-blocking socket, used for negotiation and
// COM port commands. It waits for room in kSliceMs slices for up to 5 s; after that the connection
// is failed as stalled.
bool NetworkSerialPort::sendRaw(const QByteArray& bytes)
{
    int done = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (done < bytes.size()) {
        const ssize_t n =
            ::send(m_fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN && Clock::now() < deadline) {
            // A stop does not wait for a server that takes nothing; what is
            // half sent cannot be finished later, so the connection goes.
            if (m_stopRequested && m_stopRequested()) {
                fail(QStringLiteral("stopped while the server took nothing"));
                return false;
            }
            // The poll result is ignored; a hang-up shows up through m_lost, and EAGAIN loops back
            // to send.
            pollSocket(POLLOUT, kSliceMs);
            if (m_lost)
                return false;
            continue;
        }
        fail(n < 0 && errno != EAGAIN ? lowerError(errno) : QStringLiteral("connection stalled"));
        return false;
    }
    return true;
}

bool NetworkSerialPort::sendComPort(uint8_t command, const QByteArray& value)
{
    QByteArray b;
    b += char(IAC);
    b += char(SB);
    b += char(kComPort);
    b += char(command);
    // Value bytes equal to IAC are doubled so the server does not take them as the end of the
    // subnegotiation.
    for (char c : value) {
        b += c;
        if (uint8_t(c) == IAC)
            b += c;
    }
    b += char(IAC);
    b += char(SE);
    return sendRaw(b);
}

bool NetworkSerialPort::pump()
{
    if (m_fd < 0)
        return false;
    if (m_lost)
        return false;
    // Consumed input is dropped only when more than 64 KiB has been read and that is over half the
    // buffer. This bounds m_input in a long session without copying on every call.
    if (m_inputRead > 65536 && m_inputRead * 2 > m_input.size()) {
        m_input.remove(0, m_inputRead);
        m_inputRead = 0;
    }
    uint8_t buffer[4096];
    for (;;) {
        // Reads until the socket is empty (EAGAIN, success), the peer closes (0, failure) or
        // another error occurs.
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            // Acknowledge at once. A send leaves no data of ours to carry the
            // acknowledgement while paused, and a server that holds its next
            // small packet until the last one is acknowledged (Nagle) would
            // keep the control's DC1 back for the delayed acknowledgement,
            // 40 ms and more, while the control's buffer runs dry.
            const int one = 1;
            ::setsockopt(m_fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
            if (m_telnet)
                decode(buffer, int(n));
            else
                m_input.append(reinterpret_cast<const char*>(buffer), int(n));
            // decode may send an answer, and that send can lose the connection.
            if (m_lost)
                return false;
            continue;
        }
        if (n == 0) {
            fail(QStringLiteral("connection closed by the server"));
            return false;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return true;
        // The first error or end-of-stream becomes the message through fail.
        fail(errno == ECONNRESET ? QStringLiteral("connection reset") : lowerError(errno));
        return false;
    }
}

// A byte-at-a-time telnet state machine whose state lives in members. An IAC sequence split
// between two recv calls therefore continues on the next call.
void NetworkSerialPort::decode(const uint8_t* data, int size)
{
    for (int i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        switch (m_telnetState) {
        case TelnetState::Data:
            if (b == IAC)
                m_telnetState = TelnetState::Iac;
            else
                m_input.append(char(b));
            break;
        case TelnetState::Iac:
            if (b == IAC) {
                m_input.append(char(b));
                m_telnetState = TelnetState::Data;
            } else if (b == SB) {
                m_sub.clear();
                m_telnetState = TelnetState::Sub;
            } else if (b >= WILL) {
                m_command = b;
                m_telnetState = TelnetState::Command;
            } else {
                m_telnetState = TelnetState::Data; // NOP, GA and the like
            }
            break;
        case TelnetState::Command:
            handleCommand(m_command, b);
            m_telnetState = TelnetState::Data;
            break;
        case TelnetState::Sub:
            if (b == IAC)
                m_telnetState = TelnetState::SubIac;
            else if (m_sub.size() < 64)
                m_sub.append(char(b));
            break;
        case TelnetState::SubIac:
            if (b == SE) {
                handleSubnegotiation();
                m_telnetState = TelnetState::Data;
            } else {
                if (m_sub.size() < 64)
                    m_sub.append(char(b)); // IAC IAC inside
                m_telnetState = TelnetState::Sub;
            }
            break;
        }
    }
}

void NetworkSerialPort::handleCommand(uint8_t command, uint8_t option)
{
    // These are the options the port offers at open. DO for any other option is refused with WONT,
    // and WILL for anything but binary or suppress-go-ahead is refused with DONT. WONT, DONT and
    // DO for an offered option get no answer.
    const bool ours = option == kBinary || option == kSuppressGoAhead || option == kComPort;
    QByteArray answer;
    if (command == DO) {
        if (option == kComPort)
            m_comPortAccepted = true;
        if (!ours)
            answer = QByteArray{} + char(IAC) + char(WONT) + char(option);
    } else if (command == DONT) {
        if (option == kComPort)
            m_comPortRefused = true;
    } else if (command == WILL) {
        if (option != kBinary && option != kSuppressGoAhead)
            answer = QByteArray{} + char(IAC) + char(DONT) + char(option);
    }
    if (!answer.isEmpty())
        sendRaw(answer);
}

void NetworkSerialPort::handleSubnegotiation()
{
    // Anything but a COM port subnegotiation, or one too short to name its command, is ignored.
    if (m_sub.size() < 2 || uint8_t(m_sub[0]) != kComPort)
        return;
    const uint8_t command = uint8_t(m_sub[1]);
    if (command == NotifyModemState && m_sub.size() >= 3) {
        const uint8_t bits = uint8_t(m_sub[2]);
        ModemStatus status;
        status.cts = bits & 0x10;
        status.dsr = bits & 0x20;
        status.carrierDetect = bits & 0x80;
        m_modem = status;
        // CTS, DSR, RI or CD up: the server really reads the lines.
        if (bits & 0xF0)
            m_modemLinesSeen = true;
    } else if (command > 100 && command <= 112) {
        // Example: the answer 103, to SetParity, sets bit 2. Answers up to 112 map to bits 0 to
        // 11.
        m_confirmed |= 1 << (command - 101);
    }
}

SerialPort::WaitResult NetworkSerialPort::pollSocket(short events, int timeoutMs)
{
    if (m_fd < 0 || m_lost)
        return WaitResult::Failed;
    // The wake descriptor lets another thread interrupt the wait. It is left out of the poll when
    // there is none.
    pollfd fds[2] = {{m_fd, events, 0}, {m_wakeFd, POLLIN, 0}};
    const int n = ::poll(fds, m_wakeFd >= 0 ? 2 : 1, timeoutMs);
    // An interrupted poll counts as a time-out, so callers simply look again.
    if (n < 0)
        return errno == EINTR ? WaitResult::TimedOut : WaitResult::Failed;
    if (n == 0)
        return WaitResult::TimedOut;
    const pollfd& p = fds[0];
    if (p.revents & events)
        return WaitResult::Ready;
    // Only the wake descriptor fired. Its signal is taken down so the next poll does not return at
    // once.
    if (p.revents == 0) { // woken: the caller looks at why
        TakeWakeSignalDown(m_wakeFd);
        return WaitResult::TimedOut;
    }
    // Hang-up or error: reading says which.
    if (pump())
        fail(QStringLiteral("connection lost"));
    return WaitResult::Failed;
}

int NetworkSerialPort::inputWaiting()
{
    if (m_fd < 0)
        return -1;
    pump();
    // Buffered input stays counted after a failed pump, so bytes received before a loss are still
    // read before -1 is returned.
    const int waiting = int(m_input.size()) - m_inputRead;
    // What arrived before the connection failed is still read.
    if (waiting == 0 && m_lost)
        return -1;
    return waiting;
}

void NetworkSerialPort::paceTo(const LineSettings& s)
{
    const double stop = s.stopBits == LineSettings::StopBits::One          ? 1
                        : s.stopBits == LineSettings::StopBits::OneAndHalf ? 1.5
                                                                           : 2;
    // The character length in bits: a start bit, the data bits, a parity bit if any, and the stop
    // bits. For 8N1 this is 10. The speed passed on is at least 50.
    m_pacer.setLine(std::max(s.baudRate, 50),
                    1 + s.dataBits + (s.parity == LineSettings::Parity::None ? 0 : 1) + stop);
    // A character on the wire and two waiting keep the line busy through a
    // late wake-up; more would reach the control after its DC3.
    m_pacer.setAllowance(kReserve + 1);
}

int NetworkSerialPort::outputWaiting()
{
    if (m_fd < 0 || m_lost)
        return -1;
    // Output waiting is what the pacer still counts as on the line, not what the socket holds.
    return m_pacer.outstanding(Clock::now());
}

int NetworkSerialPort::unsentBytes() const
{
    int unsent = 0;
    // SIOCOUTQNSD counts the bytes the socket holds but has not yet sent. A failed ioctl counts as
    // none.
    if (m_fd < 0 || ::ioctl(m_fd, SIOCOUTQNSD, &unsent) != 0)
        return 0;
    return unsent;
}

NetworkSerialPort::Clock::duration NetworkSerialPort::paceWait(Clock::time_point now)
{
    // Bytes the network has not taken yet would reach the control after its
    // DC3 as well: while more than the reserve wait in the socket, look again
    // later, less often the longer the network holds them.
    const int unsent = unsentBytes();
    // Above the reserve, the socket's own backlog sets the wait; otherwise the pacer does.
    if (unsent > kReserve)
        return m_heldNap.next(unsent, m_pacer.characterTime());
    return m_pacer.waitBeforeNext(now);
}

SerialPort::ReadResult NetworkSerialPort::readByte(uint8_t* byte)
{
    // Only the constant plus one multiplier unit make up the time for a single byte. A total of 0
    // waits without limit.
    const int total = m_timeouts.readTotalConstantMs + m_timeouts.readTotalMultiplierMs;
    const WaitResult wait = waitForInput(total == 0 ? -1 : total);
    if (wait == WaitResult::TimedOut)
        return ReadResult::TimedOut;
    if (wait == WaitResult::Failed)
        return ReadResult::Failed;
    *byte = uint8_t(m_input[m_inputRead++]);
    return ReadResult::Byte;
}

int NetworkSerialPort::readAvailable(uint8_t* buffer, int max)
{
    const int waiting = inputWaiting();
    if (waiting < 0)
        return -1;
    // Never more than the caller's buffer holds; the rest stays for the next call.
    const int n = std::min(waiting, max);
    std::memcpy(buffer, m_input.constData() + m_inputRead, size_t(n));
    m_inputRead += n;
    return n;
}

SerialPort::WriteResult NetworkSerialPort::writeByte(uint8_t byte)
{
    if (m_fd < 0 || m_lost)
        return WriteResult::Failed;
    const auto now = Clock::now();
    // The socket still holds more than the reserve, or the pacer says the line has no room yet.
    // The caller waits with waitForWritable and tries again.
    if (unsentBytes() > kReserve || m_pacer.waitBeforeNext(now).count() > 0)
        return WriteResult::WouldBlock;
    const char twice[2] = {char(byte), char(byte)};
    // In the telnet form an IAC data byte goes out doubled, and the pacer counts both copies as
    // one character.
    const size_t size = m_telnet && byte == IAC ? 2 : 1;
    for (;;) {
        const ssize_t n = ::send(m_fd, twice, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n == ssize_t(size))
            break;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return WriteResult::WouldBlock;
        // Only the first of the two IAC bytes got out. The second must follow, or the server would
        // read the next byte as a command.
        if (n > 0) { // half an escaped IAC: send the rest, however long
            if (!sendRaw(QByteArray(1, char(IAC))))
                return WriteResult::Failed;
            break;
        }
        fail(errno == EPIPE || errno == ECONNRESET ? QStringLiteral("connection lost")
                                                   : lowerError(errno));
        return WriteResult::Failed;
    }
    // The pacer is told of the write with the time checked before sending, so the next wait counts
    // from there.
    m_pacer.written(now);
    return WriteResult::Written;
}

SerialPort::WaitResult NetworkSerialPort::waitForInput(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        if (m_fd < 0)
            return WaitResult::Failed;
        const bool alive = pump();
        // Input is checked before the connection state, so buffered bytes come back as Ready even
        // after a loss.
        if (m_inputRead < m_input.size())
            return WaitResult::Ready;
        if (!alive)
            return WaitResult::Failed;
        int slice = -1;
        if (timeoutMs >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return WaitResult::TimedOut;
            slice = int(left.count());
        }
        // A timeoutMs below 0 gives a slice of -1, and poll then waits without limit.
        const WaitResult wait = pollSocket(POLLIN, slice);
        if (wait == WaitResult::TimedOut)
            return WaitResult::TimedOut;
        if (wait == WaitResult::Failed && m_inputRead >= m_input.size())
            return WaitResult::Failed;
        // Ready: what came may be telnet commands only; look again.
    }
}

SerialPort::WaitResult NetworkSerialPort::waitForWritable(int timeoutMs)
{
    if (m_fd < 0 || m_lost)
        return WaitResult::Failed;
    const auto wait = paceWait(Clock::now());
    const auto limit = std::chrono::milliseconds(timeoutMs);
    // The pacer's or the socket's wait is slept off here, for at most timeoutMs. After that the
    // socket itself must have room.
    if (wait > Clock::duration::zero()) {
        std::this_thread::sleep_for(std::min<Clock::duration>(wait, limit));
        if (wait > limit)
            return WaitResult::TimedOut;
    }
    return pollSocket(POLLOUT, timeoutMs);
}

SerialPort::WaitResult NetworkSerialPort::waitForDrained(int timeoutMs)
{
    if (m_fd < 0 || m_lost)
        return WaitResult::Failed;
    // Drained while no more than the reserve is ahead of the line: the next
    // character is written before the line falls idle.
    const auto wait = paceWait(Clock::now());
    const auto limit = std::chrono::milliseconds(timeoutMs);
    // Nothing to wait for: at most the reserve is ahead of the line.
    if (wait <= Clock::duration::zero())
        return WaitResult::Ready;
    std::this_thread::sleep_for(std::min<Clock::duration>(wait, limit));
    if (m_lost)
        return WaitResult::Failed;
    // Ready only when the whole wait fit within timeoutMs.
    return wait > limit ? WaitResult::TimedOut : WaitResult::Ready;
}

std::optional<ModemStatus> NetworkSerialPort::modemStatus()
{
    // Raw TCP has no modem lines to report.
    if (m_fd < 0 || m_lost || !m_telnet)
        return std::nullopt;
    pump();
    // Until a report has shown a line up, the server is taken not to read modem lines, and no
    // status is given.
    if (m_lost || !m_modemLinesSeen)
        return std::nullopt;
    return m_modem;
}
