#pragma once

#include "platform/serial_port.h"
#include "platform/uucp_lock.h"
#include "platform/write_pacer.h"

#include <QStringList>

#include <memory>

struct termios2;

// A serial device through termios and ioctl.
//
// Exclusive access: a device another process already has open is refused
// (naming that process), TIOCEXCL keeps ordinary users out, an flock() keeps
// out everyone (root included) who also locks, and a UUCP lock file
// LCK..<device> in /var/lock keeps out the other serial programs that honour
// that convention (skipped when the folder is not writable).
//
// Ports are left as found: close() writes back the whole termios record the
// port had before open() and puts DTR and RTS back as they were found.
//
// The descriptor is non-blocking; every wait is a poll() with a time-out, so
// a thread blocked here costs no CPU and a read never outlives its time-out.
// Speeds go through termios2, so 14400 baud works (BOTHER). Linux has no 1.5
// stop bits: two are used, which every receiver set to 1.5 accepts.
class PosixSerialPort : public SerialPort
{
public:
    PosixSerialPort();
    ~PosixSerialPort() override;

    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;

    // Folder of the UUCP lock files; empty switches them off.
    void setLockFolder(const QString& folder) { m_lockFolder = folder; }

    void setWakeDescriptor(int descriptor) override { m_wakeFd = descriptor; }
    bool open(const QString& device) override;
    bool isOpen() const override { return m_fd >= 0; }
    void close() override;
    OpenError openError() const override { return m_openError; }

    bool readSettings(LineSettings* settings) override;
    bool writeSettings(const LineSettings& settings) override;
    bool supportsOneAndHalfStopBits() const override { return false; }

    bool readTimeouts(PortTimeouts* timeouts) override;
    bool writeTimeouts(const PortTimeouts& timeouts) override;

    bool setQueueSizes(int input, int output) override;
    bool purge() override;
    bool raiseDtr() override;
    bool raiseRts() override;

    int inputWaiting() override;
    int outputWaiting() override;
    QStringList setupNotes() const override { return m_notes; }

    ReadResult readByte(uint8_t* byte) override;
    int readAvailable(uint8_t* buffer, int max) override;
    WriteResult writeByte(uint8_t byte) override;
    WaitResult waitForInput(int timeoutMs) override;
    WaitResult waitForWritable(int timeoutMs) override;
    WaitResult waitForDrained(int timeoutMs) override;

    std::optional<ModemStatus> modemStatus() override;

    bool lost() const override { return m_lost; }
    QString errorString() const override { return m_error; }

    int descriptor() const { return m_fd; }

private:
    // Before a close: waits up to `timeoutMs` for the output to leave.
    void drainBeforeClose(int timeoutMs);
    bool takeLockFile();
    void releaseLockFile();
    void restoreAsFound();
    // Records the error; errors that mean the device is gone make it lost.
    void noteError(int error, const char* what);
    bool modemBits(int request, int bits);
    WaitResult pollFor(short events, int timeoutMs);

    int m_fd = -1;
    int m_wakeFd = -1; // readable: a wait ends early
    QString m_device;
    QString m_lockFolder = QString::fromLatin1(UucpLock::kDefaultFolder);
    QString m_lockFile; // the lock file we created, removed at close
    OpenError m_openError = OpenError::None;
    bool m_lost = false;
    QString m_error;

    // The port as we found it, put back at close.
    std::unique_ptr<termios2> m_found;   // set while open
    std::optional<int> m_foundModemBits; // DTR and RTS; nothing without modem lines

    // What termios cannot hold, kept as last written so a read gives it back.
    LineSettings m_shadow;
    bool m_oneAndHalfRequested = false;
    PortTimeouts m_timeouts;
    bool m_lineStatusReadable = true; // TIOCSERGETLSR supported
    bool m_modemLinesReadable = true; // TIOCMGET supported
    bool m_pseudoTerminal = false;    // no transmitter: nothing ever waits for output
    int m_bitsPerChar = 10;
    int m_baudRate = 9600;
    // Adapters that cannot say when a character has left the wire (no line
    // status register: USB) are paced instead of drained.
    bool paced() const { return !m_pseudoTerminal && !m_lineStatusReadable; }
    WritePacer m_pacer;
    std::optional<int> m_foundSerialFlags; // the driver's flags before low latency
    QStringList m_notes;
    void askForLowLatency();
    WaitResult waitForPace(std::chrono::steady_clock::time_point deadline);
    void restoreSerialFlags();
};
