/*
 * Decides whether serial device paths can be opened by this program and lists the devices worth
 * offering. probeAlone checks one path at a time: that it exists and is a character device, what
 * kind of tty it is (from sysfs under folders.sys, else the proc tty driver table), access rights,
 * use inside this program and UUCP lock files. It hands back the device number only when every
 * check passed. ProbeSerialDevices gathers those numbers, scans all processes' descriptors once
 * through FindDeviceHolders and marks any held device Busy. ListSerialDevices collects by-id links
 * and plain ttyUSB, ttyACM and ttyS nodes, dropping ttyS numbers with no UART.
 */
#include "platform/serial_device_probe.h"

#include "platform/device_holders.h"
#include "platform/opened_serial_ports.h"
#include "platform/uucp_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// At most 256 bytes are read and trimmed. An unreadable file gives an empty string, which toInt
// turns into 0.
QString readTrimmed(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(file.read(256).trimmed());
}

// <proc>/tty/drivers lines: name, device prefix, major, minors ("64" or
// "0-1048575"), type ("serial", "pty:slave", "system:console", ...). Empty
// when no driver claims the number or the table cannot be read.
QString driverType(unsigned major, unsigned minor, const QString& proc)
{
    QFile drivers(proc + QStringLiteral("/tty/drivers"));
    if (!drivers.open(QIODevice::ReadOnly))
        return QString();
    for (const QByteArray& line : drivers.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // simplified() collapses runs of spaces before the split. Lines with fewer than five
        // fields, such as the trailing empty one, or with another major are skipped.
        if (fields.size() < 5 || fields[2].toUInt() != major)
            continue;
        const QList<QByteArray> range = fields[3].split('-');
        bool ok = false;
        // A single minor such as "64" has no dash, so last equals first. A non-numeric minor field
        // leaves ok false and the line is skipped. Example: major 4, minor 65 matches a "64-111"
        // line.
        const unsigned first = range[0].toUInt(&ok);
        const unsigned last = range.size() > 1 ? range[1].toUInt() : first;
        if (ok && minor >= first && minor <= last)
            return QString::fromLatin1(fields[4]);
    }
    return QString();
}

} // namespace

TtyKind ClassifyTty(unsigned major, unsigned minor, const SystemFolders& folders)
{
    // sysfs names each character device by major:minor, so major 4, minor 64 gives
    // <sys>/dev/char/4:64.
    const QString node = folders.sys + QStringLiteral("/dev/char/%1:%2").arg(major).arg(minor);
    if (QFileInfo::exists(node)) {
        // The last component of the subsystem link's target must be tty; any other subsystem is
        // refused.
        if (QFileInfo(node + QStringLiteral("/subsystem")).canonicalFilePath().section('/', -1) !=
            QLatin1String("tty"))
            return TtyKind::NotSerial;
        // An 8250-style port: type 0 means no UART answered at that address.
        const QString type = node + QStringLiteral("/type");
        if (QFileInfo::exists(type))
            return readTrimmed(type).toInt() != 0 ? TtyKind::SerialPort : TtyKind::NoHardware;
        // USB adapters and modems sit on a device; consoles and vts do not.
        return QFileInfo::exists(node + QStringLiteral("/device")) ? TtyKind::SerialPort
                                                                   : TtyKind::NotSerial;
    }
    // Without a sysfs node the proc driver table decides: pty:slave and serial are accepted, and
    // any other named type is refused.
    const QString type = driverType(major, minor, folders.proc);
    if (type == QLatin1String("pty:slave"))
        return TtyKind::PseudoTerminal;
    if (type == QLatin1String("serial"))
        return TtyKind::SerialPort;
    if (!type.isEmpty())
        return TtyKind::NotSerial;
    // Nothing to go by: Unix 98 pty slaves have majors 136-143.
    if (major >= 136 && major <= 143)
        return TtyKind::PseudoTerminal;
    return TtyKind::NotSerial;
}

namespace {

// Everything a probe looks at except the other processes' descriptors; the
// device number when the device is worth that look.
ProbeResult probeAlone(const QString& device, const QString& lockFolder,
                       const SystemFolders& folders, uint64_t* deviceNumber)
{
    ProbeResult result;
    auto refuse = [&](SerialPort::OpenError error, const QString& why) {
        result.error = error;
        result.reason = device + QStringLiteral(": ") + why;
        return result;
    };
    auto systemText = [](int error) { return QString::fromLocal8Bit(std::strerror(error)); };

    *deviceNumber = 0;
    // An empty path is reported as not found, with the system's ENOENT text.
    if (device.isEmpty())
        return refuse(SerialPort::OpenError::NotFound, systemText(ENOENT));
    const QByteArray path = QFile::encodeName(device);
    struct stat info = {};
    // stat follows links, so a by-id link is judged by the node it points at. Only EACCES counts
    // as an access problem; every other failure counts as not found.
    if (::stat(path.constData(), &info) != 0) {
        const int error = errno;
        return refuse(error == EACCES ? SerialPort::OpenError::NoAccess
                                      : SerialPort::OpenError::NotFound,
                      systemText(error));
    }
    if (!S_ISCHR(info.st_mode))
        return refuse(SerialPort::OpenError::NotSerial, QStringLiteral("not a serial device"));
    switch (ClassifyTty(major(info.st_rdev), minor(info.st_rdev), folders)) {
    case TtyKind::NotSerial:
        return refuse(SerialPort::OpenError::NotSerial, QStringLiteral("not a serial device"));
    case TtyKind::NoHardware:
        return refuse(SerialPort::OpenError::NotFound, QStringLiteral("no UART at this port"));
    case TtyKind::SerialPort:
    // Pseudo-terminals pass these checks just as real ports do.
    case TtyKind::PseudoTerminal:
        break;
    }
    // AT_EACCESS checks with the effective user and group, and both read and write access are
    // required.
    if (::faccessat(AT_FDCWD, path.constData(), R_OK | W_OK, AT_EACCESS) != 0)
        return refuse(SerialPort::OpenError::NoAccess, systemText(errno));
    // The check goes by device number, so a second path to the same node, such as a by-id link, is
    // also caught.
    if (OpenedSerialPorts::holds(uint64_t(info.st_rdev)))
        return refuse(SerialPort::OpenError::Busy, QStringLiteral("in use by this program"));
    // An empty lock folder skips the UUCP check. liveOwner above zero names the locking process,
    // below zero means locked with no process to name, and zero passes.
    if (!lockFolder.isEmpty()) {
        const long long owner = UucpLock::liveOwner(UucpLock::path(lockFolder, device));
        if (owner > 0)
            return refuse(SerialPort::OpenError::Busy,
                          QStringLiteral("locked by process %1").arg(owner));
        if (owner < 0)
            return refuse(SerialPort::OpenError::Busy, QStringLiteral("locked"));
    }
    *deviceNumber = uint64_t(info.st_rdev);
    // The device number is set only here, after every check passed. Each refusal leaves it 0, so
    // the holder scan skips that device.
    return result;
}

} // namespace

ProbeResult ProbeSerialDevice(const QString& device, const QString& lockFolder,
                              const SystemFolders& folders)
{
    // The one-element list always yields exactly one result, so value(0) is that probe.
    return ProbeSerialDevices({device}, lockFolder, folders).value(0);
}

QList<ProbeResult> ProbeSerialDevices(const QStringList& devices, const QString& lockFolder,
                                      const SystemFolders& folders)
{
    QList<ProbeResult> results;
    // numbers runs parallel to results and devices, so index i matches across all three below.
    QList<uint64_t> numbers;
    QSet<uint64_t> wanted;
    for (const QString& device : devices) {
        uint64_t number = 0;
        results.append(probeAlone(device, lockFolder, folders, &number));
        numbers.append(number);
        // Zero marks a refused device, which stays out of the scan.
        if (number != 0)
            wanted.insert(number);
    }
    // One look at every process's descriptors for all devices together.
    const QHash<uint64_t, QList<DeviceHolder>> holders = FindDeviceHolders(wanted, folders.proc);
    for (qsizetype i = 0; i < devices.size(); ++i) {
        const QList<DeviceHolder> held = holders.value(numbers[i]);
        // A refused device keeps number 0 and its first reason. One that passed alone but is held
        // by another process turns Busy, with the holders named.
        if (numbers[i] != 0 && !held.isEmpty()) {
            results[i].error = SerialPort::OpenError::Busy;
            results[i].reason = devices[i] + QStringLiteral(": in use by ") + DescribeHolders(held);
        }
    }
    return results;
}

QList<bool> ProbeSystemSerialPorts(const QStringList& devices)
{
    QList<bool> usable;
    // Uses the default lock folder and leaves folders at its default; the flags come back in the
    // order of `devices`.
    for (const ProbeResult& r :
         ProbeSerialDevices(devices, QString::fromLatin1(UucpLock::kDefaultFolder)))
        usable.append(r.usable());
    return usable;
}

namespace {

// "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0" → "FTDI FT232R USB UART A1B2C3".
QString adapterName(QString link)
{
    // A leading usb- or pci- bus prefix is dropped.
    for (const QString& bus : {QStringLiteral("usb-"), QStringLiteral("pci-")})
        if (link.startsWith(bus))
            link.remove(0, bus.size());
    // Drops a trailing interface part such as -if00-port0, or -if00 alone.
    static const QRegularExpression interfaceSuffix(QStringLiteral("-if[0-9]+(-port[0-9]+)?$"));
    link.remove(interfaceSuffix);
    return link.replace(QLatin1Char('_'), QLatin1Char(' '));
}

// ttyUSB10 after ttyUSB9.
bool naturalLess(const QString& a, const QString& b)
{
    // The lazy prefix leaves all trailing digits to the second group, so ttyUSB10 splits into
    // ttyUSB and 10 and sorts after ttyUSB9 by value. Names with different prefixes or no trailing
    // digits compare as plain strings.
    static const QRegularExpression number(QStringLiteral("^(.*?)(\\d+)$"));
    const QRegularExpressionMatch ma = number.match(a), mb = number.match(b);
    if (ma.hasMatch() && mb.hasMatch() && ma.captured(1) == mb.captured(1))
        return ma.captured(2).toLongLong() < mb.captured(2).toLongLong();
    return a < b;
}

} // namespace

QList<SerialDeviceChoice> ListSerialDevices(const QString& devRoot, const SystemFolders& folders)
{
    QList<SerialDeviceChoice> choices;
    const QDir byId(devRoot + QStringLiteral("/serial/by-id"));
    // QDir::System lets the symbolic links and device nodes appear in the listing.
    QStringList links = byId.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    std::sort(links.begin(), links.end(), naturalLess);
    for (const QString& link : std::as_const(links)) {
        const QString path = byId.filePath(link);
        // A link whose target is missing gives an empty canonical path and is kept with the
        // adapter name alone as its label. Otherwise the label reads like "FTDI FT232R USB UART
        // A1B2C3  (ttyUSB0)".
        const QString target = QFileInfo(path).canonicalFilePath();
        QString label = adapterName(link);
        if (!target.isEmpty())
            label += QStringLiteral("  (") + QFileInfo(target).fileName() + QLatin1Char(')');
        choices.append({path, label});
    }
    // Plain nodes are appended after the by-id links and duplicates are not removed, so one
    // adapter can appear under both names.
    const QDir dev(devRoot);
    for (const QString& pattern :
         {QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*"), QStringLiteral("ttyS*")}) {
        QStringList names = dev.entryList({pattern}, QDir::System | QDir::Files);
        std::sort(names.begin(), names.end(), naturalLess);
        for (const QString& name : std::as_const(names)) {
            const QString path = dev.filePath(name);
            // Only ttyS nodes are checked against ClassifyTty. A node that cannot be stat'ed, is
            // no character device or classifies as anything but a serial port is skipped.
            if (pattern.startsWith(QLatin1String("ttyS"))) {
                struct stat info = {};
                if (::stat(QFile::encodeName(path).constData(), &info) != 0 ||
                    !S_ISCHR(info.st_mode) ||
                    ClassifyTty(major(info.st_rdev), minor(info.st_rdev), folders) !=
                        TtyKind::SerialPort)
                    continue; // a port number with no UART behind it
            }
            // Plain nodes use their path as both value and label.
            choices.append({path, path});
        }
    }
    return choices;
}
