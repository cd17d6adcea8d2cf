#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

// The line settings record of a port: speed, character format, the
// flow-control switches and the XON/XOFF characters and limits. Read from the
// port, changed field by field, written back, so fields nobody names keep what
// the port reported.
struct LineSettings
{
    enum class Parity
    {
        None,
        Even,
        Odd
    };
    enum class StopBits
    {
        One,
        OneAndHalf,
        Two
    };
    // How a modem-control output is driven.
    enum class LineControl
    {
        Disable,
        Enable,
        Handshake
    };

    int baudRate = 9600;
    int dataBits = 8;
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;

    bool xonXoffInput = false;  // we send XOFF/XON when our input queue fills/empties
    bool xonXoffOutput = false; // our output stops on XOFF and resumes on XON
    bool ctsOutputFlow = false; // output only while CTS is on
    bool dsrOutputFlow = false; // output only while DSR is on
    bool transmitContinueOnXoff = false;
    bool abortOnError = false;
    bool discardNull = false;
    // A byte with bad parity reads as 0xFF 0x00 <byte> instead of a NUL.
    bool markParityErrors = false;
    LineControl dtrControl = LineControl::Enable;
    LineControl rtsControl = LineControl::Enable;

    uint8_t xonChar = 0x11;
    uint8_t xoffChar = 0x13;
    int xonLimit = 0;
    int xoffLimit = 0;

    bool operator==(const LineSettings&) const = default;
};

// Read and write time-outs in milliseconds; 0 means none.
struct PortTimeouts
{
    int readIntervalMs = 0;
    int readTotalMultiplierMs = 0;
    int readTotalConstantMs = 0;
    int writeTotalMultiplierMs = 0;
    int writeTotalConstantMs = 0;

    bool operator==(const PortTimeouts&) const = default;
};

struct ModemStatus
{
    bool cts = false;
    bool dsr = false;
    bool carrierDetect = false;
};

// One serial port, opened exclusively. Every operation the transfer code needs
// and nothing more. A descriptor that fails (device unplugged, hang-up) puts
// the port into the failed state: lost() turns true and errorString() says why;
// nothing after that is reported as done.
class SerialPort
{
public:
    enum class OpenError
    {
        None,
        NotFound,
        Busy,
        NoAccess,
        NotSerial,
        Other
    };
    enum class ReadResult
    {
        Byte,
        TimedOut,
        Failed
    };
    enum class WriteResult
    {
        Written,
        WouldBlock,
        Failed
    };
    enum class WaitResult
    {
        Ready,
        TimedOut,
        Failed
    };

    virtual ~SerialPort() = default;

    // Asked during a long open (a network connect) whether to give up.
    virtual void setStopCheck(std::function<bool()>) {}
    // A descriptor whose readability ends any wait at once (the caller has
    // been asked something: it looks, then waits again). The port takes the
    // signal down when it wakes on it.
    virtual void setWakeDescriptor(int) {}

    // Opens the device for reading and writing, shared with nobody.
    virtual bool open(const QString& device) = 0;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;
    virtual OpenError openError() const = 0;

    virtual bool readSettings(LineSettings* settings) = 0;
    virtual bool writeSettings(const LineSettings& settings) = 0;
    // False when the settings record cannot hold 1.5 stop bits (two are used).
    virtual bool supportsOneAndHalfStopBits() const = 0;

    virtual bool readTimeouts(PortTimeouts* timeouts) = 0;
    virtual bool writeTimeouts(const PortTimeouts& timeouts) = 0;

    virtual bool setQueueSizes(int input, int output) = 0;
    // Drops pending input and output.
    virtual bool purge() = 0;
    // After a stop: drops what was written but is not on the line yet where
    // that sits beyond this machine (a device server's buffer). A local
    // device holds no more than the character being drained.
    virtual void discardOutput() {}
    virtual bool raiseDtr() = 0;
    virtual bool raiseRts() = 0;

    // Bytes received and not yet read; -1 when the count cannot be read.
    virtual int inputWaiting() = 0;
    // Bytes written and not yet on the wire (the transmitter counts); -1 when
    // the count cannot be read.
    virtual int outputWaiting() = 0;

    // One byte within the read time-out (read total constant).
    virtual ReadResult readByte(uint8_t* byte) = 0;
    // What is waiting now, at most `max` bytes, without waiting; -1 when the
    // read failed.
    virtual int readAvailable(uint8_t* buffer, int max) = 0;
    // Never blocks; WouldBlock when the output queue is full.
    virtual WriteResult writeByte(uint8_t byte) = 0;
    // Blocks until input is waiting, up to timeoutMs.
    virtual WaitResult waitForInput(int timeoutMs) = 0;
    // Blocks until a byte can be written, up to timeoutMs.
    virtual WaitResult waitForWritable(int timeoutMs) = 0;
    // Blocks until the output has left the port, up to timeoutMs.
    virtual WaitResult waitForDrained(int timeoutMs) = 0;

    // CTS, DSR and carrier detect; nothing when they cannot be read (a
    // pseudo-terminal, a driver without modem lines).
    virtual std::optional<ModemStatus> modemStatus() = 0;

    virtual bool lost() const = 0;
    virtual QString errorString() const = 0;

    // What the open noticed that the transfer log should say (a driver that
    // refused low latency); empty for most ports.
    virtual QStringList setupNotes() const { return {}; }
};

#include <memory>

// Makes the port object for an open; tests hand in an in-memory one.
using SerialPortFactory = std::function<std::unique_ptr<SerialPort>()>;

// The platform's own serial port (PosixSerialPort on Linux).
std::unique_ptr<SerialPort> CreateSystemSerialPort();
