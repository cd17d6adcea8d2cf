#include "serial/port_discovery.h"

#include "app/options.h"
#include "platform/opened_serial_ports.h"
#include "platform/port_map.h"
#include "platform/serial_device_probe.h"

PortDiscovery::PortDiscovery(const PortMap& ports, const Options& options)
    : m_ports(ports), m_options(options), m_probe(ProbeSystemSerialPort)
{
}

bool PortDiscovery::IsExcludedPort(int n) const
{
    const QString name = PortMap::portName(n);
    return name == m_options.ModemePort1.toUpper() || name == m_options.ModemePort2.toUpper();
}

bool PortDiscovery::ProbePort(int n)
{
    // An excluded port (a modem's) is not even looked at.
    if (IsExcludedPort(n))
        return false;
    const QString device = m_ports.devicePath(n);
    return !device.isEmpty() && m_probe(device);
}

QStringList PortDiscovery::UsablePorts()
{
    QStringList usable;
    for (int n = 1; n <= PortMap::kPortCount; ++n)
        if (ProbePort(n))
            usable.append(PortMap::portName(n));
    return usable;
}

PortChoices PortDiscovery::ChoicesFor(const QStringList& usablePorts, const QString& storedPort)
{
    PortChoices choices;
    choices.entries = usablePorts;
    if (choices.entries.isEmpty()) {
        choices.entries.append(QString::fromUtf8("有効ﾎﾟｰﾄ無し"));
        choices.selectedIndex = 0;
        return choices;
    }
    choices.selectedIndex = int(choices.entries.indexOf(storedPort));
    choices.entries.append(QString::fromUtf8("設定ﾎﾟｰﾄ無し"));
    if (choices.selectedIndex < 0)
        choices.selectedIndex = int(choices.entries.size()) - 1;
    return choices;
}

void PortDiscovery::FillPortList(const QString& storedReceivePort, const QString& storedSendPort,
                                 PortChoices* receive, PortChoices* send)
{
    const QStringList usable = UsablePorts();
    *receive = ChoicesFor(usable, storedReceivePort);
    *send = ChoicesFor(usable, storedSendPort);
}

void PortDiscovery::SweepPorts()
{
    OpenedSerialPorts::releaseAll();
}
