/*
 * Builds the serial-port choices of the settings dialog from the port map and the options, without
 * opening any device. candidate() sorts each port number into skipped, network server or local
 * device. ProbePort and UsablePorts accept servers outright and pass devices to the batch probe.
 * That probe is the system's by default, and setPortProbe can replace it with a one-device probe.
 * ChoicesFor turns the usable names and a stored port into labelled entries with a selection, and
 * FillPortList runs one discovery for both the receive and the send list.
 */
#include "serial/port_discovery.h"

#include "app/options.h"
#include "platform/network_serial_port.h"
#include "platform/opened_serial_ports.h"
#include "platform/port_map.h"
#include "platform/serial_device_probe.h"

#include <algorithm>

PortDiscovery::PortDiscovery(const PortMap& ports, const Options& options)
    : m_ports(ports), m_options(options), m_probe(ProbeSystemSerialPorts)
{
}

void PortDiscovery::setPortProbe(PortProbe probe)
{
    // Wraps the one-device probe so that the rest of the class only ever calls the batch form,
    // answering one bool per device in the order the devices came.
    m_probe = [probe = std::move(probe)](const QStringList& devices) {
        QList<bool> usable;
        for (const QString& device : devices)
            usable.append(probe(device));
        return usable;
    };
}

bool PortDiscovery::IsExcludedPort(int n) const
{
    const QString name = PortMap::portName(n);
    // The options are upper-cased before the comparison, so an option written as "com3" still
    // excludes port 3.
    return name == m_options.ModemePort1.toUpper() || name == m_options.ModemePort2.toUpper();
}

PortDiscovery::Candidate PortDiscovery::candidate(int n) const
{
    // An excluded port (a modem's) is not even looked at.
    const QString device = m_ports.devicePath(n);
    // An empty device path means the port has no mapping, so it is never offered.
    if (IsExcludedPort(n) || device.isEmpty())
        return Candidate::None;
    // A network address that does not parse is dropped rather than probed; one that parses counts
    // as usable without any connection.
    if (NetworkAddress::isNetwork(device))
        return NetworkAddress::parse(device) ? Candidate::Server : Candidate::None;
    return Candidate::Device;
}

bool PortDiscovery::ProbePort(int n)
{
    switch (candidate(n)) {
    case Candidate::None:
        return false;
    case Candidate::Server:
        return true;
    case Candidate::Device:
        break;
    }
    // value(0) yields false when the probe returns an empty list, so a probe that answers nothing
    // rejects the port.
    return m_probe({m_ports.devicePath(n)}).value(0);
}

QStringList PortDiscovery::UsablePorts()
{
    // The devices are probed in one batch.
    QList<int> numbers;
    QStringList devices;
    QList<int> servers;
    // Ports run from 1 to kPortCount inclusive. Each device path is collected beside its number,
    // so the probe's i-th answer maps back to numbers[i].
    for (int n = 1; n <= PortMap::kPortCount; ++n) {
        switch (candidate(n)) {
        case Candidate::None:
            break;
        case Candidate::Server:
            servers.append(n);
            break;
        case Candidate::Device:
            numbers.append(n);
            devices.append(m_ports.devicePath(n));
            break;
        }
    }
    // One call covers all devices. If the probe answers fewer entries than there are devices,
    // value(i) treats the missing ones as unusable.
    const QList<bool> usable = m_probe(devices);
    QList<int> found = servers;
    for (qsizetype i = 0; i < numbers.size(); ++i)
        if (usable.value(i))
            found.append(numbers[i]);
    // Servers were collected before devices, so sorting restores port order: servers 5 and 2 with
    // device 3 give COM2, COM3, COM5.
    std::sort(found.begin(), found.end());
    QStringList names;
    for (int n : found)
        names.append(PortMap::portName(n));
    return names;
}

QString PortDiscovery::PortLabel(const QString& portName, const PortMap& ports, bool usable)
{
    QString label =
        portName + QStringLiteral("  (") + ports.devicePath(portName) + QLatin1Char(')');
    if (!usable)
        label += QStringLiteral("  ※使用中または未接続");
    return label;
}

PortChoices PortDiscovery::ChoicesFor(const QStringList& usablePorts, const QString& storedPort,
                                      const PortMap& ports)
{
    PortChoices choices;
    for (const QString& port : usablePorts)
        choices.entries.append({port, PortLabel(port, ports, true), true});
    // The stored port stays, in its place among the others, even when it
    // cannot be used right now: a save must not lose it.
    const int stored = PortMap::portNumber(storedPort);
    // Only a stored name that maps to a positive port number is kept. It goes before the first
    // entry with a higher number, so a stored COM4 among COM2 and COM7 lands between them.
    if (stored > 0 && !usablePorts.contains(PortMap::portName(stored))) {
        const QString name = PortMap::portName(stored);
        qsizetype at = 0;
        while (at < choices.entries.size() &&
               PortMap::portNumber(choices.entries[at].value) < stored)
            ++at;
        choices.entries.insert(at, {name, PortLabel(name, ports, false), false});
    }
    // The selection is matched by number rather than by string, so it finds the stored port
    // whether it was usable or was just inserted.
    for (qsizetype i = 0; i < choices.entries.size(); ++i)
        if (stored > 0 && PortMap::portNumber(choices.entries[i].value) == stored)
            choices.selectedIndex = int(i);
    // Reached only when nothing is usable and no stored port was inserted; the placeholder then
    // stands in place of the unset entry.
    if (choices.entries.isEmpty()) {
        const QString none = QString::fromUtf8("有効ﾎﾟｰﾄ無し");
        choices.entries.append({none, none, true});
        choices.selectedIndex = 0;
        return choices;
    }
    const QString unset = QString::fromUtf8("設定ﾎﾟｰﾄ無し");
    choices.entries.append({unset, unset, true});
    // With no match, the last entry, the unset placeholder, is selected.
    if (choices.selectedIndex < 0)
        choices.selectedIndex = int(choices.entries.size()) - 1;
    return choices;
}

void PortDiscovery::FillPortList(const QString& storedReceivePort, const QString& storedSendPort,
                                 PortChoices* receive, PortChoices* send)
{
    // Probes once and shares the result, so both lists see the same devices.
    const QStringList usable = UsablePorts();
    *receive = ChoicesFor(usable, storedReceivePort, m_ports);
    *send = ChoicesFor(usable, storedSendPort, m_ports);
}

void PortDiscovery::SweepPorts()
{
    OpenedSerialPorts::releaseAll();
}
