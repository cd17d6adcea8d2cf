/*
 * Keeps one process-wide, mutex-guarded record that port objects update as they open and close. It
 * holds entries for ports open now, keyed by port pointer, and a name list of every device ever
 * opened. Queries copy data out under the lock. releaseAll() snapshots the open ports, then closes
 * each one with the lock released.
 */
#include "platform/opened_serial_ports.h"

#include "platform/serial_port.h"

#include <QList>

#include <mutex>

namespace {

struct Entry
{
    SerialPort* port;
    QString device;
    uint64_t deviceNumber;
};

struct Record
{
    std::mutex mutex;
    QList<Entry> open;
    QStringList opened;
};

Record& record()
{
    // The function-local static is built on first use, whichever of these functions runs first.
    static Record r;
    return r;
}

} // namespace

namespace OpenedSerialPorts {

void noteOpened(SerialPort* port, const QString& device, uint64_t deviceNumber)
{
    Record& r = record();
    const std::lock_guard lock(r.mutex);
    // Reopening the same port object replaces its entry rather than adding a second, so a port
    // counts once in stillOpen().
    r.open.removeIf([port](const Entry& e) { return e.port == port; });
    r.open.append({port, device, deviceNumber});
    // Nothing ever prunes this list; noteClosed() leaves it alone.
    if (!r.opened.contains(device))
        r.opened.append(device);
}

void noteClosed(SerialPort* port)
{
    Record& r = record();
    const std::lock_guard lock(r.mutex);
    r.open.removeIf([port](const Entry& e) { return e.port == port; });
}

QStringList openedThisRun()
{
    Record& r = record();
    const std::lock_guard lock(r.mutex);
    return r.opened;
}

QStringList stillOpen()
{
    Record& r = record();
    const std::lock_guard lock(r.mutex);
    QStringList devices;
    for (const Entry& e : r.open)
        devices.append(e.device);
    return devices;
}

bool holds(uint64_t deviceNumber)
{
    // Zero stands for an unknown number; without this check it would match every entry opened with
    // an unknown number.
    if (deviceNumber == 0)
        return false;
    Record& r = record();
    const std::lock_guard lock(r.mutex);
    for (const Entry& e : r.open)
        if (e.deviceNumber == deviceNumber)
            return true;
    return false;
}

int releaseAll()
{
    QList<SerialPort*> ports;
    {
        Record& r = record();
        const std::lock_guard lock(r.mutex);
        for (const Entry& e : r.open)
            ports.append(e.port);
    }
    // close() reports back through noteClosed(), so not under the lock.
    for (SerialPort* port : ports) {
        port->close();
        // Removing the entry here as well leaves none behind even if close() does not report back;
        // a second removal finds nothing.
        noteClosed(port);
    }
    return int(ports.size());
}

} // namespace OpenedSerialPorts
