/*
 * Picks a network port for a network address and the platform's own serial port for anything else.
 */
#include "platform/serial_port_factory.h"

#include "platform/network_serial_port.h"

std::unique_ptr<SerialPort> CreateSerialPortFor(const QString& device)
{
    if (NetworkAddress::isNetwork(device))
        return std::make_unique<NetworkSerialPort>();
    return CreateSystemSerialPort();
}
