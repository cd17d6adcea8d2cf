// End to end: "kelvra N=1 R=<file> END" receives what kelvra-ncsim punches
// into a pseudo-terminal, unattended, and closes itself after success.
#include "platform/cp932.h"
#include "serial/tape_code.h"
#include "support/control_process.h"
#include "support/temp_home.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>

namespace {

// A tape as a punch makes it: leader, DC2, the program, trailer.
QByteArray punchedTape(const QByteArray& text, ConversionMode mode)
{
    return QByteArray(30, '\0') + char(0x12) + EncodedForLine(text, mode) + QByteArray(30, '\0');
}

struct ReceptionRun
{
    TempHome home;
    QProcess sim;
    QProcess kelvra;

    ~ReceptionRun() { StopProcesses({&kelvra, &sim}); }

    // Starts the control punching `tape` and maps COM1 to its line; the
    // receive keys of profile 1 are `receiveKeys`.
    bool startControl(const QByteArray& tape, const QByteArray& receiveKeys,
                      const QStringList& options = {})
    {
        home.write("tape", tape);
        home.write("SetData1.ini", "[Setting_R]\r\nSpeed=4\r\n" + receiveKeys);
        const QByteArray pty =
            StartControl(sim,
                         QStringList{"punch", "--once", "--tape", home.file("tape"), "--stats",
                                     home.file("stats")}
                             << options,
                         home.file("line"));
        home.write("kelvra.INI", "[Ports]\r\nCOM1=" + pty + "\r\n");
        return !pty.isEmpty();
    }
    bool startKelvra(const QStringList& arguments)
    {
        kelvra.setProcessEnvironment(home.programEnvironment());
        kelvra.start(KELVRA_PROGRAM, arguments);
        return kelvra.waitForStarted();
    }
    // Runs the program; false when it did not end by itself in time.
    bool runKelvra(const QStringList& arguments, int timeoutMs = 60000)
    {
        return startKelvra(arguments) && kelvra.waitForFinished(timeoutMs);
    }
    QString log() { return Cp932::decode(home.read("kelvra_R.log")); }
};

// An ISO tape of 2000 numbered lines, for a control that punches it slowly
// enough to be interrupted mid-tape; `lines` gets the lines as stored.
QByteArray slowTapeOf2000Lines(QList<QByteArray>& lines)
{
    QByteArray text = "%\n";
    for (int i = 0; i < 2000; ++i) {
        lines.append("N" + QByteArray::number(i) + "X1.");
        text += lines.last() + "\n";
    }
    return punchedTape(text + "%\n", ConversionMode::Iso);
}

} // namespace

// What a control punches in each code comes into the file exactly.
TEST(ReceiveEndToEnd, EachCodeGivesExactlyTheProgram)
{
    struct Case
    {
        const char* name;
        ConversionMode mode;
        QByteArray keys;
        QByteArray text;
        QByteArray file;
    };
    const Case cases[] = {
        {"ISO detected", ConversionMode::Iso, "Code=0\r\nWord=2\r\n",
         "%\nO1234 (SHAFT)\nN10G01X10.F100\nM30\n%\n", "O1234 (SHAFT)\r\nN10G01X10.F100\r\nM30"},
        {"EIA detected, 3 is 0x13", ConversionMode::Eia, "Code=0\r\nWord=0\r\n",
         "%\nO3333\nG3X3.3Y33\n%\n", "O3333\r\nG3 X3.3 Y33"},
        {"ASCII with CR line ends", ConversionMode::Plain, "Code=1\r\nWord=2\r\nEndCode=2\r\n",
         "%\rO1\rg0x1.\rM30\r%\r", "O1\r\ng0x1.\r\nM30"},
        {"percent lines added, program letter changed", ConversionMode::Iso,
         "Code=3\r\nWord=2\r\nChange=1\r\nS&E_Char=2\r\n", "%\n:100\nM30\n%\n",
         "%\r\nO100\r\nM30\r\n%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReceptionRun run;
        ASSERT_TRUE(run.startControl(punchedTape(c.text, c.mode), c.keys));
        ASSERT_TRUE(run.runKelvra({"N=1", "R=" + run.home.file("O1.NC"), "END"}))
            << "the program closes by itself after success";
        EXPECT_EQ(run.home.read("O1.NC"), c.file);
        EXPECT_TRUE(run.log().endsWith(QString::fromUtf8("  受信完了\n")))
            << run.log().toStdString();
    }
}

// A long tape as fast as the line takes it: the pauses lose nothing.
TEST(ReceiveEndToEnd, ALongFastTapeLosesNothing)
{
    QByteArray text = "%\n";
    QByteArray file;
    for (int i = 0; i < 20000; ++i) {
        const QByteArray line =
            "N" + QByteArray::number(i) + "G01X" + QByteArray::number(i % 997) + ".5Y-2.";
        text += line + "\n";
        file += (i ? "\r\n" : "") + line;
    }
    ReceptionRun run;
    ASSERT_TRUE(
        run.startControl(punchedTape(text + "%\n", ConversionMode::Iso), "Code=3\r\nWord=2\r\n"));
    ASSERT_TRUE(run.runKelvra({"N=1", "R=" + run.home.file("BIG.NC"), "END"}));
    EXPECT_EQ(run.home.read("BIG.NC"), file);
}

// The control ends with DC4 (no closing "%"): complete all the same.
TEST(ReceiveEndToEnd, TheControlsDc4EndsTheData)
{
    ReceptionRun run;
    ASSERT_TRUE(run.startControl(
        QByteArray(20, '\0') + EncodedForLine("%\nO9\nM30\n", ConversionMode::Iso) + char(0x14),
        "Code=3\r\nWord=2\r\n"));
    ASSERT_TRUE(run.runKelvra({"N=1", "R=" + run.home.file("O9.NC"), "END"}));
    EXPECT_EQ(run.home.read("O9.NC"), QByteArray("O9\r\nM30"));
    EXPECT_TRUE(
        run.log().contains(QString::fromUtf8("  NC機より完了（中止）信号を受信した為終了\n")));
}

// Killed mid-tape (SIGKILL: no chance to clean up): every completed line is
// on disk, beside the target.
TEST(ReceiveEndToEnd, AReceptionKilledMidTapeLeavesEveryCompletedLine)
{
    QList<QByteArray> lines;
    ReceptionRun run;
    ASSERT_TRUE(
        run.startControl(slowTapeOf2000Lines(lines), "Code=3\r\nWord=2\r\n", {"--rate", "2000"}));
    ASSERT_TRUE(run.startKelvra({"N=1", "R=" + run.home.file("K.NC"), "END"}));
    QThread::msleep(2500); // a good part of the tape has come
    ::kill(pid_t(run.kelvra.processId()), SIGKILL);
    run.kelvra.waitForFinished(5000);
    const QByteArray part = run.home.read("K.NC.part");
    ASSERT_FALSE(part.isEmpty());
    const QList<QByteArray> got = part.split('\n');
    ASSERT_GT(got.size(), 10);
    // Whole lines, in order; the last one may be cut by the kill.
    for (int i = 0; i + 1 < got.size(); ++i)
        EXPECT_EQ(got[i], lines[i] + "\r") << i;
}

// The line goes away mid-tape: what came is kept; nothing claims success,
// and the program stays open.
TEST(ReceiveEndToEnd, AVanishingLineKeepsWhatArrived)
{
    QByteArray text = "%\n";
    for (int i = 0; i < 2000; ++i)
        text += "N" + QByteArray::number(i) + "X1.\n";
    ReceptionRun run;
    ASSERT_TRUE(run.startControl(punchedTape(text + "%\n", ConversionMode::Iso),
                                 "Code=3\r\nWord=2\r\n", {"--rate", "2000"}));
    ASSERT_TRUE(run.startKelvra({"N=1", "R=" + run.home.file("V.NC"), "END"}));
    // Lines have arrived (they are in the part file) before the line goes.
    QElapsedTimer waited;
    waited.start();
    while (QFileInfo(run.home.file("V.NC.part")).size() < 100 && waited.elapsed() < 15000)
        QThread::msleep(50);
    ASSERT_GE(QFileInfo(run.home.file("V.NC.part")).size(), 100);
    run.sim.kill(); // the control's side of the line closes
    // Nobody is there to answer the box of the lost port: the data are kept
    // at once, not when somebody comes back.
    waited.restart();
    QStringList kept;
    while (kept.isEmpty() && waited.elapsed() < 15000) {
        QThread::msleep(50);
        kept = QDir(run.home.path()).entryList({"V.NC.incomplete-*"}, QDir::Files);
    }
    ASSERT_EQ(kept.size(), 1);
    EXPECT_FALSE(run.kelvra.waitForFinished(4000)) << "no success, no closing";
    run.kelvra.terminate();
    run.kelvra.waitForFinished(10000);
    EXPECT_NE(run.kelvra.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(run.home.file("V.NC"))) << "a short program takes no name";
    EXPECT_TRUE(run.home.read(kept.front()).startsWith("N0X1.\r\nN1X1.\r\n"));
    const QString log = run.log();
    EXPECT_FALSE(log.contains(QString::fromUtf8("  受信完了\n")));
    EXPECT_TRUE(log.contains(QString::fromUtf8("無人運転の為､確認に応答: "))) << qPrintable(log);
}

// A termination signal mid-tape (a logout, a shutdown) is no operator's
// "中止": even with op10 "N" the lines that came are kept, never as a
// complete reception and never under the target's name; the program ends by
// itself, and its exit status says the run did not complete.
TEST(ReceiveEndToEnd, ASignalMidTapeKeepsTheLinesThatCame)
{
    QList<QByteArray> lines;
    ReceptionRun run;
    ASSERT_TRUE(
        run.startControl(slowTapeOf2000Lines(lines), "Code=3\r\nWord=2\r\n", {"--rate", "2000"}));
    run.home.write("kelvra.INI", run.home.read("kelvra.INI") + "[Options]\r\nop10=N\r\n");
    ASSERT_TRUE(run.startKelvra({"N=1", "R=" + run.home.file("T.NC"), "END"}));
    QElapsedTimer waited;
    waited.start();
    while (QFileInfo(run.home.file("T.NC.part")).size() < 200 && waited.elapsed() < 15000)
        QThread::msleep(50);
    ::kill(pid_t(run.kelvra.processId()), SIGTERM);
    ASSERT_TRUE(run.kelvra.waitForFinished(15000));
    EXPECT_NE(run.kelvra.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(run.home.file("T.NC"))) << "a short program takes no name";
    const QStringList kept = QDir(run.home.path()).entryList({"T.NC.incomplete-*"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    const QList<QByteArray> got = run.home.read(kept.front()).split('\n');
    ASSERT_GT(got.size(), 10);
    ASSERT_LT(got.size(), lines.size());
    for (int i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], lines[i] + (i + 1 < got.size() ? "\r" : "")) << i;
    EXPECT_FALSE(QFileInfo::exists(run.home.file("T.NC.part")));
    const QString log = run.log();
    EXPECT_TRUE(log.contains(QString::fromUtf8("終了ｼｸﾞﾅﾙにて受信中に中断"))) << qPrintable(log);
    EXPECT_FALSE(log.contains(QString::fromUtf8("  受信完了\n")));
    EXPECT_FALSE(log.contains(QString::fromUtf8("手動操作にて")));
}
