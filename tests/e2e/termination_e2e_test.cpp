// End to end: a termination signal (a kill, a logout) ends the program the
// normal way whatever it is doing: boxes that are showing go, a transfer
// stops first, and the settings are written.
#include "platform/cp932.h"
#include "support/pty_pair.h"
#include "support/temp_home.h"

#include <QDir>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace {

struct ProgramRun
{
    TempHome home;
    QProcess kelvra;

    ~ProgramRun()
    {
        if (kelvra.state() != QProcess::NotRunning) {
            kelvra.kill();
            kelvra.waitForFinished(5000);
        }
    }
    bool start(const QStringList& arguments)
    {
        kelvra.setProcessEnvironment(home.programEnvironment());
        kelvra.start(KELVRA_PROGRAM, arguments);
        return kelvra.waitForStarted();
    }
    // Lets the program reach the state the test is about (a box showing, a
    // wait for the control), then sends SIGTERM; true when it ended normally
    // with `code` (1 when a run the command line asked for did not complete).
    bool terminateAfter(int settleMs, int code = 0)
    {
        QThread::msleep(settleMs);
        if (kelvra.state() == QProcess::NotRunning)
            return false; // it should still have been there
        kelvra.terminate();
        return kelvra.waitForFinished(15000) && kelvra.exitStatus() == QProcess::NormalExit &&
               kelvra.exitCode() == code;
    }
    bool settingsWritten() { return home.read("kelvra.INI").contains("[Main]"); }
};

} // namespace

// The send cannot open its port and shows "COM1の通信ﾎﾟｰﾄが開きません｡!!";
// the transfer waits for that box when SIGTERM comes. (Without END: a run
// that ends the program waits on no box.)
TEST(Termination, WithAPortErrorBoxOpen)
{
    ProgramRun r;
    r.home.write("kelvra.INI",
                 "[Ports]\r\nCOM1=" + r.home.file("no-such-device").toUtf8() + "\r\n");
    r.home.write("O1.NC", "O1\r\nM30\r\n");
    ASSERT_TRUE(r.start({"N=1", "S=" + r.home.file("O1.NC")}));
    ASSERT_TRUE(r.terminateAfter(2500));
    EXPECT_TRUE(r.settingsWritten());
    const QString log = Cp932::decode(r.home.read("kelvra_S.log"));
    EXPECT_TRUE(log.contains(QString::fromUtf8("  COM1　ﾎﾟｰﾄが開かず中止"))) << log.toStdString();
}

// A file named on the command line is missing: its box shows before the
// window does.
TEST(Termination, WithAStartupBoxOpen)
{
    ProgramRun r;
    ASSERT_TRUE(r.start({"S=" + r.home.file("missing.NC")}));
    ASSERT_TRUE(r.terminateAfter(2500));
    EXPECT_TRUE(r.settingsWritten());
}

// A send waits for the control's start signal; the signal stops it first.
TEST(Termination, DuringASendTheSendStopsFirst)
{
    PtyPair control; // a control that never answers
    ASSERT_TRUE(control.ok());
    ProgramRun r;
    r.home.write("kelvra.INI", "[Ports]\r\nCOM1=" + control.slavePath().toUtf8() + "\r\n");
    r.home.write("O1.NC", "O1\r\nM30\r\n");
    ASSERT_TRUE(r.start({"N=1", "S=" + r.home.file("O1.NC"), "END"}));
    ASSERT_TRUE(r.terminateAfter(2500, 1)) << "a stopped send is no completed run";
    EXPECT_TRUE(r.settingsWritten());
    const QString log = Cp932::decode(r.home.read("kelvra_S.log"));
    EXPECT_TRUE(log.contains(QString::fromUtf8("  送信待機中に手動操作にて中止")))
        << log.toStdString();
}

// Settings that cannot be written: the program still ends, and says so on
// the terminal, where a box would wait for nobody.
TEST(Termination, UnwritableSettingsAreReportedOnTheTerminal)
{
    ProgramRun r;
    QDir(r.home.path()).mkdir("kelvra.INI"); // a folder where the file should go
    ASSERT_TRUE(r.start({}));
    ASSERT_TRUE(r.terminateAfter(1500));
    EXPECT_TRUE(QString::fromUtf8(r.kelvra.readAllStandardError())
                    .contains(QString::fromUtf8("kelvra.INI に書き込めません")));
}
