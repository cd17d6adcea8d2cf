/*
 * Tests PortMap's translation of COM1 to COM30 into device paths, the defaults it starts with, its
 * [Ports] overrides read from and written to kelvra.INI in a temporary home, and
 * FindUnusablePortEntry. Loading overrides the defaults key by key. Saving keeps the rest of the
 * file and writes only the ports the file named or that were changed. The problem finder reports
 * the lowest-numbered entry that no transfer could use, together with its reason.
 */
#include "platform/ini_file.h"
#include "platform/port_map.h"
#include "support/pty_pair.h"
#include "support/temp_home.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// COM1 to COM8 map to ttyUSB0 to 7, COM9 to 16 to ttyACM0 to 7, and COM17 to 30 to ttyS0 to 13;
// for example COM15 is 15 minus 9, which gives ttyACM6.
TEST(PortMap, DefaultsCoverUsbAcmAndOnboardPorts)
{
    const PortMap map;
    EXPECT_EQ(map.devicePath("COM1"), "/dev/ttyUSB0");
    EXPECT_EQ(map.devicePath("COM8"), "/dev/ttyUSB7");
    EXPECT_EQ(map.devicePath("COM9"), "/dev/ttyACM0");
    EXPECT_EQ(map.devicePath("COM16"), "/dev/ttyACM7");
    EXPECT_EQ(map.devicePath("COM17"), "/dev/ttyS0");
    EXPECT_EQ(map.devicePath("COM30"), "/dev/ttyS13");
}

// Names are matched without regard to case and after trimming; a leading zero, 0, 31, a suffix or
// a prefix other than COM yields an empty path.
TEST(PortMap, OnlyPortNamesOneToThirtyMap)
{
    const PortMap map;
    EXPECT_EQ(map.devicePath("com15"), "/dev/ttyACM6");
    EXPECT_EQ(map.devicePath(" COM3 "), "/dev/ttyUSB2");
    for (const char* name :
         {"", "COM", "COM0", "COM31", "COM03", "COM1x", "LPT1", "設定ﾎﾟｰﾄ無し", "有効ﾎﾟｰﾄ無し"})
        EXPECT_TRUE(map.devicePath(QString::fromUtf8(name)).isEmpty()) << name;
}

// Section and key names are matched without regard to case, values are trimmed, and an empty value
// keeps the default.
TEST(PortMap, SectionPortsOverridesSingleKeys)
{
    TempHome home;
    IniFile ini(home.file("kelvra.INI"));
    ini.writeString("Ports", "COM1", "/dev/serial/by-id/usb-FTDI-if00");
    ini.writeString("ports", "com20", " /dev/ttyUSB5 ");
    ini.writeString("Ports", "COM2", "");
    ASSERT_TRUE(ini.save());

    const PortMap map = PortMap::load();
    EXPECT_EQ(map.devicePath("COM1"), "/dev/serial/by-id/usb-FTDI-if00");
    EXPECT_EQ(map.devicePath("COM20"), "/dev/ttyUSB5");
    EXPECT_EQ(map.devicePath("COM2"), "/dev/ttyUSB1"); // empty keeps the default
}

} // namespace

TEST(PortMap, WrittenToSectionPortsAndReadBack)
{
    TempHome home;
    // A file with CRLF lines, another section first, and an override for COM2.
    home.write("kelvra.INI", "[Main]\r\nTop=10\r\n[Ports]\r\nCOM2=/dev/ttyUSB9\r\n");
    PortMap map = PortMap::load();
    map.setDevicePath(5, "/dev/serial/by-id/usb-FTDI-if00");
    // An empty path puts COM2 back to its default, which the save still writes because the file
    // named COM2.
    map.setDevicePath(2, ""); // back to its default
    QString error;
    ASSERT_TRUE(map.save(&error)) << error.toStdString();
    const QByteArray file = home.read("kelvra.INI");
    EXPECT_TRUE(file.startsWith("[Main]\r\nTop=10\r\n")) << "the rest of the file is kept";
    EXPECT_TRUE(file.contains("COM2=/dev/ttyUSB1\r\n")) << "a port put back to its default";
    EXPECT_TRUE(file.contains("COM5=/dev/serial/by-id/usb-FTDI-if00\r\n"));
    EXPECT_FALSE(file.contains("COM7=")) << "defaults the file never named stay out";
    EXPECT_EQ(PortMap::load(), map);
}

// Scheme entries need a host:port with a port from 1 to 65535; a path that does not exist is
// accepted, while an existing file that is not a tty, or a directory, is refused.
TEST(PortMap, EntriesNoTransferCouldUseAreFoundWithTheReason)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    QTemporaryDir folder;
    struct Case
    {
        QString entry;
        const char* why; // nullptr: usable
    };
    const Case cases[] = {
        {"tcp://127.0.0.7:4001", nullptr},
        {"rfc2217://[::1]:2217", nullptr},
        {"/nonexistent/ttyUSB9", nullptr}, // an adapter not plugged in now
        {pty.slavePath(), nullptr},
        {"tcp://host", "no port (host:port)"},
        {"tcp://host:70000", "port is not 1-65535"},
        {"ftp://host/x", "not tcp:// or rfc2217://"},
        {"ttyUSB0", "not tcp:// or rfc2217://"},
        {"/etc/passwd", "not a serial device"},
        {folder.path(), "not a serial device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.toStdString());
        PortMap map;
        // No device of the machine is looked at.
        for (int n = 1; n <= PortMap::kPortCount; ++n)
            map.setDevicePath(n, "/nonexistent/tty" + QString::number(n));
        map.setDevicePath(12, c.entry);
        const std::optional<PortMapProblem> problem = FindUnusablePortEntry(map);
        ASSERT_EQ(problem.has_value(), c.why != nullptr);
        if (!problem)
            continue;
        EXPECT_EQ(problem->number, 12);
        EXPECT_EQ(problem->reason, "COM12 (" + c.entry + "): " + QString::fromUtf8(c.why));
    }

    // The lowest port with a problem is the one told.
    PortMap map;
    for (int n = 1; n <= PortMap::kPortCount; ++n)
        map.setDevicePath(n, "/nonexistent/tty" + QString::number(n));
    map.setDevicePath(9, "tcp://host");
    map.setDevicePath(4, "/etc/passwd");
    EXPECT_EQ(FindUnusablePortEntry(map)->number, 4);
}
