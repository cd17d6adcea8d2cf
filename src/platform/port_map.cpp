/*
 * Maps port numbers 1 to kPortCount onto device strings in a fixed array indexed by number minus
 * one. Construction fills the defaults, fromIni() overlays non-empty keys, and write() emits only
 * the entries the file must carry. Name lookups go through portNumber(), which accepts only
 * canonical COMn forms. FindUnusablePortEntry() probes all path entries in one batch, then walks
 * the ports in the same order so each probe result pairs with its port; non-path entries go to the
 * network address parser.
 */
#include "platform/port_map.h"

#include "platform/app_paths.h"
#include "platform/ini_file.h"
#include "platform/network_serial_port.h"
#include "platform/serial_device_probe.h"

PortMap::PortMap()
{
    for (int n = 1; n <= kPortCount; ++n)
        m_devices[size_t(n - 1)] = defaultDevice(n);
}

PortMap PortMap::fromIni(const IniFile& ini)
{
    PortMap map;
    const QString section = QLatin1String(kSection);
    for (int n = 1; n <= kPortCount; ++n) {
        const QString device = ini.readString(section, portName(n));
        if (!device.isEmpty())
            map.setDevicePath(n, device);
    }
    return map;
}

PortMap PortMap::load()
{
    return fromIni(IniFile(AppPaths::iniFile()));
}

void PortMap::write(IniFile& ini) const
{
    const QString section = QLatin1String(kSection);
    for (int n = 1; n <= kPortCount; ++n) {
        const QString device = devicePath(n);
        // The hasKey() check keeps an existing key in step when a port returns to its default. For
        // example, COM1 set back to /dev/ttyUSB0 overwrites a stale COM1=/dev/ttyUSB3 instead of
        // leaving it to win on the next load.
        if (device != defaultDevice(n) || ini.hasKey(section, portName(n)))
            ini.writeString(section, portName(n), device);
    }
}

bool PortMap::save(QString* error) const
{
    IniFile ini(AppPaths::iniFile());
    write(ini);
    if (ini.save())
        return true;
    if (error)
        *error = ini.errorString();
    return false;
}

QString PortMap::defaultDevice(int number)
{
    if (number >= 1 && number <= 8)
        return QStringLiteral("/dev/ttyUSB%1").arg(number - 1);
    // For example, number 10 gives /dev/ttyACM1; numbers outside 1 to kPortCount give an empty
    // string.
    if (number >= 9 && number <= 16)
        return QStringLiteral("/dev/ttyACM%1").arg(number - 9);
    if (number >= 17 && number <= kPortCount)
        return QStringLiteral("/dev/ttyS%1").arg(number - 17);
    return QString();
}

int PortMap::portNumber(const QString& portName)
{
    const QString name = portName.trimmed();
    // A length of at least 4 demands one character after COM; "COM" alone gives 0.
    if (name.size() < 4 || !name.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        return 0;
    const QString digits = name.mid(3);
    // Rejects both "COM05" and "COM0".
    if (digits.startsWith(QLatin1Char('0')))
        return 0;
    for (QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    // A digit run too long for int makes toInt() return 0, which the range check turns into 0.
    const int number = digits.toInt();
    return number >= 1 && number <= kPortCount ? number : 0;
}

QString PortMap::devicePath(const QString& portName) const
{
    // A line named by its device or server address (a server's machine) is
    // that device.
    const QString name = portName.trimmed();
    // A valid COMn name is always looked up in the map. Any other name that is neither a path nor
    // a network address reaches devicePath(0), which is empty.
    if (portNumber(name) == 0 &&
        (name.startsWith(QLatin1Char('/')) || NetworkAddress::isNetwork(name)))
        return name;
    return devicePath(portNumber(name));
}

QString PortMap::devicePath(int number) const
{
    if (number < 1 || number > kPortCount)
        return QString();
    return m_devices[size_t(number - 1)];
}

void PortMap::setDevicePath(int number, const QString& device)
{
    // No device is no choice: the port keeps its default, as an empty key does.
    if (number >= 1 && number <= kPortCount)
        m_devices[size_t(number - 1)] =
            device.trimmed().isEmpty() ? defaultDevice(number) : device.trimmed();
}

std::optional<PortMapProblem> FindUnusablePortEntry(const PortMap& ports)
{
    // The paths are looked at in one batch, without opening any of them.
    QStringList paths;
    for (int n = 1; n <= PortMap::kPortCount; ++n)
        if (ports.devicePath(n).startsWith(QLatin1Char('/')))
            paths.append(ports.devicePath(n));
    const QList<ProbeResult> probed = ProbeSerialDevices(paths, QString());
    qsizetype nextPath = 0;
    for (int n = 1; n <= PortMap::kPortCount; ++n) {
        const QString device = ports.devicePath(n);
        QString why;
        if (device.startsWith(QLatin1Char('/'))) {
            // nextPath advances only for path entries, following the order in which the first loop
            // appended them.
            const ProbeResult& result = probed.at(nextPath++);
            // Only NotSerial refuses the entry; a device that is missing or busy lets it stand.
            if (result.error != SerialPort::OpenError::NotSerial)
                continue;
            // Strips a leading "device: " so the message does not name the device twice;
            // "<device>: text" becomes "text".
            why = result.reason.mid(
                result.reason.startsWith(device + QLatin1String(": ")) ? device.size() + 2 : 0);
        } else if (NetworkAddress::parse(device, &why)) {
            continue;
        }
        // Reached for a refused path or for an address the parser rejected, leaving `why` as its
        // words. The first bad port in number order is returned.
        return PortMapProblem{n, PortMap::portName(n) + QStringLiteral(" (") + device +
                                     QStringLiteral("): ") + why};
    }
    return std::nullopt;
}
