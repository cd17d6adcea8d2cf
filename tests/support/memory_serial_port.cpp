/*
 * Stands in for a serial port on top of a MemoryLine that it shares through a shared_ptr, so the
 * test and any number of ports see one state. Every operation after open first passes usable(),
 * which refuses when the port is closed, the line is lost, or the operation's name is in
 * `failing`, and sets errorString in the last two cases. Reads take from the front of `input`.
 * Writes append to `output` and call onWrite. A call that would block calls onWait once, then
 * answers from whatever the line holds afterwards.
 */
#include "support/memory_serial_port.h"

#include <algorithm>
#include <cstring>

bool MemoryLine::probe(const QString& device)
{
    // Logged before the check, so a probe that answers false still shows in `events`.
    events.append(QStringLiteral("probe ") + device);
    return devices.contains(device) && !busy.contains(device);
}

bool MemorySerialPort::open(const QString& device)
{
    m_device = device;
    // Device and event are recorded before the checks, so a failed open is still logged and later
    // messages name this device.
    m_line->events.append(QStringLiteral("open ") + device);
    // Absence is checked before busy, so a device in `busy` but not in `devices` reports NotFound.
    if (!m_line->devices.contains(device)) {
        m_openError = OpenError::NotFound;
        m_error = device + QStringLiteral(": No such file or directory");
        return false;
    }
    if (m_line->busy.contains(device)) {
        m_openError = OpenError::Busy;
        m_error = device + QStringLiteral(": Device or resource busy");
        return false;
    }
    // Reset on success so an earlier failure's reason does not linger.
    m_openError = OpenError::None;
    m_open = true;
    return true;
}

void MemorySerialPort::close()
{
    // Only an open port logs "close", so closing twice or closing a port that was never opened
    // logs at most once.
    if (m_open)
        m_line->events.append(QStringLiteral("close"));
    m_open = false;
}

bool MemorySerialPort::usable(const char* operation)
{
    // A closed port fails without touching m_error, so errorString keeps the previous message.
    if (!m_open)
        return false;
    // A lost line takes precedence over `failing`. Example: with "purge" in `failing` and `lost`
    // set, the message is "<device>: Input/output error", not "<device>: purge failed".
    if (m_line->lost) {
        m_error = m_device + QStringLiteral(": Input/output error");
        return false;
    }
    if (m_line->failing.contains(QLatin1String(operation))) {
        m_error =
            m_device + QStringLiteral(": ") + QLatin1String(operation) + QStringLiteral(" failed");
        return false;
    }
    return true;
}

bool MemorySerialPort::readSettings(LineSettings* settings)
{
    if (!usable("readSettings"))
        return false;
    *settings = m_line->settings;
    return true;
}

bool MemorySerialPort::writeSettings(const LineSettings& settings)
{
    if (!usable("writeSettings"))
        return false;
    // Stored on the line, so a later readSettings, even through another port on the same line,
    // returns these settings.
    m_line->settings = settings;
    return true;
}

bool MemorySerialPort::readTimeouts(PortTimeouts* timeouts)
{
    if (!usable("readTimeouts"))
        return false;
    *timeouts = m_line->timeouts;
    return true;
}

bool MemorySerialPort::writeTimeouts(const PortTimeouts& timeouts)
{
    if (!usable("writeTimeouts"))
        return false;
    m_line->timeouts = timeouts;
    return true;
}

bool MemorySerialPort::setQueueSizes(int input, int output)
{
    if (!usable("setQueueSizes"))
        return false;
    // Sizes are only logged, e.g. "queues 4096 4096"; nothing else changes.
    m_line->events.append(QStringLiteral("queues %1 %2").arg(input).arg(output));
    return true;
}

bool MemorySerialPort::purge()
{
    if (!usable("purge"))
        return false;
    // Drops unread input and zeroes the pending count, but `output`, the record of what was
    // written, is kept.
    m_line->events.append(QStringLiteral("purge"));
    m_line->input.clear();
    m_line->outputPending = 0;
    return true;
}

bool MemorySerialPort::raiseDtr()
{
    if (!usable("raiseDtr"))
        return false;
    m_line->events.append(QStringLiteral("raiseDtr"));
    return true;
}

bool MemorySerialPort::raiseRts()
{
    if (!usable("raiseRts"))
        return false;
    m_line->events.append(QStringLiteral("raiseRts"));
    return true;
}

int MemorySerialPort::inputWaiting()
{
    // An unreadable count returns -1 without setting m_error.
    if (!usable("inputWaiting") || m_line->inputCountUnreadable)
        return -1;
    return int(m_line->input.size());
}

int MemorySerialPort::outputWaiting()
{
    if (!usable("outputWaiting"))
        return -1;
    // Only the test sets this count; writeByte does not raise it.
    return m_line->outputPending;
}

SerialPort::ReadResult MemorySerialPort::readByte(uint8_t* byte)
{
    // "read" in `failing` also fails readAvailable, which checks the same name.
    if (!usable("read"))
        return ReadResult::Failed;
    // onWait runs once per call and may fill `input`; if it is still empty afterwards, the result
    // is TimedOut.
    if (m_line->input.isEmpty() && m_line->onWait)
        m_line->onWait(*m_line);
    if (m_line->input.isEmpty())
        return ReadResult::TimedOut;
    *byte = uint8_t(m_line->input.front());
    m_line->input.remove(0, 1);
    return ReadResult::Byte;
}

int MemorySerialPort::readAvailable(uint8_t* buffer, int max)
{
    if (!usable("read"))
        return -1;
    // Copies at most `max` bytes and never calls onWait; empty input gives 0. Example: max 4 with
    // 10 bytes waiting copies 4 and leaves 6.
    const int n = int(std::min<qsizetype>(max, m_line->input.size()));
    std::memcpy(buffer, m_line->input.constData(), size_t(n));
    m_line->input.remove(0, n);
    return n;
}

SerialPort::WriteResult MemorySerialPort::writeByte(uint8_t byte)
{
    if (!usable("write"))
        return WriteResult::Failed;
    // The byte goes into `output` before the hook runs, so onWrite sees it there and may queue a
    // reply in `input`.
    m_line->output.append(char(byte));
    if (m_line->onWrite)
        m_line->onWrite(*m_line, byte);
    return WriteResult::Written;
}

// The timeout is ignored; waiting is simulated by the single onWait call.
SerialPort::WaitResult MemorySerialPort::waitForInput(int)
{
    if (!usable("waitForInput"))
        return WaitResult::Failed;
    if (m_line->input.isEmpty() && m_line->onWait)
        m_line->onWait(*m_line);
    // Checked again after the hook, since onWait may mark the line lost.
    if (m_line->lost)
        return WaitResult::Failed;
    return m_line->input.isEmpty() ? WaitResult::TimedOut : WaitResult::Ready;
}

SerialPort::WaitResult MemorySerialPort::waitForWritable(int)
{
    // Never blocks: a usable port is always writable.
    return usable("waitForWritable") ? WaitResult::Ready : WaitResult::Failed;
}

SerialPort::WaitResult MemorySerialPort::waitForDrained(int)
{
    if (!usable("waitForDrained"))
        return WaitResult::Failed;
    // The hook may zero outputPending to model the line draining; otherwise the result is
    // TimedOut.
    if (m_line->outputPending > 0 && m_line->onWait)
        m_line->onWait(*m_line);
    if (m_line->lost)
        return WaitResult::Failed;
    return m_line->outputPending > 0 ? WaitResult::TimedOut : WaitResult::Ready;
}

std::optional<ModemStatus> MemorySerialPort::modemStatus()
{
    if (!usable("modemStatus"))
        return std::nullopt;
    // Empty when `modem` was set unreadable, as well as when the port is not usable.
    return m_line->modem;
}
