/*
 * Tests PortDiscovery's listing of usable ports, its filling of the receive and send choice lists,
 * the probing of a single port and the sweep at exit. The Discovery fixture routes each probe to a
 * MemoryLine, whose devices and busy set decide each answer and whose events record every call.
 * PtyPorts maps ports 1 and 2 onto pseudo-terminal slaves and every other port onto missing paths,
 * and probes with ProbeSerialDevice against a temporary lock folder. With that setup the tests
 * show that listing neither opens nor changes a device, that held ports are left out, and that
 * SweepPorts closes only what this process opened.
 */
#include "app/options.h"
#include "platform/opened_serial_ports.h"
#include "platform/port_map.h"
#include "platform/posix_serial_port.h"
#include "platform/serial_device_probe.h"
#include "serial/port_discovery.h"
#include "support/memory_serial_port.h"
#include "support/pty_pair.h"
#include "support/qt_print.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class Discovery : public ::testing::Test
{
protected:
    Discovery()
    {
        // By default COM1, COM3 and COM5 map onto these three devices, so only those ports can be
        // found.
        line->devices = {"/dev/ttyUSB0", "/dev/ttyUSB2", "/dev/ttyUSB4"};
        // Every probe goes to the memory line, which records it.
        discovery.setPortProbe([this](const QString& device) { return line->probe(device); });
    }
    std::shared_ptr<MemoryLine> line = std::make_shared<MemoryLine>();
    PortMap ports;
    Options options;
    PortDiscovery discovery{ports, options};
};

TEST_F(Discovery, ExcludedAndBusyPortsAreNotOffered)
{
    options.ModemePort1 = "com3"; // compared after upper-casing
    line->busy.insert("/dev/ttyUSB4");
    // COM3 is excluded as a modem port and COM5's device is busy, which leaves only COM1.
    EXPECT_EQ(discovery.UsablePorts(), QStringList("COM1"));

    PortChoices receive, send;
    // Stored receive value first, stored send value second; each list ends with the no-port entry.
    discovery.FillPortList("COM1", "COM5", &receive, &send);
    EXPECT_EQ(receive.values(), QStringList({"COM1", "設定ﾎﾟｰﾄ無し"}));
    EXPECT_EQ(receive.selected(), "COM1");
    EXPECT_EQ(receive.entries[0].label, "COM1  (/dev/ttyUSB0)");
    // COM5 is in use elsewhere: it stays, marked, and a save keeps it.
    EXPECT_EQ(send.values(), QStringList({"COM1", "COM5", "設定ﾎﾟｰﾄ無し"}));
    EXPECT_EQ(send.selected(), "COM5");
    EXPECT_FALSE(send.entries[1].usable);
    EXPECT_EQ(send.entries[1].label, "COM5  (/dev/ttyUSB4)  ※使用中または未接続");
    // A stored value that is no port at all selects "設定ﾎﾟｰﾄ無し".
    discovery.FillPortList("設定ﾎﾟｰﾄ無し", "COM07", &receive, &send);
    EXPECT_EQ(receive.values(), QStringList({"COM1", "設定ﾎﾟｰﾄ無し"}));
    EXPECT_EQ(receive.selected(), "設定ﾎﾟｰﾄ無し");
    EXPECT_EQ(send.selected(), "設定ﾎﾟｰﾄ無し");
}

TEST_F(Discovery, NoUsablePortOffersOnlyTheNoPortEntry)
{
    line->devices.clear();
    PortChoices receive, send;
    // With no device present, the receive list holds only the no-usable-port entry, at index 0.
    discovery.FillPortList("有効ﾎﾟｰﾄ無し", "COM1", &receive, &send);
    EXPECT_EQ(receive.values(), QStringList("有効ﾎﾟｰﾄ無し"));
    EXPECT_EQ(receive.selectedIndex, 0);
    // The stored port, unplugged, is kept all the same.
    EXPECT_EQ(send.values(), QStringList({"COM1", "設定ﾎﾟｰﾄ無し"}));
    EXPECT_EQ(send.selected(), "COM1");
}

TEST_F(Discovery, PortListsOpenNoDeviceAndLeaveExcludedPortsAlone)
{
    options.ModemePort2 = "COM3";
    // An excluded port is refused without its device being probed.
    EXPECT_FALSE(discovery.ProbePort(3));
    EXPECT_TRUE(discovery.ProbePort(1));
    EXPECT_EQ(line->events, QStringList("probe /dev/ttyUSB0"));

    line->events.clear();
    discovery.UsablePorts();
    EXPECT_TRUE(line->events.filter("open ").isEmpty());
    EXPECT_FALSE(line->events.contains("probe /dev/ttyUSB2"));
    // One probe per port apart from the excluded COM3, and no open among them.
    EXPECT_EQ(line->events.size(), PortMap::kPortCount - 1);
}

TEST_F(Discovery, ServerPortsAreListedWithoutBeingProbed)
{
    ports.setDevicePath(5, "tcp://127.0.0.7:4001");
    ports.setDevicePath(6, "rfc2217://[::1]:7000");
    ports.setDevicePath(7, "tcp://no-port"); // a typing error: kept, marked
    EXPECT_EQ(discovery.UsablePorts(), QStringList({"COM1", "COM3", "COM5", "COM6"}));
    EXPECT_TRUE(line->events.filter("127.0.0.7").isEmpty());
    EXPECT_TRUE(line->events.filter("//").isEmpty()) << "no address reaches the device probe";
    EXPECT_TRUE(discovery.ProbePort(5));
    EXPECT_FALSE(discovery.ProbePort(7));

    PortChoices receive, send;
    discovery.FillPortList("COM5", "COM7", &receive, &send);
    EXPECT_EQ(receive.selected(), "COM5");
    EXPECT_EQ(receive.entries[receive.selectedIndex].label, "COM5  (tcp://127.0.0.7:4001)");
    EXPECT_EQ(send.selected(), "COM7");
    // The stored COM7 stays selected in the send list but is marked as unusable.
    EXPECT_FALSE(send.entries[send.selectedIndex].usable);
}

TEST_F(Discovery, ARunThatUsedNoPortTouchesNoDeviceAtExit)
{
    // Nothing was opened, so the sweep makes no device call.
    discovery.SweepPorts();
    EXPECT_TRUE(line->events.isEmpty());
    EXPECT_TRUE(OpenedSerialPorts::stillOpen().isEmpty());
}

// Ports 1 and 2 on pseudo-terminals, every other port on a path that does not
// exist: nothing here can reach the machine's own serial ports.
struct PtyPorts
{
    PtyPorts()
    {
        // Every port first gets a missing path, then ports 1 and 2 are set to the two pty slaves.
        for (int n = 1; n <= PortMap::kPortCount; ++n)
            ports.setDevicePath(n, "/nonexistent/tty" + QString::number(n));
        ports.setDevicePath(1, first.slavePath());
        ports.setDevicePath(2, second.slavePath());
        discovery.setPortProbe([this](const QString& device) {
            // The real device probe, using the same lock folder that openPort uses, so a port this
            // process holds is seen as locked.
            return ProbeSerialDevice(device, locks.path()).usable();
        });
    }
    std::unique_ptr<PosixSerialPort> openPort(const PtyPair& pty) const
    {
        auto port = std::make_unique<PosixSerialPort>();
        port->setLockFolder(locks.path());
        EXPECT_TRUE(port->open(pty.slavePath()));
        return port;
    }

    PtyPair first, second;
    QTemporaryDir locks;
    PortMap ports;
    Options options;
    PortDiscovery discovery{ports, options};
};

TEST(DiscoveryPty, ListingPortsNeitherOpensNorChangesThem)
{
    PtyPorts p;
    ASSERT_TRUE(p.first.ok() && p.second.ok());
    termios2 t = p.first.lineTermios();
    // Cooked mode with echo and carrier obeyed, so any change made by a listing would show in the
    // flags checked below.
    t.c_lflag |= ICANON | ECHO;
    t.c_cflag &= ~CLOCAL;
    const termios2 found = p.first.setLineTermios(t);

    EXPECT_EQ(p.discovery.UsablePorts(), QStringList({"COM1", "COM2"}));
    EXPECT_FALSE(p.first.slaveWasOpened());
    EXPECT_FALSE(p.second.slaveWasOpened());
    EXPECT_EQ(p.first.lineTermios().c_lflag, found.c_lflag);
    EXPECT_EQ(p.first.lineTermios().c_cflag, found.c_cflag);
}

TEST(DiscoveryPty, PortsHeldByThisRunOrAnotherProgramAreNotOffered)
{
    PtyPorts p;
    ASSERT_TRUE(p.first.ok() && p.second.ok());
    {
        // One port is held by this process through its lock, the other by another process; neither
        // is offered while both are held.
        const auto held = p.openPort(p.first); // a transfer of ours
        SlaveHolder other(p.second.slavePath());
        ASSERT_TRUE(other.ok());
        EXPECT_TRUE(p.discovery.UsablePorts().isEmpty());
    }
    // Once the scope ends and both are released, both ports are offered again.
    EXPECT_EQ(p.discovery.UsablePorts(), QStringList({"COM1", "COM2"}));
}

TEST(DiscoveryPty, TheExitSweepReleasesWhatThisRunStillHoldsAndNothingElse)
{
    PtyPorts p;
    ASSERT_TRUE(p.first.ok() && p.second.ok());
    const termios2 found = p.first.lineTermios();
    // Left open on purpose, with its speed changed, so that the sweep has something to close and
    // restore.
    const auto leftOpen = p.openPort(p.first);
    LineSettings s;
    ASSERT_TRUE(leftOpen->readSettings(&s));
    s.baudRate = 19200;
    ASSERT_TRUE(leftOpen->writeSettings(s));
    EXPECT_EQ(OpenedSerialPorts::stillOpen(), QStringList(p.first.slavePath()));

    p.discovery.SweepPorts();
    EXPECT_FALSE(leftOpen->isOpen());
    EXPECT_TRUE(OpenedSerialPorts::stillOpen().isEmpty());
    EXPECT_EQ(p.first.lineTermios().c_ospeed, found.c_ospeed); // put back as found
    EXPECT_EQ(p.first.lineTermios().c_lflag, found.c_lflag);
    // The path stays in openedThisRun after the sweep; the port that was never opened is absent
    // from it.
    EXPECT_TRUE(OpenedSerialPorts::openedThisRun().contains(p.first.slavePath()));
    EXPECT_FALSE(OpenedSerialPorts::openedThisRun().contains(p.second.slavePath()));
    EXPECT_FALSE(p.second.slaveWasOpened());
}

} // namespace
