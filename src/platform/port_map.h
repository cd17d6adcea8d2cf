#pragma once

#include <QString>

#include <array>
#include <optional>

class IniFile;

// Which device stands behind each port name "COM1" … "COM30" the profiles
// store. Section [Ports] of kelvra.INI, keys COM1 … COM30, value a device path:
//
//   [Ports]
//   COM1=/dev/ttyUSB0
//   COM3=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0
//
// Ports left out map to /dev/ttyUSB0-7 (COM1-COM8), /dev/ttyACM0-7 (COM9-COM16)
// and /dev/ttyS0-13 (COM17-COM30).
class PortMap
{
public:
    static constexpr int kPortCount = 30;
    static constexpr const char* kSection = "Ports";

    PortMap(); // the defaults

    // Reads section Ports; keys missing or empty keep their default.
    static PortMap fromIni(const IniFile& ini);
    // From kelvra.INI in the settings folder.
    static PortMap load();
    // Writes section Ports: every port whose device differs from its default,
    // and every port the file already names (so a port put back to its
    // default is written too).
    void write(IniFile& ini) const;
    // Writes section Ports of kelvra.INI; false with `error` when it failed.
    bool save(QString* error) const;

    static QString defaultDevice(int number);
    // 1 … 30 for "COM1" … "COM30" (any case, blanks around ignored, no
    // leading zeros); 0 for anything else.
    static int portNumber(const QString& portName);
    static QString portName(int number) { return QStringLiteral("COM%1").arg(number); }

    // The device of a port name; empty when the name is no port 1 … 30. A
    // device path or a server address given as the name is its own device.
    QString devicePath(const QString& portName) const;
    QString devicePath(int number) const;
    // An empty device puts the port back to its default.
    void setDevicePath(int number, const QString& device);

    bool operator==(const PortMap&) const = default;

private:
    std::array<QString, kPortCount> m_devices;
};

// A port whose entry cannot be used, and why: "COM5 (tcp://host): no port
// (host:port)".
struct PortMapProblem
{
    int number = 0;
    QString reason;
};
// The lowest such port of `ports`: an entry that is not a path is read by
// the server address parser and refused with its words; a path is refused
// when it leads to something that is not a serial device. A path with
// nothing behind it now (an adapter unplugged) is kept. Nothing when every
// entry can be used.
std::optional<PortMapProblem> FindUnusablePortEntry(const PortMap& ports);
