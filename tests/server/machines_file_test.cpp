/*
 * Tests how MachinesFile::read turns a Machines.ini text into a ServerConfiguration of machines,
 * server settings, errors and notes. Shop owns a temporary directory and makes program folders in
 * it. It writes the given text to Machines.ini there, with $DIR replaced by the directory's path,
 * and reads it back through IniFile together with a PortMap that maps COM numbers to device paths.
 * Each test then checks either the parsed values or that an expected message appears among the
 * error or note texts, and whether canRun() lets the server start.
 */
#include "platform/ini_file.h"
#include "platform/port_map.h"
#include "server/machines_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A shop's folders and devices: two program folders and two character
// devices that exist on every Linux machine (stand-ins for serial lines; the
// reader never opens them).
struct Shop
{
    // Every folder and the Machines.ini of one Shop live under this directory and go with it when
    // the Shop is destroyed.
    QTemporaryDir dir;
    QString folder(const QString& name) const
    {
        // mkpath also succeeds when the folder already exists, so naming one folder twice does no
        // harm.
        QDir(dir.path()).mkpath(name);
        return dir.path() + "/" + name;
    }
    // The ports map defaults to empty, so a test that writes Port=COMn must pass a map that names
    // that number.
    ServerConfiguration read(const QByteArray& text, const PortMap& ports = PortMap()) const
    {
        QString body = QString::fromUtf8(text);
        // Folder keys written with $DIR become absolute paths in the temporary directory; a key
        // written without it, such as Folder=lathe, stays relative and is resolved by the reader
        // against the settings file's folder.
        body.replace("$DIR", dir.path());
        const QString path = dir.path() + "/Machines.ini";
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(body.toUtf8());
        // Closing flushes the text to disk before MachinesFile::read opens the same path.
        file.close();
        // The file is always named Machines.ini, which is why every expected message below begins
        // with that name.
        return MachinesFile::read(IniFile(path), ports);
    }
};

// Flattens problems to their texts so a test can join them into one string, both to search it and
// to print it when an assertion fails.
QStringList texts(const QList<ConfigProblem>& problems)
{
    QStringList out;
    for (const ConfigProblem& p : problems)
        out.append(p.text());
    return out;
}

} // namespace

// One machine sets every machine key and the [Server] section sets every server key shown. The
// second machine sets only Port, Profile and Folder, so its other fields show the defaults.
TEST(MachinesFile, ReadsEveryKeyAndItsDefaults)
{
    Shop shop;
    shop.folder("mill");
    shop.folder("mill-in");
    shop.folder("lathe");
    PortMap ports;
    // Port=COM3 in the text is resolved through this map, so the mill's device comes out as
    // /dev/null.
    ports.setDevicePath(3, "/dev/null");
    const ServerConfiguration c = shop.read("[Mill-1]\n"
                                            "Port=COM3\n"
                                            "Profile=7\n"
                                            "Folder=$DIR/mill\n"
                                            "ReceiveFolder=$DIR/mill-in\n"
                                            "AutoReceive=n\n"
                                            "RequestProgram=O9999\n"
                                            "RequestDelay=0\n"
                                            "Extension=MIN\n"
                                            "[Server]\n"
                                            "Listen=[::1]:8311\n"
                                            "OpenRead=Y\n"
                                            "Name=hall-A\n"
                                            "MqttBroker=127.0.0.1:1884\n"
                                            "MqttJobs=Y\n"
                                            "Hosts=dnc-pc.shop.lan, DNC-PC\n"
                                            "[lathe_2]\n"
                                            "Port=tcp://127.0.0.1:4001\n"
                                            "Profile=P\n"
                                            "Folder=lathe\n",
                                            ports);
    // The joined errors are printed, so a failing read shows which key went wrong.
    ASSERT_TRUE(c.canRun()) << texts(c.errors).join("\n").toStdString();
    ASSERT_EQ(c.machines.size(), 2);
    const MachineSettings& mill = c.machines[0];
    EXPECT_EQ(mill.name, "Mill-1");
    EXPECT_EQ(mill.device, "/dev/null");
    EXPECT_EQ(mill.SetNo, 8) << "profile 7 is the eighth of the twelve";
    EXPECT_EQ(mill.receiveFolder, shop.dir.path() + "/mill-in");
    EXPECT_FALSE(mill.autoReceive);
    EXPECT_EQ(mill.requestProgram(), "O9999");
    EXPECT_EQ(mill.requestDelaySeconds, 0);
    // The extension is stored with a leading dot added to the value as written.
    EXPECT_EQ(mill.extension, ".MIN");

    // Listen=[::1]:8311 is split into a host without brackets and a port; listenText() puts the
    // brackets back around the IPv6 host.
    EXPECT_EQ(c.server.listenHost, "::1");
    EXPECT_EQ(c.server.listenPort, 8311);
    EXPECT_EQ(c.server.listenText(), "[::1]:8311");
    EXPECT_TRUE(c.server.openRead);
    EXPECT_EQ(c.server.name, "hall-A");
    EXPECT_EQ(c.server.mqttHost, "127.0.0.1");
    EXPECT_EQ(c.server.mqttPort, 1884);
    EXPECT_TRUE(c.server.mqttJobs);
    EXPECT_FALSE(c.server.mqttTls);
    // Hosts is split at commas, each name is trimmed, and "DNC-PC" comes back as "dnc-pc".
    EXPECT_EQ(c.server.hosts, QStringList({"dnc-pc.shop.lan", "dnc-pc"}));

    const MachineSettings& lathe = c.machines[1];
    EXPECT_EQ(lathe.device, "tcp://127.0.0.1:4001");
    // Profile=P is accepted as a profile and makes osp() true.
    EXPECT_TRUE(lathe.osp());
    EXPECT_EQ(lathe.folder, shop.dir.path() + "/lathe") << "relative to the settings folder";
    // With no ReceiveFolder the receive folder is the program folder itself.
    EXPECT_EQ(lathe.receiveFolder, lathe.folder);
    EXPECT_TRUE(lathe.autoReceive);
    // No RequestProgram gives a request number of -1; the delay defaults to 5 seconds and the
    // extension to .NC.
    EXPECT_EQ(lathe.requestNumber, -1);
    EXPECT_EQ(lathe.requestDelaySeconds, 5);
    EXPECT_EQ(lathe.extension, ".NC");
}

// Each mistake is named by file, section and key, and the server cannot run.
TEST(MachinesFile, EveryMistakeIsNamedWhereItIs)
{
    struct Case
    {
        const char* name;
        // A body that starts with "[" is the whole file, so cases can leave Folder out, name a bad
        // section or put [Server] first.
        QByteArray body; // after "[M1]\nFolder=$DIR/f\n" unless it starts with "["
        const char* expected;
    };
    const Case cases[] = {
        {"no port", "Profile=1\n", "Machines.ini [M1] Port: missing"},
        {"port 31", "Port=COM31\nProfile=1\n", "Machines.ini [M1] Port: COM31 is no port"},
        {"server without port", "Port=tcp://127.0.0.1\nProfile=1\n", "Machines.ini [M1] Port: "},
        {"a folder as device", "Port=$DIR\nProfile=1\n", "is no serial device"},
        {"no profile", "Port=/dev/null\n", "Machines.ini [M1] Profile: missing"},
        {"profile 11", "Port=/dev/null\nProfile=11\n",
         "Machines.ini [M1] Profile: 11 is no profile"},
        {"auto receive", "Port=/dev/null\nProfile=1\nAutoReceive=yes\n",
         "Machines.ini [M1] AutoReceive: yes is neither Y nor N"},
        {"request", "Port=/dev/null\nProfile=1\nRequestProgram=P12\n",
         "Machines.ini [M1] RequestProgram: P12 is no program number"},
        {"delay", "Port=/dev/null\nProfile=1\nRequestDelay=-3\n",
         "Machines.ini [M1] RequestDelay: -3 is no number"},
        {"extension", "Port=/dev/null\nProfile=1\nExtension=.N/C\n",
         "Machines.ini [M1] Extension: .N/C is no file extension"},
        {"typo", "Port=/dev/null\nProfile=1\nRecieveFolder=$DIR/f\n",
         "Machines.ini [M1] RecieveFolder: unknown key"},
        {"missing folder", "[M1]\nPort=/dev/null\nProfile=1\nFolder=$DIR/nowhere\n",
         "Machines.ini [M1] Folder: "},
        {"no folder", "[M1]\nPort=/dev/null\nProfile=1\n", "Machines.ini [M1] Folder: missing"},
        {"name", "[Mill 1]\nPort=/dev/null\nProfile=1\nFolder=$DIR/f\n",
         "Machines.ini [Mill 1]: a machine's name"},
        {"one port twice",
         "[A]\nPort=COM1\nProfile=1\nFolder=$DIR/f\n[B]\nPort=/dev/null\nProfile=1\nFolder=$DIR/"
         "f\n",
         "Machines.ini [B] Port: /dev/null is already the port of machine A"},
        {"no machine", "[Server]\nListen=127.0.0.1:8310\n", "Machines.ini: no machine"},
        {"listen without port",
         "[Server]\nListen=localhost\n[M1]\nPort=/dev/null\nProfile=1\nFolder=$DIR/f\n",
         "Machines.ini [Server] Listen: localhost is no address"},
        {"listen port",
         "[Server]\nListen=127.0.0.1:70000\n[M1]\nPort=/dev/null\nProfile=1\nFolder=$DIR/f\n",
         "Machines.ini [Server] Listen: 127.0.0.1:70000 is no address"},
        {"broker",
         "[Server]\nMqttBroker=127.0.0.1\n[M1]\nPort=/dev/null\nProfile=1\nFolder=$DIR/f\n",
         "Machines.ini [Server] MqttBroker: 127.0.0.1 is no broker address"},
        {"password file",
         "[Server]\nMqttUser=kelvra\nMqttPasswordFile=$DIR/nowhere\n[M1]\nPort=/dev/"
         "null\nProfile=1\nFolder=$DIR/f\n",
         "Machines.ini [Server] MqttPasswordFile: "},
        {"server name", "[Server]\nName=hall a\n[M1]\nPort=/dev/null\nProfile=1\nFolder=$DIR/f\n",
         "Machines.ini [Server] Name: hall a: a server's name"},
        {"server key",
         "[Server]\nListne=127.0.0.1:1\n[M1]\nPort=/dev/null\nProfile=1\nFolder=$DIR/f\n",
         "Machines.ini [Server] Listne: unknown key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Shop per case keeps one case's file and folders out of the next.
        Shop shop;
        shop.folder("f");
        PortMap ports;
        // COM1 maps to /dev/null, so in "one port twice" machines A and B name the same device in
        // two ways and B's port is reported as taken.
        ports.setDevicePath(1, "/dev/null");
        const QByteArray text = c.body.startsWith('[') ? c.body : "[M1]\nFolder=$DIR/f\n" + c.body;
        const ServerConfiguration config = shop.read(text, ports);
        // Each case is a mistake, so none may run; the expected text only has to be contained,
        // which lets cases such as "missing folder" check just the file, section and key.
        EXPECT_FALSE(config.canRun());
        const QString all = texts(config.errors).join("\n");
        EXPECT_TRUE(all.contains(QString::fromUtf8(c.expected))) << all.toStdString();
    }
}

// An adapter unplugged now is no error: the machine runs offline until it
// appears.
TEST(MachinesFile, ADeviceNotThereNowIsANoteOnly)
{
    Shop shop;
    shop.folder("f");
    // The device path does not exist, yet the configuration can still run and the problem is kept
    // as a single note.
    const ServerConfiguration c =
        shop.read("[M1]\nPort=/dev/ttyUSB-unplugged-7\nProfile=1\nFolder=$DIR/f\n");
    EXPECT_TRUE(c.canRun());
    ASSERT_EQ(c.notes.size(), 1);
    EXPECT_TRUE(c.notes[0].text().startsWith("Machines.ini [M1] Port: /dev/ttyUSB-unplugged-7 is "
                                             "not there now"));
}

TEST(MachinesFile, AMissingFileIsAnError)
{
    QTemporaryDir dir;
    // No file is written to the directory, so read finds none and gives exactly one error.
    const ServerConfiguration c =
        MachinesFile::read(IniFile(dir.path() + "/Machines.ini"), PortMap());
    EXPECT_FALSE(c.canRun());
    ASSERT_EQ(c.errors.size(), 1);
    EXPECT_TRUE(c.errors[0].text().startsWith("Machines.ini: no such file"));
}
