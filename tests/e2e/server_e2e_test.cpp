// End to end: kelvra-server serving kelvra-ncsim controls on pseudo-terminals,
// as a shop runs it: receptions filed, remote requests answered, a line
// lost, the service stopped.
#include "platform/cp932.h"
#include "support/control_process.h"
#include "support/temp_home.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <signal.h>
#include <unistd.h>

namespace {

// A tape as a punch makes it: leader, DC2, the program, trailer.
QByteArray tape(const QByteArray& text)
{
    return QByteArray(30, '\0') + char(0x12) + EncodedForLine(text, ConversionMode::Iso) +
           QByteArray(30, '\0');
}

// The ISO text of `lines` numbered lines of program `number`.
QByteArray program(const QByteArray& number, int lines)
{
    QByteArray text = "%\nO" + number + " (PART " + number + ")\n";
    for (int i = 0; i < lines; ++i)
        text += "N" + QByteArray::number(i) + "G01X" + QByteArray::number(i % 97) + ".5\n";
    return text + "M30\n%\n";
}

// What the reception files of a tape of `text`: its lines between the "%"
// lines, CR LF between them.
QByteArray filed(const QByteArray& text)
{
    QList<QByteArray> lines = text.split('\n');
    QList<QByteArray> kept;
    for (const QByteArray& line : lines) {
        if (!line.isEmpty() && line != "%")
            kept.append(line);
    }
    return kept.join("\r\n");
}

struct Shop
{
    TempHome home;
    std::vector<std::unique_ptr<QProcess>> controls;
    QProcess server;
    QByteArray serverOutput;

    Shop()
    {
        // Profile 1: auto code, lines kept as they are.
        home.write("SetData1.ini", "[Setting_R]\r\nSpeed=4\r\nCode=0\r\nWord=2\r\n"
                                   "[Setting_S]\r\nSpeed=4\r\n");
        home.write("kelvra.INI", "[Options]\r\nop10=N\r\n");
    }
    ~Shop()
    {
        StopProcesses({&server});
        for (auto& c : controls)
            StopProcesses({c.get()});
    }

    QString folder(const QString& name) const
    {
        QDir().mkpath(home.file(name));
        return home.file(name);
    }
    QProcess& control(int i) { return *controls[size_t(i)]; }
    // Starts a control; the path of its line, empty when it did not start.
    QByteArray startControl(const QStringList& arguments)
    {
        controls.push_back(std::make_unique<QProcess>());
        const QString link = home.file(QString("line%1").arg(controls.size()));
        return StartControl(*controls.back(), arguments, link);
    }
    void writeMachines(const QByteArray& text) { home.write("Machines.ini", text); }
    bool startServer()
    {
        server.setProcessEnvironment(home.programEnvironment());
        // Any free port for the HTTP interface: tests run side by side.
        server.start(KELVRA_SERVER, {"--home", home.path(), "--listen", "127.0.0.1:0"});
        return server.waitForStarted();
    }
    // Waits until the server's log on stderr holds `text`.
    bool waitForLog(const QString& text, int timeoutMs = 30000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!QString::fromUtf8(serverOutput).contains(text)) {
            if (clock.hasExpired(timeoutMs))
                return false;
            server.waitForReadyRead(100);
            serverOutput += server.readAllStandardError();
            if (server.state() == QProcess::NotRunning) {
                serverOutput += server.readAllStandardError();
                return QString::fromUtf8(serverOutput).contains(text);
            }
        }
        return true;
    }
    std::string output() const { return serverOutput.toStdString(); }
    // Runs "kelvra-server ARGS" to its end; its exit code and output.
    int runServer(const QStringList& arguments, QByteArray* out)
    {
        QProcess p;
        p.setProcessEnvironment(home.programEnvironment());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(KELVRA_SERVER, arguments);
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        *out = p.readAll();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    QStringList filesIn(const QString& folder) const
    {
        return QDir(home.file(folder)).entryList(QDir::Files, QDir::Name);
    }
    // Waits until a reception in `folder` has written `bytes` or more to its
    // working file: the tape is well under way.
    bool waitForReceptionUnderWay(const QString& folder, const QString& machine, qint64 bytes)
    {
        const QDir staging(home.file(folder + "/.receiving/" + machine));
        QElapsedTimer clock;
        clock.start();
        while (!clock.hasExpired(30000)) {
            const QStringList parts = staging.entryList({"*.part"}, QDir::Files);
            if (!parts.isEmpty() && QFileInfo(staging.filePath(parts.first())).size() >= bytes)
                return true;
            QThread::msleep(25);
        }
        return false;
    }
};

QByteArray readFile(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

} // namespace

// Two machines punch at once; each program is filed under its number in its
// own folder, byte for byte. The same number again moves the earlier file to
// old/ instead of overwriting it.
TEST(ServerEndToEnd, MachinesReceiveAtOnceAndNothingIsOverwritten)
{
    Shop shop;
    const QByteArray first = program("1234", 300);
    const QByteArray second = program("2000", 500);
    // The first control punches its program twice, back to back.
    shop.home.write("first.tape", tape(first) + tape(first));
    shop.home.write("second.tape", tape(second));
    const QByteArray line1 =
        shop.startControl({"punch", "--once", "--tape", shop.home.file("first.tape")});
    const QByteArray line2 =
        shop.startControl({"punch", "--once", "--tape", shop.home.file("second.tape")});
    ASSERT_FALSE(line1.isEmpty());
    ASSERT_FALSE(line2.isEmpty());
    shop.folder("mill");
    shop.folder("lathe");
    shop.folder("lathe-in");
    shop.writeMachines("[Mill-1]\nPort=" + line1 +
                       "\nProfile=1\nFolder=mill\n"
                       "[Lathe_2]\nPort=" +
                       line2 +
                       "\nProfile=1\nFolder=lathe\n"
                       "ReceiveFolder=lathe-in\nExtension=.TXT\n");
    ASSERT_TRUE(shop.startServer());
    ASSERT_TRUE(shop.waitForLog("Lathe_2: received O2000.TXT")) << shop.output();
    ASSERT_TRUE(shop.waitForLog("Mill-1: the earlier O1234.NC moved to")) << shop.output();

    EXPECT_EQ(readFile(shop.home.file("lathe-in/O2000.TXT")), filed(second));
    EXPECT_EQ(shop.filesIn("lathe"), QStringList());
    EXPECT_EQ(readFile(shop.home.file("mill/O1234.NC")), filed(first));
    const QStringList old = shop.filesIn("mill/old");
    ASSERT_FALSE(old.isEmpty());
    EXPECT_TRUE(old.first().startsWith("O1234.NC.")) << old.first().toStdString();
    EXPECT_EQ(readFile(shop.home.file("mill/old/" + old.first())), filed(first));

    // Each machine's log holds its transfers' lines, in CP932 like the window's.
    const QString log = Cp932::decode(readFile(shop.home.file("logs/Mill-1.log")));
    EXPECT_GE(log.count(QString::fromUtf8("  受信完了\n")), 2) << log.toStdString();
    EXPECT_TRUE(QFile::exists(shop.home.file("logs/Lathe_2.log")));
}

// A control punches a request program naming what it wants and switches to
// read mode; the server answers with the file, as a send or as a DNC run.
// A request for what is not there, or for a name outside the folder, sends
// nothing.
TEST(ServerEndToEnd, RemoteRequestsAreAnsweredOrRefused)
{
    const QByteArray answer = "O1234 (ANSWER)\r\nG0X1.\r\nM30\r\n";
    const QByteArray part = "O1\r\nM98 P2 L3\r\nM30\r\nO2\r\nG01 X1. Y1.\r\nM99\r\n";
    struct Case
    {
        const char* name;
        QByteArray request;
        const char* then;
        QByteArray expected; // what the control gets; empty: nothing
        const char* logLine;
        QStringList control = {}; // more options of the control
        QByteArray delay = "1";
    };
    const Case cases[] = {
        {"send", "%\nO9999 (O1234)\nM30\n%\n", "read", "\nO1234 (ANSWER)\nG0X1.\nM30\n\n%",
         "M1: send of O1234.NC: completed"},
        // The control's one DC1 comes during the delay: the answer goes
        // without waiting for another.
        {"early start signal",
         "%\nO9999 (O1234)\nM30\n%\n",
         "read",
         "\nO1234 (ANSWER)\nG0X1.\nM30\n\n%",
         "M1: send of O1234.NC: completed",
         {"--start-delay", "200", "--start-repeat", "0"},
         "3"},
        {"DNC", "%\nO9999\n(DNC PART.NC)\nM30\n%\n", "dnc",
         "\nO1\nG01 X1. Y1.\nG01 X1. Y1.\nG01 X1. Y1.\nM30\n\n%",
         "M1: DNC run of PART.NC: completed"},
        {"missing", "%\nO9999 (O5555)\nM30\n%\n", "read", "", "remote request refused"},
        {"outside", "%\nO9999 (../X)\nM30\n%\n", "read", "", "remote request refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shop shop;
        shop.folder("nc");
        shop.home.write("nc/O1234.NC", answer);
        shop.home.write("nc/PART.NC", part);
        shop.home.write("X", "outside the folder");
        shop.home.write("request.tape", tape(c.request));
        const QByteArray line =
            shop.startControl(QStringList{"punch", "--tape", shop.home.file("request.tape"),
                                          "--then", c.then, "--once", "--code", "ascii", "--idle",
                                          "2000", "--raw", shop.home.file("got")}
                              << c.control);
        ASSERT_FALSE(line.isEmpty());
        shop.home.write("SetData1.ini", "[Setting_R]\r\nSpeed=4\r\nCode=0\r\nWord=2\r\n"
                                        "[Setting_S]\r\nCode=2\r\nSpeed=4\r\n");
        shop.writeMachines("[M1]\nPort=" + line +
                           "\nProfile=1\nFolder=nc\n"
                           "RequestProgram=O9999\nRequestDelay=" +
                           c.delay + "\n");
        ASSERT_TRUE(shop.startServer());
        ASSERT_TRUE(shop.waitForLog(c.logLine)) << shop.output();
        EXPECT_FALSE(QFile::exists(shop.home.file("nc/O9999.NC"))) << "a request is not filed";
        if (c.expected.isEmpty()) {
            QThread::msleep(1500); // the delay a wrong answer would have waited
            EXPECT_FALSE(QFile::exists(shop.home.file("got")) &&
                         !readFile(shop.home.file("got")).isEmpty());
            EXPECT_EQ(shop.control(0).state(), QProcess::Running) << "still waiting for data";
            EXPECT_TRUE(shop.waitForLog("(request: O9999")) << "the request's text is logged";
        } else {
            ASSERT_TRUE(shop.control(0).waitForFinished(20000));
            EXPECT_EQ(readFile(shop.home.file("got")), c.expected);
        }
    }
}

// Only a short program whose comment names what is wanted is a request: a
// program that merely has the request's number is filed like any other.
TEST(ServerEndToEnd, AProgramWithTheRequestNumberIsFiledUnlessItIsARequest)
{
    QByteArray big = "%\nO9999 (O1234)\n";
    for (int i = 0; i < 300; ++i)
        big += "N" + QByteArray::number(i) + "G01X1.\n";
    big += "M30\n%\n";
    for (const QByteArray& text : {big, QByteArray("%\nO9999\nG0X1.\nM30\n%\n")}) {
        Shop shop;
        shop.folder("nc");
        shop.home.write("nc/O1234.NC", "O1234\r\nM30\r\n");
        shop.home.write("request.tape", tape(text));
        const QByteArray line =
            shop.startControl({"punch", "--once", "--tape", shop.home.file("request.tape")});
        ASSERT_FALSE(line.isEmpty());
        shop.writeMachines("[M1]\nPort=" + line +
                           "\nProfile=1\nFolder=nc\nRequestProgram=O9999\nRequestDelay=0\n");
        ASSERT_TRUE(shop.startServer());
        ASSERT_TRUE(shop.waitForLog("M1: received O9999.NC")) << shop.output();
        EXPECT_EQ(readFile(shop.home.file("nc/O9999.NC")), filed(text));
        EXPECT_EQ(shop.output().find("remote request "), std::string::npos) << shop.output();
    }
}

// A request's answer is the file as it was when the request was accepted:
// the name swapped during the delay for a link to a file outside the folder
// (the server's token) or for another file changes nothing on the line.
TEST(ServerEndToEnd, AnAnswerSendsTheFileAsItWasChecked)
{
    const QByteArray checked = "O1234 (CHECKED)\r\nG0X1.\r\nM30\r\n";
    const struct
    {
        const char* name;
        bool link;
    } cases[] = {{"a link out of the folder", true}, {"another file", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Shop shop;
        shop.folder("nc");
        shop.home.write("nc/O1234.NC", checked);
        shop.home.write("request.tape", tape("%\nO9999 (O1234)\nM30\n%\n"));
        const QByteArray line = shop.startControl(
            {"punch", "--tape", shop.home.file("request.tape"), "--then", "read", "--once",
             "--code", "ascii", "--idle", "2000", "--raw", shop.home.file("got")});
        ASSERT_FALSE(line.isEmpty());
        shop.home.write("SetData1.ini", "[Setting_R]\r\nSpeed=4\r\nCode=0\r\nWord=2\r\n"
                                        "[Setting_S]\r\nCode=2\r\nSpeed=4\r\n");
        shop.writeMachines("[M1]\nPort=" + line +
                           "\nProfile=1\nFolder=nc\n"
                           "RequestProgram=O9999\nRequestDelay=3\n");
        ASSERT_TRUE(shop.startServer());
        ASSERT_TRUE(shop.waitForLog("remote request for O1234: sending O1234.NC")) << shop.output();
        const QString name = shop.home.file("nc/O1234.NC");
        if (c.link) {
            ASSERT_TRUE(QFile::exists(shop.home.file("server.token")));
            ASSERT_TRUE(QFile::remove(name));
            ASSERT_TRUE(QFile::link(shop.home.file("server.token"), name));
        } else {
            shop.home.write("nc/swapped", "O1234 (SWAPPED)\r\nM30\r\n");
            ASSERT_EQ(::rename(QFile::encodeName(shop.home.file("nc/swapped")).constData(),
                               QFile::encodeName(name).constData()),
                      0);
        }
        ASSERT_TRUE(shop.waitForLog("M1: send of O1234.NC: completed")) << shop.output();
        ASSERT_TRUE(shop.control(0).waitForFinished(20000));
        EXPECT_EQ(readFile(shop.home.file("got")), "\nO1234 (CHECKED)\nG0X1.\nM30\n\n%");
    }
}

// One machine's line goes away mid-reception (the control's end closes):
// what came is kept as incomplete, the machine goes offline, and the other
// machine's reception goes on to its end.
TEST(ServerEndToEnd, ALostLineTakesOnlyItsMachineOffline)
{
    Shop shop;
    const QByteArray slow = program("7", 3000);
    const QByteArray other = program("8", 400);
    shop.home.write("slow.tape", tape(slow));
    shop.home.write("other.tape", tape(other));
    const QByteArray line1 = shop.startControl(
        {"punch", "--once", "--rate", "2000", "--tape", shop.home.file("slow.tape")});
    const QByteArray line2 = shop.startControl(
        {"punch", "--once", "--rate", "2000", "--tape", shop.home.file("other.tape")});
    ASSERT_FALSE(line1.isEmpty());
    ASSERT_FALSE(line2.isEmpty());
    shop.folder("a");
    shop.folder("b");
    shop.writeMachines("[A]\nPort=" + line1 +
                       "\nProfile=1\nFolder=a\n"
                       "[B]\nPort=" +
                       line2 + "\nProfile=1\nFolder=b\n");
    ASSERT_TRUE(shop.startServer());
    ASSERT_TRUE(shop.waitForReceptionUnderWay("a", "A", 2000));
    shop.control(0).kill();
    ASSERT_TRUE(shop.waitForLog("A: incomplete reception")) << shop.output();
    ASSERT_TRUE(shop.waitForLog("A: offline")) << shop.output();
    ASSERT_TRUE(shop.waitForLog("B: received O8.NC")) << shop.output();
    EXPECT_EQ(readFile(shop.home.file("b/O8.NC")), filed(other));

    EXPECT_EQ(shop.filesIn("a"), QStringList()) << "nothing filed as the program";
    const QStringList kept = shop.filesIn("a/incomplete");
    ASSERT_EQ(kept.size(), 1);
    const QByteArray got = readFile(shop.home.file("a/incomplete/" + kept.first()));
    EXPECT_GT(got.size(), 2000);
    EXPECT_TRUE(filed(slow).startsWith(got)) << "what came, in order, nothing else";
}

// SIGTERM mid-reception: the lines that came are kept as incomplete, never
// as the program, and the server ends with 0.
TEST(ServerEndToEnd, ATerminationSignalKeepsWhatCame)
{
    Shop shop;
    const QByteArray slow = program("9", 3000);
    shop.home.write("slow.tape", tape(slow));
    const QByteArray line = shop.startControl(
        {"punch", "--once", "--rate", "2000", "--tape", shop.home.file("slow.tape")});
    ASSERT_FALSE(line.isEmpty());
    shop.folder("nc");
    shop.writeMachines("[M1]\nPort=" + line + "\nProfile=1\nFolder=nc\n");
    ASSERT_TRUE(shop.startServer());
    ASSERT_TRUE(shop.waitForReceptionUnderWay("nc", "M1", 2000));
    ::kill(pid_t(shop.server.processId()), SIGTERM);
    ASSERT_TRUE(shop.server.waitForFinished(15000));
    shop.serverOutput += shop.server.readAllStandardError();
    EXPECT_EQ(shop.server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(shop.server.exitCode(), 0) << shop.output();
    EXPECT_EQ(shop.filesIn("nc"), QStringList());
    const QStringList kept = shop.filesIn("nc/incomplete");
    ASSERT_EQ(kept.size(), 1) << shop.output();
    const QByteArray got = readFile(shop.home.file("nc/incomplete/" + kept.first()));
    EXPECT_GT(got.size(), 2000);
    EXPECT_TRUE(filed(slow).startsWith(got));
    EXPECT_FALSE(got.endsWith("\r\n")) << "whole lines only";
    const QString log = Cp932::decode(readFile(shop.home.file("logs/M1.log")));
    EXPECT_TRUE(log.contains(QString::fromUtf8("終了ｼｸﾞﾅﾙにて受信中に中断"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QString::fromUtf8("  受信完了")));
}

// A job handed from the command line waits for the line (the listen gives
// it up) and reports how it ended; a bad name is refused and nothing sent.
TEST(ServerEndToEnd, AJobFromTheCommandLineReachesTheControl)
{
    Shop shop;
    const QByteArray line = shop.startControl({"read", "--code", "ascii", "--start-repeat", "0",
                                               "--idle", "2000", "--raw", shop.home.file("got")});
    ASSERT_FALSE(line.isEmpty());
    shop.folder("nc");
    shop.home.write("nc/O1234.NC", "O1234\r\nG0X1.\r\nM30\r\n");
    shop.home.write("SetData1.ini", "[Setting_S]\r\nCode=2\r\nSpeed=4\r\n");
    shop.writeMachines("[M1]\nPort=" + line + "\nProfile=1\nFolder=nc\n");
    ASSERT_TRUE(shop.startServer());
    ASSERT_TRUE(shop.waitForLog("kelvra-server")) << shop.output();

    QByteArray out;
    EXPECT_EQ(shop.runServer({"--home", shop.home.path(), "--send", "M1", "../O1234.NC"}, &out), 1);
    EXPECT_TRUE(out.contains("a path, not a file name")) << out.toStdString();
    EXPECT_EQ(shop.runServer({"--home", shop.home.path(), "--send", "M9", "O1234.NC"}, &out), 1);
    EXPECT_TRUE(out.contains("no machine M9")) << out.toStdString();

    EXPECT_EQ(shop.runServer({"--home", shop.home.path(), "--send", "M1", "O1234.NC"}, &out), 0)
        << out.toStdString() << shop.output();
    EXPECT_TRUE(out.contains("completed")) << out.toStdString();
    QElapsedTimer clock;
    clock.start();
    while (readFile(shop.home.file("got")) != "\nO1234\nG0X1.\nM30\n\n%" &&
           !clock.hasExpired(15000))
        QThread::msleep(100);
    EXPECT_EQ(readFile(shop.home.file("got")), QByteArray("\nO1234\nG0X1.\nM30\n\n%"));
}

// --check reads everything, opens no port, and says what runs and what not.
TEST(ServerEndToEnd, CheckTellsWhatRunsAndWhatNot)
{
    Shop shop;
    shop.folder("nc");
    QByteArray out;
    shop.writeMachines("[M1]\nPort=/dev/ttyUSB-not-plugged-9\nProfile=1\nFolder=nc\n"
                       "RequestProgram=O9999\n");
    EXPECT_EQ(shop.runServer({"--check", "--home", shop.home.path()}, &out), 0)
        << out.toStdString();
    EXPECT_TRUE(out.contains("M1: port /dev/ttyUSB-not-plugged-9, profile 1")) << out.toStdString();
    EXPECT_TRUE(out.contains("remote requests O9999 answered after 5 s"));
    EXPECT_TRUE(out.contains("note: Machines.ini [M1] Port: /dev/ttyUSB-not-plugged-9 is not "
                             "there now"));

    shop.writeMachines("[M1]\nPort=/dev/null\nProfile=X\nFolder=nc\n[M2]\nPort=/dev/null\n"
                       "Profile=1\nFolder=nc\n");
    EXPECT_EQ(shop.runServer({"--check", "--home", shop.home.path()}, &out), 1);
    EXPECT_TRUE(out.contains("error: Machines.ini [M1] Profile: X is no profile"))
        << out.toStdString();
    EXPECT_EQ(shop.runServer({"--home", shop.home.path()}, &out), 1) << "it does not start";
    EXPECT_TRUE(out.contains("cannot run")) << out.toStdString();
}

// A machine whose adapter is not plugged in waits offline without burning
// the processor, and comes online by itself when the device appears.
TEST(ServerEndToEnd, AMissingDeviceIsRetriedUntilItAppears)
{
    Shop shop;
    shop.folder("nc");
    const QString device = shop.home.file("ttyUSB-late");
    shop.writeMachines("[M1]\nPort=" + device.toUtf8() + "\nProfile=1\nFolder=nc\n");
    ASSERT_TRUE(shop.startServer());
    ASSERT_TRUE(shop.waitForLog("M1: offline")) << shop.output();
    auto cpuTicks = [&] {
        QFile stat(QString("/proc/%1/stat").arg(shop.server.processId()));
        stat.open(QIODevice::ReadOnly);
        const QList<QByteArray> fields = stat.readAll().split(' ');
        return fields.value(13).toLongLong() + fields.value(14).toLongLong();
    };
    const long long before = cpuTicks();
    QThread::msleep(3000);
    EXPECT_LT(cpuTicks() - before, sysconf(_SC_CLK_TCK)) << "under a third of a core while offline";

    const QByteArray text = program("4321", 20);
    shop.home.write("late.tape", tape(text));
    const QByteArray line =
        shop.startControl({"punch", "--once", "--tape", shop.home.file("late.tape")});
    ASSERT_FALSE(line.isEmpty());
    ASSERT_TRUE(QFile::link(QString::fromUtf8(line), device));
    ASSERT_TRUE(shop.waitForLog("M1: online again", 20000)) << shop.output();
    ASSERT_TRUE(shop.waitForLog("M1: received O4321.NC")) << shop.output();
    EXPECT_EQ(readFile(shop.home.file("nc/O4321.NC")), filed(text));
}

// A job still waiting for its control when the service stops: its client
// hears why it ended.
TEST(ServerEndToEnd, AJobCutShortByAStopIsToldWhy)
{
    Shop shop;
    const QByteArray line = shop.startControl({"read", "--start", "none", "--idle", "60000"});
    ASSERT_FALSE(line.isEmpty());
    shop.folder("nc");
    shop.home.write("nc/O1.NC", "O1\r\nM30\r\n");
    shop.writeMachines("[M1]\nPort=" + line + "\nProfile=1\nFolder=nc\nAutoReceive=N\n");
    ASSERT_TRUE(shop.startServer());
    ASSERT_TRUE(shop.waitForLog("kelvra-server")) << shop.output();
    QProcess client;
    client.setProcessEnvironment(shop.home.programEnvironment());
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(KELVRA_SERVER, {"--home", shop.home.path(), "--send", "M1", "O1.NC"});
    ASSERT_TRUE(shop.waitForLog("M1: sending O1.NC")) << shop.output();
    ::kill(pid_t(shop.server.processId()), SIGTERM);
    ASSERT_TRUE(client.waitForFinished(20000));
    EXPECT_EQ(client.exitCode(), 1);
    EXPECT_TRUE(client.readAll().contains("the server is stopping"));
    ASSERT_TRUE(shop.server.waitForFinished(15000));
    EXPECT_EQ(shop.server.exitCode(), 0);
}

// A complete program that the folder refuses for now (its old/ cannot be
// made) waits under its own name and is filed as soon as it can be, told as
// late, never as incomplete; the earlier program is never received over.
TEST(ServerEndToEnd, AProgramThatCannotBeFiledYetIsFiledLate)
{
    Shop shop;
    const QByteArray text = program("1234", 20);
    shop.home.write("tape", tape(text));
    const QByteArray line = shop.startControl({"punch", "--tape", shop.home.file("tape")});
    ASSERT_FALSE(line.isEmpty());
    shop.folder("nc");
    shop.home.write("nc/O1234.NC", "an earlier program");
    shop.home.write("nc/old", "a file where old/ would be");
    shop.writeMachines("[M1]\nPort=" + line + "\nProfile=1\nFolder=nc\n");
    ASSERT_TRUE(shop.startServer());
    ASSERT_TRUE(shop.waitForLog("M1: received O1234.NC but cannot file it yet")) << shop.output();
    EXPECT_EQ(readFile(shop.home.file("nc/O1234.NC")), QByteArray("an earlier program"));
    QFile::remove(shop.home.file("nc/old")); // the folder takes it again
    ASSERT_TRUE(shop.waitForLog("filed late")) << shop.output();
    EXPECT_EQ(readFile(shop.home.file("nc/O1234.NC")), filed(text));
    const QStringList old = shop.filesIn("nc/old");
    ASSERT_EQ(old.size(), 1);
    EXPECT_EQ(readFile(shop.home.file("nc/old/" + old.first())), QByteArray("an earlier program"));
    EXPECT_FALSE(QFileInfo::exists(shop.home.file("nc/incomplete")));
    EXPECT_EQ(shop.output().find("incomplete"), std::string::npos) << shop.output();
}
