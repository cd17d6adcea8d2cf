#include "platform/network_serial_port.h"
#include "platform/posix_serial_port.h"
#include "platform/serial_port_factory.h"

#include <gtest/gtest.h>

// A network address of [Ports] gets a server's port, any other device the
// system's own; making the port opens nothing.
TEST(SerialPortFactory, NetworkAddressesGetAServersPort)
{
    struct Case
    {
        const char* device;
        bool network;
    };
    const Case cases[] = {
        {"tcp://127.0.0.1:7001", true},   {"rfc2217://127.0.0.1:7002", true},
        {"  TCP://127.0.0.1:7003", true}, {"/dev/ttyUSB0", false},
        {"tcp:/127.0.0.1:7004", false},   {"", false},
    };
    for (const Case& c : cases) {
        const auto port = CreateSerialPortFor(QString::fromLatin1(c.device));
        ASSERT_TRUE(port) << c.device;
        EXPECT_EQ(dynamic_cast<NetworkSerialPort*>(port.get()) != nullptr, c.network) << c.device;
        EXPECT_EQ(dynamic_cast<PosixSerialPort*>(port.get()) != nullptr, !c.network) << c.device;
        EXPECT_FALSE(port->isOpen()) << c.device;
    }
}
