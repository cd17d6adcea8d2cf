#include "common/transfer_state.h"
#include "platform/cp932.h"
#include "support/stream_fixture.h"
#include "transfer/send_stream.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// A send of a small text through the in-memory line; the control's start
// signal is "%" unless the test changes the input.
struct SendFixture : StreamFixture
{
    explicit SendFixture(const QString& text)
    {
        job.setText(text);
        job.documentName = home.file("O1.NC");
        job.profile.send.Port = "COM1";
        link.input = "%";
    }
    void run()
    {
        SendStream stream(link, state, view, job);
        stream.run();
    }
    QList<int> sleeps() const { return clock.waits(); }

    SendJob job;
};

} // namespace

TEST(SendStream, WholeTextWithStartAndEndCharacters)
{
    SendFixture f("O1\nG0 X1.\n%");
    f.job.profile.send.CRLF_Type = 1;
    f.job.profile.send.StartChar = 1;
    f.run();
    // LF before the start characters, then "%", the data lines, the end: line end and "%".
    EXPECT_EQ(f.link.sent, QByteArray("\n%O1\r\nG0 X1.\r\n\r\n%"));
    EXPECT_EQ(f.state.TransferSucceeded, true);
    EXPECT_TRUE(f.state.TransferSucceeded);
    EXPECT_EQ(f.view.transferPanels[2], QString::fromUtf8("送信完了"));
    EXPECT_EQ(f.view.transferPanels[3], "ISO  : 4800, 2");
    EXPECT_EQ(f.view.transferPanels[5], "Y");
    EXPECT_EQ(f.link.closes, 1);
    EXPECT_EQ(f.view.transferBarShown, 1);
    EXPECT_EQ(f.link.sendCode, 0);
    EXPECT_TRUE(f.sleeps().contains(4000)) << "the port closes 4 s after the data";
    EXPECT_EQ(f.logMessages(),
              QStringList({QString::fromUtf8("  送信ｺｰﾄﾞはISOｺｰﾄﾞ"),
                           QString::fromUtf8("  NC機からの開始信号待ち"),
                           QString::fromUtf8("  NC機より送信開始信号を受信"),
                           QString::fromUtf8("  送信開始"), QString::fromUtf8("  送信完了")}));
    EXPECT_EQ(f.home.read("kelvra_S.log"), Cp932::encode(f.state.LogText));
}

TEST(SendStream, StartAndEndCharacterSettings)
{
    struct Case
    {
        int startChar, endChar, speed, code;
        const char* op17;
        const char* expected;
    };
    const Case cases[] = {
        {0, 0, 1, 0, "N", "\nG1\n\n%"},
        {0, 0, 1, 0, "Y", "G1\n\n%"}, // no line feed before the start
        {2, 3, 1, 1, "N", "%%G1\n%"}, // EIA: never a line feed first
        {3, 4, 1, 0, "Y", "% *G1\n%%"},
        {5, 2, 1, 0, "Y", "\nG1\n\n%%"}, // waits a second, then a line end
        {0, 1, 1, 0, "Y", "G1\n\x14"},   // a serial control gets DC4 only
        {0, 1, 5, 0, "Y", "G1\n\n%"},    // a tape punch: line end and %
        {9, 9, 1, 0, "Y", "G1\n"},       // unknown values send nothing
    };
    for (const Case& c : cases) {
        SendFixture f("G1\nX");
        f.job.profile.send.StartChar = c.startChar;
        f.job.profile.send.EndChar = c.endChar;
        f.job.profile.send.Speed = c.speed;
        f.job.profile.send.Code = c.code;
        f.job.options.op17 = c.op17;
        f.run();
        EXPECT_EQ(f.link.sent, QByteArray(c.expected))
            << c.startChar << "/" << c.endChar << "/" << c.speed;
    }
    SendFixture f("G1\nX");
    f.job.profile.send.StartChar = 6;
    f.job.options.op17 = "Y";
    f.run();
    EXPECT_EQ(f.link.sent, QByteArray(200, ' ') + "%G1\n\n%");
}

TEST(SendStream, StartSignalWait)
{
    struct Case
    {
        const char* input;
        const char* op9;
        bool started;
        int errorNumber;
    };
    const Case cases[] = {
        {"%", "N", true, 0},         {"\x11", "N", true, 0},
        {"\x05", "N", true, 0},      {"X%", "N", true, 1003}, // other characters are ignored
        {"\x13%", "N", false, 1003},                          // DC3 before the start stops the send
        {"\x93%", "N", false, 1003},                          // ... also as 0x93
        {"\x18%", "N", false, 1003}, {"\x14%", "Y", true, 0}, // with op9 "Y" stop signals are
                                                              // ignored
    };
    for (const Case& c : cases) {
        SendFixture f("G1\nX");
        f.link.input = c.input;
        f.job.options.op9 = c.op9;
        f.job.options.op13 = "Y"; // no DC4 at the stop, so the number stays
        f.run();
        EXPECT_EQ(f.state.TransferSucceeded, c.started) << c.input;
        if (!c.started) {
            EXPECT_EQ(f.state.ErrorNumber, c.errorNumber) << c.input;
            EXPECT_TRUE(f.state.LogText.contains(
                QString::fromUtf8("  送信中止　ｴﾗｰ番号 %1\n").arg(c.errorNumber)));
        }
    }
}

TEST(SendStream, OperatorStopsWhileWaitingForTheStart)
{
    SendFixture f("G1\nX");
    f.link.input.clear();
    f.link.onIdle = [&f] { f.control.AbortRequested = true; };
    f.run();
    // With the line check on the control is told to stop, and that step's
    // number is what the log keeps.
    EXPECT_EQ(f.link.sent, QByteArray("\x14"));
    EXPECT_EQ(f.state.ErrorNumber, 1025);
    EXPECT_TRUE(f.logMessages().contains(QString::fromUtf8("  送信待機中に手動操作にて中止")));
    EXPECT_EQ(f.logMessages().last(), QString::fromUtf8("  送信中止　ｴﾗｰ番号 1025"));
    EXPECT_EQ(f.view.transferPanels[2], QString::fromUtf8("送信中止"));
    EXPECT_EQ(f.state.TransferSucceeded, false);
}

// A line nobody watches (the server): a start signal that came before the
// send began is not waited for again, and a wait for one gives up in time.
TEST(SendStream, AnUnattendedLinesWaitForTheStart)
{
    SendFixture early("G1\nX");
    early.link.input.clear();
    early.job.startSignalReceived = true;
    early.run();
    EXPECT_TRUE(early.state.TransferSucceeded);
    EXPECT_TRUE(
        early.logMessages().contains(QString::fromUtf8("  NC機より送信開始信号を受信済み")));

    SendFixture silent("G1\nX");
    silent.link.input.clear();
    silent.job.startWaitTimeoutMs = 50;
    silent.job.options.op13 = "Y";
    silent.link.onIdle = [] { QThread::msleep(5); };
    silent.run();
    EXPECT_FALSE(silent.state.TransferSucceeded);
    EXPECT_TRUE(silent.state.LogText.contains(QString::fromUtf8("開始信号が0秒間来ない為中止")))
        << qPrintable(silent.state.LogText);
    EXPECT_EQ(silent.link.sent, QByteArray()) << "nothing of the program went out";
}

TEST(SendStream, ConfirmationInsteadOfAStartSignal)
{
    SendFixture f("G1\nX");
    f.job.profile.send.Signal = 1;
    f.job.options.op13 = "Y";
    f.view.answers = {BoxButton::No};
    f.run();
    ASSERT_EQ(f.view.asked.size(), 1);
    EXPECT_TRUE(f.view.asked[0].startsWith(QString::fromUtf8("NC装置側の準備を行ってください｡")));
    EXPECT_EQ(f.state.ErrorNumber, 1004);
    EXPECT_TRUE(f.link.sent.isEmpty());
}

TEST(SendStream, StopInTheDataKeepsTheStepsErrorNumberAndNeverReportsSuccess)
{
    SendFixture f("O1\nG0 X1.\nM30\n%");
    f.job.options.op17 = "Y";
    // The control cancels (or the device fails) at the fifth data character.
    f.link.onSend = [](qsizetype index, char) { return index == 4; };
    f.run();
    EXPECT_EQ(f.link.sent, QByteArray("O1\nG"));
    EXPECT_EQ(f.state.ErrorNumber, 1014);
    EXPECT_EQ(f.logMessages().last(), QString::fromUtf8("  送信中止　ｴﾗｰ番号 1014"));
    EXPECT_FALSE(f.state.LogText.contains(QString::fromUtf8("送信完了")));
    EXPECT_EQ(f.state.TransferSucceeded, false);
    EXPECT_EQ(f.home.read("kelvra_S.log"), Cp932::encode(f.state.LogText));
}

// "中止" during the longest wait between characters ends the send there.
TEST(SendStream, AStopDuringTheWaitBetweenCharactersEndsTheSend)
{
    SendFixture f("G1\nX2\n");
    f.job.profile.send.InvTime = 99999;
    f.clock.onWait = [&f](int ms) {
        if (ms == 99999 && f.link.sent.endsWith("G1"))
            f.control.requestAbort();
    };
    f.run();
    EXPECT_EQ(f.link.sent, QByteArray("\nG1\x14")); // the start, G1, then DC4
    EXPECT_FALSE(f.state.TransferSucceeded);
}

// The control holding the line with DC3 is shown while it lasts; the
// operator's stop during the hold is told to the control with DC4, as any
// other stop of the operator is, while the control's own stop is not.
TEST(SendStream, AHoldIsShownAndTheOperatorsStopDuringItIsTold)
{
    const QString held = QString::fromUtf8("2:NC機が一時停止中");
    {
        SendFixture f("O1\nX1\nX2\n");
        f.link.onSend = [&f](qsizetype index, char) {
            if (index == 7 && f.link.holdObserver) { // "X2"
                f.link.holdObserver(true);
                f.link.holdObserver(false);
            }
            return false;
        };
        f.run();
        EXPECT_TRUE(f.state.TransferSucceeded);
        const qsizetype at = f.view.statusHistory.indexOf(held);
        EXPECT_EQ(f.view.statusHistory.mid(at, 2),
                  QStringList({held, QString::fromUtf8("2:＜＜ 送信中 ＞＞")}))
            << f.view.statusHistory.join(' ').toStdString();
    }
    struct Case
    {
        const char* what;
        bool byOperator;
        const char* sent;
        int errorNumber;
    };
    const Case cases[] = {
        {"the operator while the control holds the line", true, "\nO1\nX1\n\x14", 1025},
        {"the control while it holds the line", false, "\nO1\nX1\n", 1014},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SendFixture f("O1\nX1\nX2\n");
        f.link.onSend = [&f, &c](qsizetype index, char ch) {
            if (index != 7 || ch == '\x14')
                return false;
            if (f.link.holdObserver)
                f.link.holdObserver(true);
            if (c.byOperator)
                f.control.requestAbort();
            return true; // the character is given up
        };
        f.run();
        EXPECT_FALSE(f.state.TransferSucceeded);
        EXPECT_EQ(f.link.sent, QByteArray(c.sent));
        EXPECT_TRUE(f.view.statusHistory.contains(held));
        EXPECT_EQ(f.logMessages().last(),
                  QString::fromUtf8("  送信中止　ｴﾗｰ番号 %1").arg(c.errorNumber));
    }
}

TEST(SendStream, DeviceFailingWhileWaitingForTheStartEndsTheWait)
{
    SendFixture f("G1\nX");
    f.link.input.clear();
    f.link.onIdle = [&f] { f.link.deviceFailed = true; };
    f.run();
    EXPECT_EQ(f.state.ErrorNumber, 1020);
    EXPECT_TRUE(f.link.sent.isEmpty()) << "no DC4 to a failed device";
    EXPECT_EQ(f.state.TransferSucceeded, false);
}

TEST(SendStream, PortThatCannotBeOpened)
{
    SendFixture f("G1\nX");
    f.link.openSucceeds = false;
    f.run();
    EXPECT_EQ(f.state.ErrorNumber, 1020);
    EXPECT_TRUE(f.logMessages().contains(QString::fromUtf8("  通信設定不可で中止")));
    EXPECT_EQ(f.state.TransferSucceeded, false);
}

TEST(SendStream, OspProfileSendsTheFileNameFirst)
{
    SendFixture f("O1\nM30\n%");
    f.job.SetNo = 6;
    f.job.documentName = "/data/prog.nc";
    f.job.profile.send.StartChar = 1; // not used with the file-name header
    f.job.options.op17 = "Y";
    f.run();
    EXPECT_EQ(f.link.sent, QByteArray("$PROG.MIN\nO1\nM30\n\n%"));
    EXPECT_TRUE(f.logMessages().contains(QString::fromUtf8("  NC機にﾌｧｲﾙ名送信 ﾌｧｲﾙ名=PROG.MIN")));
    EXPECT_EQ(SendStream::OspFileName("/x/a.sub"), "A.SUB");
    EXPECT_EQ(SendStream::OspFileName("/x/noext"), "NOEXT.MIN");
}

TEST(SendStream, SelectiveSendSkipsExcludedProgramsButCountsThem)
{
    // The second of two programs with the same header is left out; an L
    // line begins a program of its own.
    SendFixture f("G90\nO1\nX1\nO2\nX2\nO2\nX3\nL4\nX4\n");
    f.job.options.op1 = "Y";
    f.job.options.op17 = "Y";
    f.job.excludedProgramStarts = {5};
    f.run();
    EXPECT_EQ(f.link.sent, QByteArray("G90\nO1\nX1\nO2\nX2\nL4\nX4\n\n%"));
    EXPECT_TRUE(f.view.statusHistory.contains(QString::fromUtf8("2:＜＜ ｽﾙｰ ＞＞")));
    EXPECT_EQ(f.control.SentBytes, f.control.TotalBytes + 1);
}

TEST(SendStream, ProgramLinesFillAnEmptyIndexWhileSending)
{
    SendFixture f("O10\nX1\n:20\nX2\n");
    f.job.buildIndexWhileSending = true;
    f.run();
    EXPECT_EQ(f.view.indexEntries, QStringList({"1:O10", "3::20"}));
    EXPECT_EQ(f.view.programLabel, QString::fromUtf8("送信中のﾌﾟﾛｸﾞﾗﾑ番号 => :20"));
}

TEST(SendStream, StepSendWaitsForTheStepKeyAfterEveryLine)
{
    SendFixture f("O1\nX1\n%\nM30\n");
    f.job.StepSendEnabled = true;
    f.job.options.op17 = "Y";
    int steps = 0;
    // Each wait for the key is answered by one press.
    f.link.onSend = [&](qsizetype, char c) {
        if (c == '\n')
            f.control.StepRequested = true, ++steps;
        return false;
    };
    f.run();
    EXPECT_TRUE(f.view.stepButton);
    EXPECT_EQ(f.link.sent, QByteArray("O1\nX1\nM30\n\n%"));
    EXPECT_EQ(f.state.TransferSucceeded, true);

    SendFixture stopped("O1\nX1\n");
    stopped.job.StepSendEnabled = true;
    stopped.job.options.op13 = "Y";
    stopped.job.options.op17 = "Y";
    stopped.link.onSend = [&](qsizetype, char c) {
        if (c == '\n')
            stopped.control.AbortRequested = true; // stop during the first step wait
        return false;
    };
    stopped.run();
    EXPECT_EQ(stopped.state.ErrorNumber, 1032);
    EXPECT_EQ(stopped.state.TransferSucceeded, false);
}

TEST(SendStream, RepeatSendRunsPassAfterPassUntilStopped)
{
    SendFixture f("G1\nX");
    f.job.RepeatSend = true;
    f.job.RepeatCount = 1;
    f.job.options.op17 = "Y";
    f.job.options.op13 = "Y";
    int passes = 0;
    f.link.onIdle = [&] {
        // Each pass waits for its start signal; the third wait is stopped.
        if (++passes < 3)
            f.link.input = "%";
        else
            f.control.AbortRequested = true;
    };
    f.link.input.clear();
    f.run();
    EXPECT_EQ(f.link.sent, QByteArray("G1\n\n%G1\n\n%"));
    EXPECT_EQ(f.view.transferPanels[6], QString::fromUtf8("送信:003"));
    EXPECT_EQ(f.state.LogText.count(QString::fromUtf8("  送信完了\n")), 2);
    EXPECT_EQ(f.state.LogText.count(QString::fromUtf8("ﾘﾋﾟｰﾄ送信準備完了")), 2);
    EXPECT_TRUE(f.sleeps().contains(3000));
    EXPECT_EQ(f.state.TransferSucceeded, false);
    // The log of all passes is written when the repeat is stopped.
    EXPECT_EQ(f.home.read("kelvra_S.log"), Cp932::encode(f.state.LogText));
}

TEST(SendStream, TapePunchGetsFeedAndItsEndSignal)
{
    SendFixture f("O1\nX\n");
    f.job.profile.send.Speed = 5;
    f.job.profile.send.Feed = 1;
    f.job.profile.send.EndChar = 3;
    f.job.options.op12 = "Y";
    f.job.options.op17 = "Y";
    f.run();
    const QByteArray feed(20, ' ');
    EXPECT_EQ(f.link.sent, feed + feed + "O1\nX\n%" + feed + "\x14");
    EXPECT_TRUE(f.logMessages().contains(QString::fromUtf8("  ﾌｨｰﾄﾞ出力")));
}

TEST(SendStream, RemainingAmountAndProgress)
{
    SendFixture f("O1\nG0 X1.\nM30\n");
    f.run();
    EXPECT_EQ(f.control.TotalBytes, 16);
    EXPECT_EQ(f.control.SentBytes, 17);
    EXPECT_TRUE(f.view.statusHistory.contains(QString::fromUtf8("1:残り 13ﾊﾞｲﾄ(約 0秒)")));
    EXPECT_EQ(f.view.highlighted.first(), 1);
}

TEST(SendStream, LogThatCannotBeWrittenIsReported)
{
    SendFixture f("G1\nX");
    f.home.write("kelvra_S.log", "");
    QFile::remove(f.home.file("kelvra_S.log"));
    QDir(f.home.path()).mkdir("kelvra_S.log"); // a folder where the log should go
    f.run();
    EXPECT_EQ(f.state.TransferSucceeded, true);
    EXPECT_TRUE(f.view.asked.contains(QString::fromUtf8("kelvra_S.log に書き込めません")));
}

TEST(SendStream, AStopOfTheLastSendDoesNotStopTheNext)
{
    SendFixture f("G1\nX");
    f.job.options.op17 = "Y";       // nothing is sent before the data
    f.state.LastCharAborted = true; // as the DC4 of an earlier stop may leave it
    f.run();
    EXPECT_EQ(f.state.TransferSucceeded, true);
    EXPECT_EQ(f.link.sent, QByteArray("G1\n\n%"));
}

// Lines end where the editor ends them: a CR on its own (or one stray CR in a
// CR LF text) starts a new line, never goes out inside a block.
TEST(SendStream, LinesSplitAtEveryLineEndTheEditorKnows)
{
    for (const char* text : {"O1\nG0 X1.\n%", "O1\rG0 X1.\r%", "O1\r\nG0 X1.\r%"}) {
        SendFixture f(QString::fromLatin1(text));
        f.job.profile.send.CRLF_Type = 1;
        f.job.profile.send.StartChar = 1;
        f.run();
        EXPECT_EQ(f.link.sent, QByteArray("\n%O1\r\nG0 X1.\r\n\r\n%"))
            << QByteArray(text).toHex().data();
        EXPECT_TRUE(f.state.TransferSucceeded);
    }
    SendJob job;
    job.setCp932Text("A\r\nB\rC\nD");
    EXPECT_EQ(job.lineCount(), 4);
    EXPECT_EQ(job.line(1), "B");
    EXPECT_EQ(job.line(3), "D");
}

// A control's CAN (or any stop) on one character of a group that goes out in
// one piece stops the send; the characters after it do not hide it.
TEST(SendStream, AStopInsideAGroupIsNotLost)
{
    struct Case
    {
        const char* name;
        int speed, feed, endChar;
        char stopAt;
        int errorNumber;
        const char* sent;
    };
    const Case cases[] = {
        {"line end", 1, 0, 0, '\r', 1016, "G1"},
        {"leader", 5, 1, 0, ' ', 1005, ""},
        {"end %%", 1, 0, 4, '%', 1024, "G1\r\n"},
    };
    for (const Case& c : cases) {
        SendFixture f("G1\nX");
        f.job.profile.send.CRLF_Type = 1;
        f.job.profile.send.Speed = c.speed;
        f.job.profile.send.Feed = c.feed;
        f.job.profile.send.EndChar = c.endChar;
        f.job.options.op17 = "Y";
        f.job.options.op13 = "Y"; // no DC4 at the stop, so the number stays
        bool cancelled = false;
        f.link.onSend = [&](qsizetype, char sent) {
            if (sent != c.stopAt || cancelled)
                return false;
            cancelled = true;
            return true;
        };
        f.run();
        EXPECT_FALSE(f.state.TransferSucceeded) << c.name;
        EXPECT_EQ(f.state.ErrorNumber, c.errorNumber) << c.name;
        EXPECT_EQ(f.link.sent, QByteArray(c.sent)) << c.name;
    }
}

// "中止" between two passes of a repeat send: one pass went out, the repeat
// stops and the log says so.
TEST(SendStream, AStopBetweenRepeatPassesEndsTheRepeat)
{
    for (int stopAt : {4000, 3000}) { // the port's closing wait, the wait before the next pass
        SendFixture f("G1\nX");
        f.job.RepeatSend = true;
        f.job.RepeatCount = 1;
        f.job.options.op17 = "Y";
        f.link.onIdle = [&f] { f.link.input = "%"; };
        f.clock.onWait = [&f, stopAt](int ms) {
            if (ms == stopAt)
                f.control.requestAbort();
        };
        f.run();
        EXPECT_EQ(f.link.sent, QByteArray("G1\n\n%")) << stopAt;
        EXPECT_FALSE(f.state.TransferSucceeded);
        EXPECT_EQ(f.state.LogText.count(QString::fromUtf8("  送信完了\n")), 1);
        EXPECT_EQ(f.logMessages().mid(f.logMessages().size() - 2),
                  QStringList({QString::fromUtf8("  送信待機中に手動操作にて中止"),
                               QString::fromUtf8("  送信中止　ｴﾗｰ番号 1033")}))
            << stopAt;
        EXPECT_EQ(f.view.transferPanels[2], QString::fromUtf8("送信中止"));
    }
}
