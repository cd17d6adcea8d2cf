#pragma once

#include "platform/serial_port.h"
#include "platform/write_pacer.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

// A serial device server's port named in [Ports]:
//   tcp://host:port      raw TCP; the line settings are the server's own
//   rfc2217://host:port  telnet with the COM port option; the line settings
//                        are set on the server at open
// A host may be a name, an IPv4 address or an IPv6 address in brackets.
struct NetworkAddress
{
    enum class Kind
    {
        Raw,
        Rfc2217
    };

    Kind kind = Kind::Raw;
    QString host;
    uint16_t port = 0;

    // True when the text names a server (scheme tcp:// or rfc2217://),
    // whether or not the rest is valid.
    static bool isNetwork(const QString& device);
    // Nothing when the text is no valid address; `error` says why.
    static std::optional<NetworkAddress> parse(const QString& device, QString* error = nullptr);

    bool operator==(const NetworkAddress&) const = default;
};

// A port of a serial device server over TCP.
//
// Waits are poll() on the socket, so a transfer thread's slices and its stop
// work as on a local port. Writes are paced to the line rate of the speed
// last set: a device server forwards whatever reaches it, so bytes queued in
// socket buffers would keep reaching the control after its DC3. The port
// keeps at most three characters ahead of the line and counts the rest
// as output waiting; the socket's send buffer is made as small as the system
// allows. Keep-alive is on (a server that vanished is noticed within half a
// minute of silence), Nagle is off.
//
// A connection that closes or fails puts the port into the failed state, as
// an unplugged device does.
class NetworkSerialPort : public SerialPort
{
public:
    static constexpr int kConnectTimeoutMs = 5000;
    // How long an RFC 2217 server gets to confirm the line settings.
    static constexpr int kConfirmTimeoutMs = 3000;

    NetworkSerialPort();
    ~NetworkSerialPort() override;

    NetworkSerialPort(const NetworkSerialPort&) = delete;
    NetworkSerialPort& operator=(const NetworkSerialPort&) = delete;

    void setStopCheck(std::function<bool()> stopRequested) override
    {
        m_stopRequested = std::move(stopRequested);
    }

    void setWakeDescriptor(int descriptor) override { m_wakeFd = descriptor; }
    bool open(const QString& device) override;
    bool isOpen() const override { return m_fd >= 0; }
    void close() override;
    OpenError openError() const override { return m_openError; }

    bool readSettings(LineSettings* settings) override;
    bool writeSettings(const LineSettings& settings) override;
    bool supportsOneAndHalfStopBits() const override;

    bool readTimeouts(PortTimeouts* timeouts) override;
    bool writeTimeouts(const PortTimeouts& timeouts) override;

    bool setQueueSizes(int, int) override { return true; }
    bool purge() override;
    void discardOutput() override;
    bool raiseDtr() override;
    bool raiseRts() override;

    int inputWaiting() override;
    int outputWaiting() override;

    ReadResult readByte(uint8_t* byte) override;
    int readAvailable(uint8_t* buffer, int max) override;
    WriteResult writeByte(uint8_t byte) override;
    WaitResult waitForInput(int timeoutMs) override;
    WaitResult waitForWritable(int timeoutMs) override;
    WaitResult waitForDrained(int timeoutMs) override;

    std::optional<ModemStatus> modemStatus() override;

    bool lost() const override { return m_lost; }
    QString errorString() const override { return m_error; }

private:
    using Clock = std::chrono::steady_clock;

    bool connectTo(const NetworkAddress& address);
    // Bytes written to the socket that it has not sent yet.
    int unsentBytes() const;
    // How long to wait from `now` before another character may be written.
    Clock::duration paceWait(Clock::time_point now);
    void fail(const QString& why);
    // Moves what the socket holds into the input, answering telnet commands.
    // False when the connection failed.
    bool pump();
    void decode(const uint8_t* data, int size);
    void handleCommand(uint8_t command, uint8_t option);
    void handleSubnegotiation();
    bool sendRaw(const QByteArray& bytes);
    bool sendComPort(uint8_t command, const QByteArray& value);
    // Polls for input of the socket up to timeoutMs.
    WaitResult pollSocket(short events, int timeoutMs);
    // Paces the writes to the line rate of `s`.
    void paceTo(const LineSettings& s);

    int m_fd = -1;
    int m_wakeFd = -1; // readable: a wait ends early
    bool m_telnet = false;
    QString m_address;
    OpenError m_openError = OpenError::None;
    bool m_lost = false;
    QString m_error;
    std::function<bool()> m_stopRequested;

    LineSettings m_settings;
    PortTimeouts m_timeouts;
    WritePacer m_pacer; // where the bytes written so far are on the server's line

    QByteArray m_input; // decoded, not yet read
    int m_inputRead = 0;

    // Telnet decoder state.
    enum class TelnetState
    {
        Data,
        Iac,
        Command,
        Sub,
        SubIac
    };
    TelnetState m_telnetState = TelnetState::Data;
    uint8_t m_command = 0;
    QByteArray m_sub;
    int m_confirmed = 0; // COM port option answers received, bit (command - 1)
    bool m_comPortAccepted = false;
    bool m_comPortRefused = false;
    HeldLineNap m_heldNap;
    std::optional<ModemStatus> m_modem;
    // Every line off until now is what a server reports that cannot read
    // its device's lines (ser2net on a pseudo-terminal) or whose cable has
    // none: the lines count only once one of them has been seen up.
    bool m_modemLinesSeen = false;
};
