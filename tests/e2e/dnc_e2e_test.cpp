// End to end: DNC runs from the window over the real serial link to
// kelvra-ncsim on a pseudo-terminal. The start dialog is answered the way an
// operator (or an accessibility client) does: Down in the list, then the
// button "開始" pressed through its accessible name.
#include "dnc/dnc_form.h"
#include "platform/cp932.h"
#include "support/accessible_press.h"
#include "support/control_process.h"
#include "support/pty_pair.h"
#include "support/qt_print.h"
#include "support/recording_desktop_services.h"
#include "support/scripted_dialog_service.h"
#include "support/ser2net_server.h"
#include "support/temp_home.h"
#include "ui/main_form.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Once the start dialog shows: `downs` presses of Down in the focused list,
// then "開始" pressed through the accessibility interface.
void answerDncForm(int downs, bool* answered)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, downs, answered] {
        auto* form = qobject_cast<TDncForm*>(QApplication::activeModalWidget());
        if (!form || !form->isActiveWindow())
            return;
        timer->stop();
        timer->deleteLater();
        for (int i = 0; i < downs; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        *answered = PressAccessible(form, U("開始"));
        if (!*answered)
            form->reject();
    });
    timer->start();
}

struct DncRun
{
    TempHome home;
    QProcess sim;
    ScriptedDialogService boxes;
    RecordingDesktopServices desktop;
    std::unique_ptr<TMainForm> form;
    QString serverProblem; // why the device server did not start

    ~DncRun()
    {
        form.reset();
        StopProcesses({&sim});
    }

    // Starts the control in DNC mode and maps COM1 to its line, or to the
    // RFC 2217 side of `server` started in front of it.
    bool startControl(const QStringList& arguments, Ser2NetServer* server = nullptr)
    {
        QByteArray pty =
            StartControl(sim,
                         QStringList{"dnc", "--code", "ascii", "--idle", "3000"}
                             << arguments << "--once"
                             << "--raw" << home.file("raw") << "--stats" << home.file("stats"),
                         home.file("line"));
        if (server && !pty.isEmpty()) {
            serverProblem = server->start(QString::fromLocal8Bit(pty));
            if (!serverProblem.isEmpty())
                return false;
            pty = server->rfc2217Address().toUtf8();
        }
        home.write("kelvra.INI", "[Ports]\r\nCOM1=" + pty + "\r\n[Options]\r\nop17=Y\r\n");
        home.write("SetData1.ini", "[Setting_S]\r\nDNC_Send=1\r\nCode=2\r\nSpeed=4\r\n");
        return !pty.isEmpty();
    }

    // "kelvra N=1 S=<file> END" with the program at `downs` in the list.
    void run(const QByteArray& text, int downs, bool* answered)
    {
        home.write("MAIN.NC", text);
        answerDncForm(downs, answered);
        form = std::make_unique<TMainForm>(QStringList{"N=1", "S=" + home.file("MAIN.NC"), "END"},
                                           &boxes);
        form->setDesktopServices(&desktop);
        form->show();
    }

    // The control has written what it got (the window's event loop may have
    // seen it end already).
    bool controlFinished()
    {
        return sim.state() == QProcess::NotRunning || sim.waitForFinished(15000);
    }

    QString log()
    {
        return QFile::exists(home.file("kelvra_D.log")) ? Cp932::decode(home.read("kelvra_D.log"))
                                                        : QString();
    }
};

} // namespace

TEST(DncEndToEnd, TheControlReceivesTheExpandedProgram)
{
    DncRun run;
    ASSERT_TRUE(run.startControl({}));
    bool answered = false;
    run.run("O2000\r\n"
            "G01 X1.\r\n"
            "(SUB ENDS WITH M99)\r\n"
            "M99\r\n"
            "O1000\r\n"
            "N10 G90 M98 P2000 L2\r\n"
            "G00 (NOTE) M98 P2000\r\n"
            "M300\r\n"
            "M30\r\n",
            2, &answered);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !run.form->isVisible(); }, 30000))
        << "the program closes itself after the run";
    EXPECT_TRUE(answered);
    ASSERT_TRUE(run.controlFinished());
    EXPECT_EQ(run.home.read("raw"), QByteArray("O1000\n"
                                               "G90\n"
                                               "G01 X1.\n(SUB ENDS WITH M99)\n"
                                               "G01 X1.\n(SUB ENDS WITH M99)\n"
                                               "G00\n"
                                               "G01 X1.\n(SUB ENDS WITH M99)\n"
                                               "M300\n"
                                               "M30\n"
                                               "\n%"));
    EXPECT_TRUE(run.log().endsWith(U("  DNC送信完了\n"))) << run.log().toStdString();
}

TEST(DncEndToEnd, ALongRunIsPausedByTheControlAndLosesNothing)
{
    DncRun run;
    // A control that executes slower than the line brings data: DC3 and DC1
    // again and again.
    ASSERT_TRUE(run.startControl({"--rate", "8000", "--buffer", "128"}));
    QByteArray text = "O1\r\nM98 P2 L40\r\nM30\r\nO2\r\n";
    QByteArray body;
    for (int i = 0; i < 20; ++i)
        body += "G01 X" + QByteArray::number(i) + ". Y1.\r\n";
    text += body + "M99\r\n";
    bool answered = false;
    run.run(text, 1, &answered);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !run.form->isVisible(); }, 60000));
    ASSERT_TRUE(run.controlFinished());
    QByteArray expected = "O1\r\n" + body.repeated(40) + "M30\r\n\r\n%";
    expected.replace("\r\n", "\n"); // the profile ends lines with LF
    EXPECT_TRUE(run.home.read("raw") == expected) << "the control got other bytes";
    EXPECT_FALSE(run.home.read("stats").contains("pauses=0\n")) << "the control did pause the run";
}

TEST(DncEndToEnd, APauseLongerThanTheControlsPatienceIsNoEnd)
{
    DncRun run;
    // Each pause of this slow control lasts longer than the silence after
    // which it takes the data to have ended; the silence counts from its DC1.
    ASSERT_TRUE(run.startControl({"--rate", "500", "--idle", "400"}));
    QByteArray body;
    for (int i = 0; i < 12; ++i)
        body += "G01 X" + QByteArray::number(i) + ". Y1.\r\n";
    bool answered = false;
    run.run("O1\r\nM98 P2 L8\r\nM30\r\nO2\r\n" + body + "M99\r\n", 1, &answered);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !run.form->isVisible(); }, 60000));
    ASSERT_TRUE(run.controlFinished());
    QByteArray expected = "O1\r\n" + body.repeated(8) + "M30\r\n\r\n%";
    expected.replace("\r\n", "\n");
    EXPECT_TRUE(run.home.read("raw") == expected) << run.home.read("stats").toStdString();
}

TEST(DncEndToEnd, TheControlCancellingStopsTheRun)
{
    DncRun run;
    ASSERT_TRUE(run.startControl({"--cancel-after", "40"}));
    QByteArray text = "O1\r\nM98 P2 L500\r\nM30\r\nO2\r\nG01 X1. Y1.\r\nM99\r\n";
    bool answered = false;
    run.run(text, 1, &answered);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return run.log().contains(U("  送信中止　ｴﾗｰ番号 ")); }, 30000));
    EXPECT_TRUE(run.form->isVisible()) << "a stopped run leaves the program open";
    EXPECT_TRUE(run.log().contains(U("  送信中止　ｴﾗｰ番号 3028\n")) ||
                run.log().contains(U("  送信中止　ｴﾗｰ番号 3030\n")))
        << run.log().toStdString();
    EXPECT_FALSE(run.log().contains(U("DNC送信完了")));
}

TEST(DncEndToEnd, ARunThroughADeviceServerIsTheSame)
{
    DncRun run;
    Ser2NetServer server;
    // Slower than the paced line: DC3 and DC1 through the server.
    if (!run.startControl({"--rate", "1000", "--buffer", "64"}, &server)) {
        if (!run.serverProblem.isEmpty())
            GTEST_SKIP() << "ser2net cannot be started: " << run.serverProblem.toStdString();
        FAIL() << "the control does not start";
    }
    QByteArray body;
    for (int i = 0; i < 20; ++i)
        body += "G01 X" + QByteArray::number(i) + ". Y1.\r\n";
    bool answered = false;
    run.run("O1\r\nM98 P2 L20\r\nM30\r\nO2\r\n" + body + "M99\r\n", 1, &answered);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !run.form->isVisible(); }, 60000))
        << run.log().toStdString();
    ASSERT_TRUE(run.controlFinished());
    QByteArray expected = "O1\r\n" + body.repeated(20) + "M30\r\n\r\n%";
    expected.replace("\r\n", "\n");
    EXPECT_TRUE(run.home.read("raw") == expected) << "the control got other bytes";
    EXPECT_FALSE(run.home.read("stats").contains("pauses=0\n")) << "the control did pause the run";
    EXPECT_TRUE(run.log().endsWith(U("  DNC送信完了\n"))) << run.log().toStdString();
}

// A control that holds the line with DC3 and does not let go: the window
// says so while it lasts, and "中止" pressed then still tells the control
// with DC4; the log names the line and the operator.
TEST(DncEndToEnd, AHoldByTheControlIsShownAndTheStopReachesIt)
{
    PtyPair control; // this test stands in for the control
    ASSERT_TRUE(control.ok());
    TempHome home;
    home.write("kelvra.INI",
               "[Ports]\r\nCOM1=" + control.slavePath().toUtf8() + "\r\n[Options]\r\nop17=Y\r\n");
    home.write("SetData1.ini", "[Setting_S]\r\nDNC_Send=1\r\nCode=2\r\nSpeed=4\r\n");
    home.write("MAIN.NC", "O1\r\nM98 P2 L500\r\nM30\r\nO2\r\nG01 X1. Y1.\r\nM99\r\n");
    ScriptedDialogService boxes;
    RecordingDesktopServices desktop;
    bool answered = false;
    answerDncForm(1, &answered);
    TMainForm form(QStringList{"N=1", "S=" + home.file("MAIN.NC")}, &boxes);
    form.setDesktopServices(&desktop);
    form.show();
    const auto panel = [&form](int n) {
        const auto* label = form.findChild<QLabel*>(QStringLiteral("StatusBar2_Panel%1").arg(n));
        return label ? label->text() : QString();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel(2) == U("送信待機中"); }, 15000));
    EXPECT_TRUE(answered);
    control.send("\x11"); // start
    QByteArray got;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            got += control.readSome(10);
            return got.size() >= 20;
        },
        15000));
    control.send("\x13"); // and hold
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            got += control.readSome(10);
            return panel(2) == U("NC機が一時停止中");
        },
        15000));
    got += control.receive(200);
    const qsizetype heldAt = got.size();
    ASSERT_TRUE(PressAccessible(&form, U("中止")));
    QString log;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            got += control.readSome(10);
            log = QFile::exists(home.file("kelvra_D.log"))
                      ? Cp932::decode(home.read("kelvra_D.log"))
                      : QString();
            return log.contains(U("  送信中止　ｴﾗｰ番号 ")) && panel(2) == U("送信中止");
        },
        15000));
    got += control.receive(200);
    EXPECT_EQ(got.mid(heldAt), QByteArray("\x14")) << "nothing but the DC4 after the hold";
    EXPECT_TRUE(log.contains(U("行目の送信中、NC機の一時停止(DC3)中に手動操作にて中止\n")))
        << log.toStdString();
    EXPECT_TRUE(log.endsWith(U("  送信中止　ｴﾗｰ番号 3025\n"))) << log.toStdString();
}
