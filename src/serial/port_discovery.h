#pragma once

#include "platform/serial_port.h"
#include "profiles/port_choices.h"

#include <QString>
#include <QStringList>

#include <functional>

struct Options;
class PortMap;

// Tells whether a device could be opened right now without opening it.
using PortProbe = std::function<bool(const QString& device)>;
// The same for several devices at once, in their order.
using PortBatchProbe = std::function<QList<bool>(const QStringList& devices)>;

// Which of COM1 … COM30 can be opened right now, leaving out the ports the
// operator excluded (options ModemePort1 and ModemePort2, e.g. a modem's).
// Nothing here opens a device: opening a tty raises DTR, which resets many
// boards, so a port list must never touch another program's devices.
class PortDiscovery
{
public:
    PortDiscovery(const PortMap& ports, const Options& options);

    // The system's probe by default; tests hand in one over a memory line.
    void setPortProbe(PortProbe probe);

    // "COM" + n equals an excluded port after upper-casing.
    bool IsExcludedPort(int n) const;
    // True when port n is not excluded and its device could be opened
    // exclusively right now; the device is not opened.
    bool ProbePort(int n);
    // "COM1" … for every port ProbePort accepts.
    QStringList UsablePorts();

    // The receive and send lists of the settings dialog: the usable ports,
    // then "設定ﾎﾟｰﾄ無し"; with no usable port "有効ﾎﾟｰﾄ無し". A stored port that
    // cannot be used right now (busy, unplugged, excluded) stays listed,
    // marked, and selected, so a save keeps it; "設定ﾎﾟｰﾄ無し" is selected only
    // when the stored port is no port at all.
    void FillPortList(const QString& storedReceivePort, const QString& storedSendPort,
                      PortChoices* receive, PortChoices* send);
    static PortChoices ChoicesFor(const QStringList& usablePorts, const QString& storedPort,
                                  const PortMap& ports);
    // "COM3  (/dev/ttyUSB2)", and the mark of a port not usable now.
    static QString PortLabel(const QString& portName, const PortMap& ports, bool usable);

    // At program exit: the ports this run opened and still holds are
    // released (their settings put back); no other device is touched, so a
    // run that used no port opens nothing.
    void SweepPorts();

private:
    // How port n is looked at: not at all (excluded, no device, an address
    // that does not parse), as a server (usable without connecting: a list
    // fill must not take the port from whoever uses it), or as a device.
    enum class Candidate
    {
        None,
        Server,
        Device
    };
    Candidate candidate(int n) const;

    const PortMap& m_ports;
    const Options& m_options;
    PortBatchProbe m_probe;
};
