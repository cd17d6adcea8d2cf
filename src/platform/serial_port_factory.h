#pragma once

#include "platform/serial_port.h"

#include <QString>

#include <memory>

// The port for a device of [Ports]: a server's for a network address, the
// platform's own for anything else.
std::unique_ptr<SerialPort> CreateSerialPortFor(const QString& device);
