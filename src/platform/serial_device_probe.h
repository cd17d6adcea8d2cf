#pragma once

#include "platform/serial_port.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

// Whether a serial device could be opened right now, found out without
// opening it: opening a tty raises DTR and RTS (and HUPCL drops them again at
// close), which resets Arduino-class boards and upsets modems.
struct ProbeResult
{
    SerialPort::OpenError error = SerialPort::OpenError::None;
    QString reason; // "<device>: <why>" when it cannot be opened

    bool usable() const { return error == SerialPort::OpenError::None; }
};

// What stands behind a character device number.
enum class TtyKind
{
    NotSerial,      // not a tty, or a tty that is no serial line (console, vt)
    NoHardware,     // a serial port number with no UART behind it (most ttyS*)
    SerialPort,     // a UART, a USB adapter or modem (ttyUSB*, ttyACM*)
    PseudoTerminal, // a pseudo-terminal slave (tests, kelvra-ncsim, socat)
};

// Where the kernel tells about devices; tests point these at a made-up tree.
struct SystemFolders
{
    QString sys = QStringLiteral("/sys");
    QString proc = QStringLiteral("/proc");
};

// From <sys>/dev/char/<major>:<minor> (a ttyS* port's "type" is 0 when no
// UART answers; a USB or other hardware tty has a "device"), or for a device
// sysfs does not list (pseudo-terminal slaves) from <proc>/tty/drivers.
TtyKind ClassifyTty(unsigned major, unsigned minor, const SystemFolders& folders = {});

// The device exists, is a serial line, we may read and write it, no other
// process holds it open, no port object of ours holds it, and no live UUCP
// lock in `lockFolder` (empty: none looked at) names it.
ProbeResult ProbeSerialDevice(const QString& device, const QString& lockFolder,
                              const SystemFolders& folders = {});

// The same for several devices, in their order; the other processes are
// looked at once for all of them.
QList<ProbeResult> ProbeSerialDevices(const QStringList& devices, const QString& lockFolder,
                                      const SystemFolders& folders = {});

// The probe of the platform's own serial ports (ProbeSerialDevices with the
// system's lock folder on Linux).
QList<bool> ProbeSystemSerialPorts(const QStringList& devices);

// A serial device an operator can put behind a port name.
struct SerialDeviceChoice
{
    QString path;  // what [Ports] stores
    QString label; // what the list shows
};

// The serial devices this machine has, for the port map: the stable names of
// /dev/serial/by-id first (they survive replugging), labelled with the
// adapter's name and the device they point to; then the ttyUSB*, ttyACM* and
// ttyS* devices that exist, ttyS* only where a UART answers. `devRoot` is
// "/dev" but for tests.
QList<SerialDeviceChoice> ListSerialDevices(const QString& devRoot = QStringLiteral("/dev"),
                                            const SystemFolders& folders = {});
