// End to end over a serial device server: the program reaches kelvra-ncsim
// through ser2net on 127.0.0.1, raw TCP and RFC 2217, as an operator whose
// [Ports] name the server.
#include "platform/cp932.h"
#include "serial/tape_code.h"
#include "support/control_process.h"
#include "support/ser2net_server.h"
#include "support/temp_home.h"

#include <QFile>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Builds a program of `lines` G01 moves between an "O1" header and "M30", every line ending in CR
// LF; for example, program(2) gives "O1\r\nG01 X0. Y1.\r\nG01 X1. Y1.\r\nM30\r\n", and program(0)
// gives only the header and M30.
QByteArray program(int lines)
{
    QByteArray text = "O1\r\n";
    for (int i = 0; i < lines; ++i)
        text += "G01 X" + QByteArray::number(i) + ". Y1.\r\n";
    return text + "M30\r\n";
}

// One scenario's world. The home is declared first, so it is destroyed last and its folder
// outlives both processes and the server.
struct ServerRun
{
    TempHome home;
    QProcess sim;
    QProcess kelvra;
    Ser2NetServer server;

    // Stops both processes in the destructor body, before any member is destroyed, so no QProcess
    // is torn down while its process still runs.
    ~ServerRun() { StopProcesses({&kelvra, &sim}); }

    // Starts the control on a pseudo-terminal and ser2net in front of it;
    // empty when both run, else why not.
    QString start(const QStringList& arguments)
    {
        // The caller's arguments get "--once", a stats file in the home and "--idle 3000"
        // appended; the control's line is recorded under "line" in the home.
        const QByteArray pty =
            StartControl(sim,
                         QStringList(arguments) << "--once"
                                                << "--stats" << home.file("stats") << "--idle"
                                                << "3000",
                         home.file("line"));
        // An empty name means StartControl made no pseudo-terminal, so ser2net is not started.
        if (pty.isEmpty())
            return "kelvra-ncsim made no line";
        // The server's own answer is passed on: empty when it runs, otherwise its reason.
        return server.start(QString::fromLocal8Bit(pty));
    }

    // With the program's own options: ser2net cannot read a pseudo-terminal's
    // lines and reports them all off, which must not fail the line check.
    void mapCom1(const QString& address)
    {
        // Replaces the whole kelvra.INI, so each call leaves COM1 as the only port entry.
        home.write("kelvra.INI", "[Ports]\r\nCOM1=" + address.toUtf8() + "\r\n");
    }

    // True only when the program both starts and ends within `timeoutMs`; the exit code is left
    // for the caller to check.
    bool runKelvra(const QStringList& arguments, int timeoutMs = 60000)
    {
        kelvra.setProcessEnvironment(home.programEnvironment());
        kelvra.start(KELVRA_PROGRAM, arguments);
        return kelvra.waitForStarted() && kelvra.waitForFinished(timeoutMs);
    }

    // Logs are read as CP932 and decoded.
    QString log(const char* name) { return Cp932::decode(home.read(name)); }
};

// Each server test repeats its scenario once for each of these kinds.
const char* const kKinds[] = {"tcp", "rfc2217"};

QString addressOf(const Ser2NetServer& server, const char* kind)
{
    // Any kind other than "tcp" gets the RFC 2217 address.
    return QByteArray(kind) == "tcp" ? server.rawAddress() : server.rfc2217Address();
}

} // namespace

TEST(ServerEndToEnd, ASendPausedByTheControlArrivesExactly)
{
    for (const char* kind : kKinds) {
        SCOPED_TRACE(kind);
        // A fresh run for each kind, so each kind has its own home, processes and server; they are
        // stopped at the end of the iteration.
        ServerRun run;
        // 1000 characters a second into a 64-byte buffer: DC3 and DC1 again
        // and again, through the server.
        const QString why = run.start({"read", "--code", "iso", "--rate", "1000", "--buffer", "64",
                                       "--raw", run.home.file("raw")});
        // GTEST_SKIP returns from the whole test, so a failed start also skips any kind that is
        // still to come.
        if (!why.isEmpty())
            GTEST_SKIP() << "ser2net cannot be started: " << why.toStdString();
        run.mapCom1(addressOf(run.server, kind));
        run.home.write("SetData1.ini", "[Setting_S]\r\nSpeed=4\r\nStartChar=1\r\nCRLF_Type=0\r\n");
        // 300 moves make the program far larger than the control's 64-byte buffer.
        const QByteArray text = program(300);
        run.home.write("O1.NC", text);
        ASSERT_TRUE(run.runKelvra({"N=1", "S=" + run.home.file("O1.NC"), "END"}))
            << run.log("kelvra_S.log").toStdString();
        EXPECT_EQ(run.kelvra.exitCode(), 0);
        ASSERT_TRUE(run.sim.waitForFinished(15000));
        // The expected characters put a line feed and "%" on both sides of the file, with CR LF
        // shortened to LF; for example, "O1\r\n" becomes "O1\n".
        QByteArray chars = "\n%" + text + "\n%";
        chars.replace("\r\n", "\n");
        EXPECT_EQ(run.home.read("raw"), EncodedForLine(chars, ConversionMode::Iso));
        // The stats file must show at least one pause; "pauses=0" is the only value that fails.
        EXPECT_FALSE(run.home.read("stats").contains("pauses=0\n")) << "the control did pause";
        EXPECT_TRUE(run.log("kelvra_S.log").contains(QString::fromUtf8("  送信完了\n")));
    }
}

TEST(ServerEndToEnd, AReceptionGetsTheWholeTape)
{
    // The tape holds "%" lines and LF ends. The expected file joins the lines with CR LF, with no
    // trailing line end and no "%"; it begins "N0G01X0.5\r\nN1G01X1.5". i % 997 keeps X between 0
    // and 996.
    QByteArray text = "%\n";
    QByteArray file;
    for (int i = 0; i < 5000; ++i) {
        const QByteArray line =
            "N" + QByteArray::number(i) + "G01X" + QByteArray::number(i % 997) + ".5";
        text += line + "\n";
        file += (i ? "\r\n" : "") + line;
    }
    text += "%\n";
    for (const char* kind : kKinds) {
        SCOPED_TRACE(kind);
        ServerRun run;
        // 30 NUL bytes of leader, the 0x12 character, the ISO-encoded text, then 30 NUL bytes of
        // trailer.
        run.home.write("tape", QByteArray(30, '\0') + char(0x12) +
                                   EncodedForLine(text, ConversionMode::Iso) +
                                   QByteArray(30, '\0'));
        const QString why = run.start({"punch", "--tape", run.home.file("tape")});
        if (!why.isEmpty())
            GTEST_SKIP() << "ser2net cannot be started: " << why.toStdString();
        run.mapCom1(addressOf(run.server, kind));
        run.home.write("SetData1.ini", "[Setting_R]\r\nSpeed=4\r\nCode=3\r\nWord=2\r\n");
        ASSERT_TRUE(run.runKelvra({"N=1", "R=" + run.home.file("BIG.NC"), "END"}))
            << run.log("kelvra_R.log").toStdString();
        EXPECT_EQ(run.home.read("BIG.NC"), file);
    }
}

TEST(ServerEndToEnd, AServerThatGoesAwayStopsTheSendUnfinished)
{
    ServerRun run;
    const QString why =
        run.start({"read", "--code", "iso", "--rate", "500", "--raw", run.home.file("raw")});
    if (!why.isEmpty())
        GTEST_SKIP() << "ser2net cannot be started: " << why.toStdString();
    // Only the raw TCP address is used for this scenario.
    run.mapCom1(run.server.rawAddress());
    run.home.write("SetData1.ini", "[Setting_S]\r\nSpeed=4\r\n");
    run.home.write("O1.NC", program(2000));
    // Started by hand rather than through runKelvra, because the program is expected to stay open
    // after the failure.
    run.kelvra.setProcessEnvironment(run.home.programEnvironment());
    run.kelvra.start(KELVRA_PROGRAM, {"N=1", "S=" + run.home.file("O1.NC"), "END"});
    ASSERT_TRUE(run.kelvra.waitForStarted());
    // Waits up to 500 × 10 ms = 5 s for 200 bytes to reach the raw file, so the send is under way
    // when the server goes; the test goes on even if that count is never reached.
    for (int i = 0; i < 500 && QFile(run.home.file("raw")).size() < 200; ++i)
        QThread::msleep(10);
    // Taking the server away cuts the program's connection in the middle of the send.
    run.server.stop();
    EXPECT_FALSE(run.kelvra.waitForFinished(4000)) << "a failed send leaves the program open";
    run.kelvra.terminate(); // the log is written once the message is answered, or at the end
    run.kelvra.waitForFinished(5000);
    const QString log = run.log("kelvra_S.log");
    EXPECT_TRUE(log.contains(QString::fromUtf8("COM1　ﾎﾟｰﾄが使用できなくなり中止")))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QString::fromUtf8("送信完了")));
}

// No ser2net runs in this test: nothing is started on the port, so the program's connection should
// be refused.
TEST(ServerEndToEnd, ARefusedConnectionIsTold)
{
    TempHome home;
    const QString address = QStringLiteral("tcp://127.0.0.1:%1").arg(Ser2NetServer::freePort());
    home.write("kelvra.INI", "[Ports]\r\nCOM1=" + address.toUtf8() + "\r\n");
    home.write("SetData1.ini", "[Setting_S]\r\nSpeed=4\r\n");
    home.write("O1.NC", program(3));
    QProcess kelvra;
    kelvra.setProcessEnvironment(home.programEnvironment());
    kelvra.start(KELVRA_PROGRAM, {"N=1", "S=" + home.file("O1.NC"), "END"});
    ASSERT_TRUE(kelvra.waitForStarted());
    // Still running after 3 s means the refusal did not close the program.
    EXPECT_FALSE(kelvra.waitForFinished(3000));
    kelvra.terminate(); // the log is written once the message is answered, or at the end

    kelvra.waitForFinished(5000);
    const QString log = Cp932::decode(home.read("kelvra_S.log"));
    EXPECT_TRUE(log.contains("COM1 (" + address + "): connection refused")) << log.toStdString();
}
