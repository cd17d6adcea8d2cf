/*
 * Checks how serial device names are judged before they are offered. ClassifyTty is checked
 * against a fake sysfs and tty driver table. ProbeSerialDevice and ProbeSerialDevices are checked
 * against real pseudo-terminals, lock files and processes that hold a line. ListSerialDevices is
 * checked against a fake device folder. FakeSystem builds a temporary tree and passes its sys and
 * proc folders to the calls under test, so each answer rests only on the files that test wrote.
 * The ProbePty fixture pairs a pseudo-terminal with an empty lock folder of its own. A busy line
 * comes from SlaveHolder, whose process the tests expect to be listed under the name sleep.
 */
#include "platform/device_holders.h"
#include "platform/serial_device_probe.h"
#include "support/pty_pair.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

// A made-up /sys and /proc: the sysfs entries of a few character devices and
// the kernel's table of tty drivers.
class FakeSystem
{
public:
    // Creates the class folders before any device is added, so the subsystem links that addDevice
    // makes point at folders that exist. It also creates proc/tty so that setDrivers has a place
    // to write the table.
    FakeSystem()
    {
        QDir(m_root.path()).mkpath("sys/class/tty");
        QDir(m_root.path()).mkpath("sys/class/misc");
        QDir(m_root.path()).mkpath("proc/tty");
    }
    // The two paths are given in brace order, sys first and proc second, so every call under test
    // reads this tree instead of the machine's own.
    SystemFolders folders() const { return {m_root.path() + "/sys", m_root.path() + "/proc"}; }

    // <sys>/dev/char/<number>, in `subsystem`, with a "type" file and a
    // "device" when given.
    void addDevice(const QString& number, const char* subsystem, const char* type, bool device)
    {
        // The number has the form "major:minor", for example "4:64", the same form the pty tests
        // build from st_rdev.
        const QString node = m_root.path() + "/sys/dev/char/" + number;
        QDir().mkpath(node);
        // The subsystem entry is a symlink, and the last part of its target names the class: tty
        // or misc here.
        QFile::link(m_root.path() + "/sys/class/" + subsystem, node + "/subsystem");
        // A null type writes no type file, as for the USB adapter and the virtual console in the
        // cases below.
        if (type)
            write(node + "/type", type);
        if (device)
            QDir().mkpath(node + "/device");
    }
    void setDrivers(const QByteArray& table) { write(m_root.path() + "/proc/tty/drivers", table); }

private:
    // If the file cannot be opened, nothing is written; the code under test then sees the file as
    // missing.
    static void write(const QString& path, const QByteArray& content)
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(content);
    }
    // QTemporaryDir deletes the whole fake tree when the FakeSystem goes out of scope.
    QTemporaryDir m_root;
};

TEST(ClassifyTty, TellsSerialLinesFromAbsentUartsAndOtherTtys)
{
    FakeSystem sys;
    sys.addDevice("4:64", "tty", "0\n", true);    // ttyS0, no UART answered
    sys.addDevice("4:65", "tty", "4\n", true);    // ttyS1, a 16550A
    sys.addDevice("188:0", "tty", nullptr, true); // ttyUSB0
    sys.addDevice("4:1", "tty", nullptr, false);  // tty1, a virtual console
    sys.addDevice("10:200", "misc", nullptr, true);
    // In this table the serial driver claims major 4, minors 64 to 111; pty slaves use major 136;
    // and 5:1 belongs to the console.
    sys.setDrivers("/dev/tty             /dev/tty        5       0 system:/dev/tty\n"
                   "/dev/console         /dev/console    5       1 system:console\n"
                   "serial               /dev/ttyS       4 64-111 serial\n"
                   "pty_slave            /dev/pts      136 0-1048575 pty:slave\n");
    struct Case
    {
        unsigned major, minor;
        TtyKind kind;
    };
    // Traced through the fake data. 4:64 has type 0, so it gives NoHardware. 4:65 has type 4, and
    // 188:0 has a device but no type; both give SerialPort. 4:1 has no device folder and 10:200 is
    // in misc, so both are NotSerial. 136:7 and 4:70 have no sysfs entry, so only the table
    // decides them. 5:1 is listed as console, so it is NotSerial. 240:0 appears nowhere and is
    // NotSerial.
    const Case cases[] = {
        {4, 64, TtyKind::NoHardware},
        {4, 65, TtyKind::SerialPort},
        {188, 0, TtyKind::SerialPort},
        {4, 1, TtyKind::NotSerial},
        {10, 200, TtyKind::NotSerial},
        {136, 7, TtyKind::PseudoTerminal}, // sysfs lists no pty slaves
        {4, 70, TtyKind::SerialPort},      // in the table only
        {5, 1, TtyKind::NotSerial},
        {240, 0, TtyKind::NotSerial}, // no tty at all
    };
    for (const Case& c : cases) {
        // Any failure is tagged with the case's major:minor.
        SCOPED_TRACE(testing::Message() << c.major << ":" << c.minor);
        EXPECT_EQ(ClassifyTty(c.major, c.minor, sys.folders()), c.kind);
    }

    // With neither source present, major 137 still comes out as a pseudo-terminal, while 4:64 is
    // not taken as serial without evidence.
    FakeSystem bare; // neither sysfs nor the driver table
    EXPECT_EQ(ClassifyTty(137, 0, bare.folders()), TtyKind::PseudoTerminal);
    EXPECT_EQ(ClassifyTty(4, 64, bare.folders()), TtyKind::NotSerial);
}

class ProbePty : public ::testing::Test
{
protected:
    // The probe uses the fixture's own empty lock folder, so lock files on the host machine cannot
    // change the result.
    ProbeResult probe() const { return ProbeSerialDevice(pty.slavePath(), locks.path()); }

    PtyPair pty;
    QTemporaryDir locks;
};

TEST_F(ProbePty, AFreeLineIsUsableAndStaysUnopened)
{
    ASSERT_TRUE(pty.ok());
    // The second probe call only supplies the reason text if the check fails.
    EXPECT_TRUE(probe().usable()) << probe().reason.toStdString();
    // Probing must judge the line without opening it; PtyPair records whether any open took place.
    EXPECT_FALSE(pty.slaveWasOpened());
}

TEST_F(ProbePty, ReasonsANameCannotBeOffered)
{
    QTemporaryDir dir;
    QFile plain(dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    struct Case
    {
        QString device;
        SerialPort::OpenError error;
    };
    // An empty name and a missing path give NotFound; a regular file and /dev/null give NotSerial.
    // Every reason starts with the device name and ": ", even when the name is empty. The lock
    // folder is passed as an empty string.
    for (const Case& c : {Case{"", SerialPort::OpenError::NotFound},
                          Case{dir.filePath("ttyUSB9"), SerialPort::OpenError::NotFound},
                          Case{dir.filePath("plain"), SerialPort::OpenError::NotSerial},
                          Case{"/dev/null", SerialPort::OpenError::NotSerial}}) {
        SCOPED_TRACE(c.device.toStdString());
        const ProbeResult r = ProbeSerialDevice(c.device, QString());
        EXPECT_EQ(r.error, c.error);
        EXPECT_TRUE(r.reason.startsWith(c.device + ": "));
    }
}

TEST_F(ProbePty, APortNumberWithoutAUartIsNotOffered)
{
    ASSERT_TRUE(pty.ok());
    struct stat info = {};
    // The slave's device number is read with stat so the fake sysfs entry names the very device
    // being probed.
    ASSERT_EQ(::stat(pty.slavePath().toLocal8Bit().constData(), &info), 0);
    FakeSystem sys;
    // A UART type of "0" marks a port number with no chip behind it, so the probe reports NotFound
    // and not NotSerial.
    sys.addDevice(QString("%1:%2").arg(major(info.st_rdev)).arg(minor(info.st_rdev)), "tty", "0",
                  true);
    // The third argument replaces the system folders with the fake ones.
    const ProbeResult r = ProbeSerialDevice(pty.slavePath(), QString(), sys.folders());
    EXPECT_EQ(r.error, SerialPort::OpenError::NotFound);
    EXPECT_EQ(r.reason, pty.slavePath() + ": no UART at this port");
}

TEST_F(ProbePty, ALineAnotherProgramHoldsIsBusyAndNamesIt)
{
    ASSERT_TRUE(pty.ok());
    SlaveHolder holder(pty.slavePath());
    ASSERT_TRUE(holder.ok());
    struct stat info = {};
    ASSERT_EQ(::stat(pty.slavePath().toLocal8Bit().constData(), &info), 0);
    // FindDeviceHolders must list exactly the one process that holds the slave open, with its pid
    // and name.
    EXPECT_EQ(FindDeviceHolders(info.st_rdev),
              QList<DeviceHolder>({{holder.pid(), QStringLiteral("sleep")}}));

    const ProbeResult r = probe();
    EXPECT_EQ(r.error, SerialPort::OpenError::Busy);
    EXPECT_EQ(r.reason,
              pty.slavePath() + ": in use by sleep (pid " + QString::number(holder.pid()) + ")");
}

TEST_F(ProbePty, LockFilesOfLivingProcessesCountStaleOnesDoNot)
{
    ASSERT_TRUE(pty.ok());
    // The lock name is "LCK.." followed by the path without its leading "/dev/" (mid(5)), with
    // each '/' turned into '_'. For example, /dev/pts/3 becomes LCK..pts_3.
    const QString lockFile = locks.path() + "/LCK.." + pty.slavePath().mid(5).replace('/', '_');
    auto writeLock = [&](int pid) {
        QFile f(lockFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The pid is right-justified to ten characters and followed by a newline; pid 1 gives nine
        // spaces, then "1\n".
        f.write(QByteArray::number(pid).rightJustified(10, ' ') + "\n");
    };
    writeLock(1); // init always lives
    EXPECT_EQ(probe().reason, pty.slavePath() + ": locked by process 1");

    // Counts down from 999999 until kill with signal 0 fails, to find a pid to use for a stale
    // lock.
    int deadPid = 999999;
    while (::kill(deadPid, 0) == 0)
        --deadPid;
    writeLock(deadPid);
    EXPECT_TRUE(probe().usable());
    // A stale lock lets the line count as usable, but the probe must leave the file in place.
    EXPECT_TRUE(QFile::exists(lockFile)) << "a probe removes nobody's lock";
}

} // namespace

// ProbeSerialDevices returns one result for each name, in the order given, duplicates included.
// The free line appears twice and is usable both times.
TEST(ProbeSeveral, OneLookAtTheProcessesServesEveryDevice)
{
    PtyPair free, held;
    ASSERT_TRUE(free.ok() && held.ok());
    SlaveHolder holder(held.slavePath());
    ASSERT_TRUE(holder.ok());
    QTemporaryDir locks;
    const QList<ProbeResult> results = ProbeSerialDevices(
        {free.slavePath(), "/nonexistent/ttyUSB0", held.slavePath(), free.slavePath()},
        locks.path());
    ASSERT_EQ(results.size(), 4);
    EXPECT_TRUE(results[0].usable());
    EXPECT_EQ(results[1].error, SerialPort::OpenError::NotFound);
    EXPECT_EQ(results[2].error, SerialPort::OpenError::Busy);
    EXPECT_EQ(results[2].reason,
              held.slavePath() + ": in use by sleep (pid " + QString::number(holder.pid()) + ")");
    EXPECT_TRUE(results[3].usable());
    // None of the four probes may open the free slave.
    EXPECT_FALSE(free.slaveWasOpened());
}

// Expected order: the by-id links come first. Each label drops the usb- prefix and the -if00
// suffix, turns each underscore into a space (so a double underscore gives two spaces), and adds
// the target's name in parentheses. Then come the plain nodes, labelled with their full path:
// ttyUSB in numeric order (0, 2, 10), then ttyACM.
TEST(SerialDeviceList, StableNamesFirstThenTheDevicesThatExist)
{
    QTemporaryDir dev;
    QDir root(dev.path());
    ASSERT_TRUE(root.mkpath("serial/by-id"));
    // ttyS0 and ttyprintk are plain files, like the others; the expected list shows that neither
    // is offered.
    for (const char* name : {"ttyUSB0", "ttyUSB10", "ttyUSB2", "ttyACM0", "ttyS0", "ttyprintk"}) {
        QFile f(root.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The relative target is resolved from serial/by-id, two levels below the device folder.
    ASSERT_TRUE(QFile::link(
        "../../ttyUSB2", root.filePath("serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0")));
    ASSERT_TRUE(QFile::link("../../ttyACM0",
                            root.filePath("serial/by-id/usb-Arduino__www.arduino.cc__0043-if00")));
    QStringList shown;
    // Paths are made relative to the device folder so the expected list does not depend on the
    // temporary path.
    for (const SerialDeviceChoice& d : ListSerialDevices(dev.path()))
        shown.append(QDir(dev.path()).relativeFilePath(d.path) + " = " + d.label);
    EXPECT_EQ(shown,
              QStringList({
                  "serial/by-id/usb-Arduino__www.arduino.cc__0043-if00 = "
                  "Arduino  www.arduino.cc  0043  (ttyACM0)",
                  "serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0 = "
                  "FTDI FT232R USB UART A1B2C3  (ttyUSB2)",
                  "ttyUSB0 = " + dev.path() + "/ttyUSB0", "ttyUSB2 = " + dev.path() + "/ttyUSB2",
                  "ttyUSB10 = " + dev.path() + "/ttyUSB10", "ttyACM0 = " + dev.path() + "/ttyACM0",
                  // ttyS0 is no device node here: no UART answers for it
              }))
        << shown.join("\n").toStdString();
}
