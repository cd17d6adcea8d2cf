/*
 * Tests DncStream, which sends a main program to the in-memory link with its M98, M198 and G65
 * calls and its GOTO jumps expanded. Each test builds a DncFixture, changes options or link
 * callbacks, calls run() once, and then checks what the link received, the transfer state, the
 * status history, the message boxes and the log. Table-driven cases cover the expanded data,
 * programs refused before any byte goes out, the nesting limit, endless jumps, the start dialog's
 * answer, stops partway through a run, and repeat runs. The log file kelvra_D.log is compared byte
 * for byte with the CP932 encoding of LogText.
 */
#include "common/transfer_state.h"
#include "dnc/dnc_stream.h"
#include "platform/cp932.h"
#include "support/qt_print.h"
#include "support/stream_fixture.h"

#include <gtest/gtest.h>

namespace {

// Converts a UTF-8 literal so the half-width katakana and kanji status and log texts can be
// compared exactly as they are written here.
QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// A DNC run of a small text through the in-memory line. The control's start
// signal is "%"; start characters are none, the end is a line end and "%";
// the operator picks the program on `startLine` in the start dialog.
struct DncFixture : StreamFixture
{
    // startLine is the 1-based text line of the program the dialog answer picks, so 4 picks O1000
    // in "O2000\nX2\nM99\nO1000...".
    DncFixture(const char* text, int startLine)
    {
        job.setText(QString::fromUtf8(text));
        // The document is named inside the temporary home, so the log file lands next to it and
        // can be read back with home.read.
        job.documentName = home.file("MAIN.NC");
        job.profile.send.Port = "COM1";
        job.profile.send.DNC_Send = 1;
        job.options.op17 = "Y";
        // The start signal is queued in the link's input before the run, so the stream finds it at
        // once instead of waiting idle.
        link.input = "%";
        // The dialog answer is fixed in advance; view.dncAsked counts how often the stream asked
        // for it.
        view.dncAnswer.started = true;
        view.dncAnswer.startLine = startLine;
    }
    void run()
    {
        DncStream stream(link, state, view, job);
        // Each call builds a new stream over the fixture's link, state, view and job, so all
        // results stay in the fixture for the checks.
        stream.run();
    }
    // What the control got between the start and the end characters.
    QByteArray data() const { return link.sent.endsWith("\n%") ? link.sent.chopped(2) : link.sent; }
    // Collects the level part of each DNC status message, keeping the first-seen order; "1:<<
    // DNC運転ﾓｰﾄﾞ >> ﾚﾍﾞﾙ1[L=2]" yields "ﾚﾍﾞﾙ1[L=2]". Repeats are dropped because the same level is
    // shown again for every block.
    QStringList levelPanels() const
    {
        QStringList shown;
        for (const QString& s : view.statusHistory)
            if (s.startsWith(U("1:<< DNC運転ﾓｰﾄﾞ >> ﾚﾍﾞﾙ")))
                shown.append(s.mid(U("1:<< DNC運転ﾓｰﾄﾞ >> ").size()));
        shown.removeDuplicates();
        return shown;
    }

    // Filled by the constructor; tests change its options, such as op15 or op13, before calling
    // run().
    DncJob job;
};

} // namespace

TEST(DncStream, StreamsTheMainProgramWithItsCallsExpanded)
{
    // op15 is the only option that varies between these cases; it decides whether an M30 in a
    // called program ends the run ("N") or returns to the caller ("Y").
    struct Case
    {
        const char* what;
        const char* text;
        int startLine;
        const char* op15;
        const char* expected;
    };
    // For example, "O1\nN10 G90 M98 P1234\n..." sends "G90" alone: the N word is dropped, the call
    // itself is not sent, the body of O1234 follows, and its M99 is never sent.
    const Case cases[] = {
        {"L repeats the body", "O1000\nG90\nM98 P2000 L2\nM30\nO2000\nG01 X1.\nM99\n", 1, "N",
         "O1000\nG90\nG01 X1.\nG01 X1.\nM30\n"},
        {"without L once", "O1000\nM98 P2000\nM30\nO2000\nG01 X1.\nM99\n", 1, "N",
         "O1000\nG01 X1.\nM30\n"},
        {"L0 once", "O1000\nM98 P2000 L0\nM30\nO2000\nG01 X1.\nM99\n", 1, "N",
         "O1000\nG01 X1.\nM30\n"},
        {"nested M198 and M98", "O1\nM198 P2\nX9\nM30\nO2\nX2\nM98 P3\nX22\nM99\nO3\nX3\nM99\n", 1,
         "N", "O1\nX2\nX3\nX22\nX9\nM30\n"},
        {"G65 without arguments", "O1\nG65 P9010\nM30\nO9010\n#1=2\nM99\n", 1, "N",
         "O1\n#1=2\nM30\n"},
        {"the call line's other words go first, on their own",
         "O1\nN10 G90 M98 P1234\nM30\nO1234\nG00 X0\nM99\n", 1, "N", "O1\nG90\nG00 X0\nM30\n"},
        {"... also before a call that follows at once",
         "O1\nG91 M98 P5 L2\nM30\nO5\nM98 P6\nM99\nO6\nX1\nM99\n", 1, "N",
         "O1\nG91\nX1\nX1\nM30\n"},
        {"GOTO within the program", "O1\nX1\nGOTO 30\nX2\nN30 X3\nM30\n", 1, "N",
         "O1\nX1\nN30 X3\nM30\n"},
        {"M99 in the main program ends the data", "O1\nX1\nM99\nX2\n", 1, "N", "O1\nX1\n"},
        {"a target on the first line", "O2000\nX2\nM99\nO1000\nM98 P2000\nM30\n", 4, "N",
         "O1000\nX2\nM30\n"},
        {"comments are text",
         "O1\n(SUB ENDS WITH M99)\nG00 (NOTE) M98 P7\nG01 X5. (M30 LATER)\nM30 (END)\nX9\n"
         "O7\nX7 (M02)\nM99\n",
         1, "N", "O1\n(SUB ENDS WITH M99)\nG00\nX7 (M02)\nG01 X5. (M30 LATER)\nM30 (END)\n"},
        {"M300 and M20 are not ends, M2 is", "O1\nM300\nM20\nM2\nX1\n", 1, "N",
         "O1\nM300\nM20\nM2\n"},
        {"M02 ends the run, a skipped block before it is sent", "O1\n/X1\nM02\nX2\n", 1, "N",
         "O1\n/X1\nM02\n"},
        {"M30 in a called program also after a skipped block",
         "O1\nM98 P2\nX9\nM30\nO2\n/X2\nM30\nM99\n", 1, "N", "O1\n/X2\nM30\n"},
        {"op15 N: an M30 in a called program is sent and ends the run",
         "O1\nM98 P2\nX9\nM30\nO2\nX2\nM30\n", 1, "N", "O1\nX2\nM30\n"},
        {"op15 Y: it returns to the caller, L honoured", "O1\nM98 P2 L2\nX9\nM30\nO2\nX2\nM30\n", 1,
         "Y", "O1\nX2\nX2\nX9\nM30\n"},
        {"a % in a called program ends the run unsent", "O1\nM98 P2\nX9\nM30\nO2\nX2\n%\n", 1, "N",
         "O1\nX2\n"},
        {"past the end of the text the data are finished", "O1\nX1\nX2", 1, "N", "O1\nX1\nX2\n"},
    };
    // Each case gets a new fixture so that no link, view or log state carries over from the
    // previous one.
    for (const Case& c : cases) {
        DncFixture f(c.text, c.startLine);
        f.job.options.op15 = c.op15;
        f.run();
        EXPECT_EQ(f.data(), QByteArray(c.expected)) << c.what;
        EXPECT_TRUE(f.state.TransferSucceeded) << c.what;
        // A successful run shows no message box at all.
        EXPECT_TRUE(f.view.boxes.isEmpty()) << c.what;
    }
}

TEST(DncStream, ACompleteRunShowsItsLevelsAndIsLogged)
{
    // The main program calls O2000 twice, so the expected data holds "G01 X1." twice and ends with
    // the "\n%" end characters.
    DncFixture f("O1000\nG90\nM98 P2000 L2\nM30\nO2000\nG01 X1.\nM99\n", 1);
    f.job.logOpening = {U("  DNC送信開始\n")};
    f.run();
    EXPECT_EQ(f.link.sent, QByteArray("O1000\nG90\nG01 X1.\nG01 X1.\nM30\n\n%"));
    EXPECT_EQ(f.view.dncAsked, 1);
    // The L counter shown counts down with each pass of the body: 2 on the first pass, 1 on the
    // second.
    EXPECT_EQ(f.levelPanels(), QStringList({U("ﾚﾍﾞﾙ0"), U("ﾚﾍﾞﾙ1[L=2]"), U("ﾚﾍﾞﾙ1[L=1]")}));
    EXPECT_EQ(f.view.transferPanels[2], U("送信完了"));
    EXPECT_EQ(f.view.transferPanels[1], QString());
    EXPECT_TRUE(f.view.transferPanels[0].startsWith(U("経過時間 00:00:0")));
    EXPECT_EQ(f.view.programLabel, U("送信中のﾌﾟﾛｸﾞﾗﾑ番号 => O1000"));
    // The chosen line, the main program's lines, the body twice, the line
    // after the call.
    EXPECT_EQ(f.view.highlighted, QList<int>({1, 1, 2, 3, 6, 7, 6, 7, 4}));
    EXPECT_EQ(f.view.documentMarkedSent, 0) << "a DNC run leaves the modified mark alone";
    EXPECT_TRUE(f.clock.waits().contains(4000));
    const QStringList log = f.logMessages();
    ASSERT_GE(log.size(), 2);
    // Only the last two log messages are fixed: the elapsed time and the completion. Earlier
    // entries, such as logOpening, may vary in number.
    EXPECT_EQ(log.mid(log.size() - 2), QStringList({U("  経過時間 00:00:00"), U("  DNC送信完了")}));
    EXPECT_EQ(f.home.read("kelvra_D.log"), Cp932::encode(f.state.LogText));
    EXPECT_TRUE(f.state.LogText.endsWith(U("  DNC送信完了\n")));
}

TEST(DncStream, WhatCannotRunIsRefusedBeforeTheFirstByte)
{
    struct Case
    {
        const char* what;
        const char* text;
        const char* listed; // what the box lists
    };
    const Case cases[] = {
        {"a missing program", "O1\nX1\nM98 P77\nM30\n", "00003:M98P77 ﾌﾟﾛｸﾞﾗﾑが見当たりません"},
        {"a missing N line", "O1\nGOTO 5\nM30\nO2\nN5 X1\n", "00002:GOTO5 飛び先が見当たりません"},
        {"a macro variable", "O1\nM98 P2\nM30\nO2\nGOTO #5\nM99\n",
         "00005:GOTO ﾏｸﾛ変数は検索出来ません"},
        {"a conditional jump", "O1\nIF [#1 EQ 0] GOTO 20\nN20 M30\n",
         "00002:GOTO20 条件付きのGOTOは実行出来ません"},
        {"macro arguments", "O1\nG65 P9010 A1. B2.\nM30\nO9010\nM99\n",
         "00002:G65P9010 G65の引数はDNC運転では送れません"},
        {"a call with M99", "O1\nM98 P100 M99\nM30\nO100\nM99\n",
         "00002:M98P100 M99 P... は検索出来ません"},
        {"a recursion", "O1\nM98 P2\nM30\nO2\nM98 P2\nM99\n",
         "00005:M98P2 ﾌﾟﾛｸﾞﾗﾑが自分自身を呼出しています"},
        // Without M99 the caller's retract and M30 would never go out, or
        // the next program would be sent as if it were the called one's.
        {"a called program that runs to the end of the text", "O1\nM98 P2\nG28 Z0\nM30\nO2\nX2\n",
         "00002:M98P2 呼出先がM99で終わっていません"},
        {"a called program that runs into the next one",
         "O1\nM98 P2\nG28 Z0\nM30\nO2\nX2\nO3\nX3\nM99\n",
         "00002:M98P2 呼出先がM99で終わっていません"},
        {"a call with block skip", "O1\n/M98 P2\nM30\nO2\nX2\nM99\n",
         "00002:M98P2 ﾌﾞﾛｯｸｽｷｯﾌﾟ(/)の有る行は実行出来ません"},
        {"a jump with block skip", "O1\n/GOTO 5\nX1\nN5 M30\n",
         "00002:GOTO5 ﾌﾞﾛｯｸｽｷｯﾌﾟ(/)の有る行は実行出来ません"},
        // Skipped at the control, an end sent as the end would lose every
        // block after it.
        {"/M30 in the main program", "O1\nX1\n/M30\nX2\nM30\n",
         "00003:M30 ﾌﾞﾛｯｸｽｷｯﾌﾟ(/)の有る行は実行出来ません"},
        {"/M02 in the main program", "O1\nX1\nN20 /M02\nX2\nM02\n",
         "00003:M02 ﾌﾞﾛｯｸｽｷｯﾌﾟ(/)の有る行は実行出来ません"},
        {"/M30 in a called program", "O1\nM98 P2\nX9\nM30\nO2\nX2\n/M30\nX3\nM99\n",
         "00007:M30 ﾌﾞﾛｯｸｽｷｯﾌﾟ(/)の有る行は実行出来ません"},
        {"/M02 in a called program", "O1\nM98 P2\nX9\nM30\nO2\nX2\n/M02\nX3\nM99\n",
         "00007:M02 ﾌﾞﾛｯｸｽｷｯﾌﾟ(/)の有る行は実行出来ません"},
        {"M99 P n", "O1\nM98 P2\nM30\nO2\nX2\nM99 P30\n", "00006:M99P30 M99 P... は検索出来ません"},
        {"a program number given twice", "O1\nM98 P2\nM30\nO2\nX2\nM99\nO2\nX3\nM99\n",
         "00002:M98P2 ﾌﾟﾛｸﾞﾗﾑ番号が重複しています(00004,00007行)"},
    };
    for (const Case& c : cases) {
        DncFixture f(c.text, 1);
        f.job.options.op13 = "Y";
        f.run();
        SCOPED_TRACE(c.what);
        EXPECT_EQ(f.link.sent, QByteArray());
        EXPECT_FALSE(f.state.TransferSucceeded);
        EXPECT_EQ(f.state.ErrorNumber, 3026);
        ASSERT_EQ(f.view.boxes.size(), 1);
        EXPECT_TRUE(f.view.boxes[0].text.startsWith(U("DNC送信を開始できません｡")));
        EXPECT_TRUE(f.view.boxes[0].text.contains(U(c.listed)))
            << f.view.boxes[0].text.toStdString();
        EXPECT_TRUE(f.state.LogText.contains(U("  呼出先を確認できない為DNC送信を開始しません\n")));
        EXPECT_TRUE(f.state.LogText.endsWith(U("  送信中止　ｴﾗｰ番号 3026\n")));
        EXPECT_EQ(f.view.transferPanels[2], U("送信中止"));
    }
}

// chain(2) yields "O1\nM98 P2\nM30\nO2\nX2\nM98 P3\nM99\nO3\nX3\nM99\n": each program after the
// first sends its own X word and then calls the next, and only the last program makes no call.
TEST(DncStream, NineNestedCallsRunATenthIsRefused)
{
    auto chain = [](int calls) {
        QByteArray text = "O1\n";
        for (int p = 1; p <= calls + 1; ++p) {
            if (p > 1)
                text += "O" + QByteArray::number(p) + "\nX" + QByteArray::number(p) + "\n";
            if (p <= calls)
                text += "M98 P" + QByteArray::number(p + 1) + "\n";
            text += p == 1 ? "M30\n" : "M99\n";
        }
        return text;
    };
    DncFixture nine(chain(9).constData(), 1);
    nine.run();
    EXPECT_TRUE(nine.state.TransferSucceeded);
    // All nine levels send their X word in call order, and the main program's M30 comes last.
    EXPECT_EQ(nine.data(), QByteArray("O1\nX2\nX3\nX4\nX5\nX6\nX7\nX8\nX9\nX10\nM30\n"));
    EXPECT_TRUE(nine.levelPanels().contains(U("ﾚﾍﾞﾙ9")));

    DncFixture ten(chain(10).constData(), 1);
    ten.job.options.op13 = "Y";
    ten.run();
    EXPECT_FALSE(ten.state.TransferSucceeded);
    EXPECT_EQ(ten.link.sent, QByteArray());
    ASSERT_EQ(ten.view.boxes.size(), 1);
    EXPECT_TRUE(ten.view.boxes[0].text.contains(U("00038:M98P11 呼出のﾈｽﾄが10ﾚﾍﾞﾙを超えます")))
        << ten.view.boxes[0].text.toStdString();
}

TEST(DncStream, AJumpThatSendsNothingForEverIsStopped)
{
    // GOTO 10 jumps back to its own line, so after X1 the stream would loop forever without
    // sending anything; it stops with 3027, keeping what it had already sent.
    DncFixture f("O1\nX1\nN10 GOTO 10\nM30\n", 1);
    f.job.options.op13 = "Y";
    f.run();
    EXPECT_EQ(f.data(), QByteArray("O1\nX1\n"));
    EXPECT_FALSE(f.state.TransferSucceeded);
    EXPECT_TRUE(f.state.LogText.contains(U("  ﾃﾞｰﾀを送らずに呼出･飛越しを繰返す為中止\n")));
    EXPECT_TRUE(f.state.LogText.endsWith(U("  送信中止　ｴﾗｰ番号 3027\n")));
}

TEST(DncStream, TheStartDialogDecidesWhetherTheRunStarts)
{
    struct Case
    {
        bool started;
        int startLine;
        int errorNumber;
    };
    // An unstarted dialog gives 3002; a started one with startLine 0 gives 3001. In both cases
    // nothing reaches the link.
    for (const Case& c : {Case{false, 0, 3002}, Case{true, 0, 3001}}) {
        DncFixture f("O1\nX1\nM30\n", c.startLine);
        f.view.dncAnswer.started = c.started;
        f.job.options.op13 = "Y";
        f.run();
        EXPECT_EQ(f.link.sent, QByteArray());
        EXPECT_EQ(f.state.ErrorNumber, c.errorNumber);
        EXPECT_FALSE(f.state.TransferSucceeded);
        EXPECT_EQ(f.view.transferPanels[2], U("送信中止"));
    }
    // Files added in the dialog: the run works on the extended text, and the
    // check's findings are in its log.
    DncFixture f("O1\nM98 P2\nM30\n", 1);
    // The text from the dialog replaces the job's text, which is why the call to O2, missing from
    // MAIN.NC, still runs.
    f.view.dncAnswer.text = QByteArray("O1\nM98 P2\nM30\nO2\nX2\nM99");
    f.view.dncAnswer.checkLog = {U("  ﾌﾟﾛｸﾞﾗﾑが見当たりません\n")};
    f.run();
    EXPECT_TRUE(f.state.TransferSucceeded);
    EXPECT_EQ(f.data(), QByteArray("O1\nX2\nM30\n"));
    EXPECT_TRUE(f.state.LogText.contains(U("  ﾌﾟﾛｸﾞﾗﾑが見当たりません\n")));
}

TEST(DncStream, AStopMidRunEndsWithTheStepsErrorNumber)
{
    struct Case
    {
        const char* what;
        // This is an index into the bytes sent; onSend returning true makes the link refuse that
        // byte.
        qsizetype stopAt; // index of the character the control refuses
        int errorNumber;
    };
    // "O1\n" then the remainder "G90\n", then "X2\n".
    const Case cases[] = {
        {"a line character", 1, 3028},
        {"the remainder of a call line", 4, 3029},
        {"the line end", 2, 3030},
    };
    for (const Case& c : cases) {
        DncFixture f("O1\nG90 M98 P2\nM30\nO2\nX2\nM99\n", 1);
        f.link.onSend = [&c](qsizetype index, char) { return index == c.stopAt; };
        f.run();
        EXPECT_FALSE(f.state.TransferSucceeded) << c.what;
        // What was sent is exactly the bytes before the refused one; stopAt 4 leaves "O1\nG".
        EXPECT_EQ(f.link.sent, QByteArray("O1\nG90\n").left(c.stopAt)) << c.what;
        EXPECT_TRUE(f.state.LogText.endsWith(U("  送信中止　ｴﾗｰ番号 %1\n").arg(c.errorNumber)))
            << c.what << f.state.LogText.toStdString();
        EXPECT_EQ(f.home.read("kelvra_D.log"), Cp932::encode(f.state.LogText)) << c.what;
    }
    // "中止": the control is told with DC4.
    DncFixture f("O1\nX1\nX2\nM30\n", 1);
    // The abort is requested while index 4, the "1" of X1, goes out. That byte is still sent, and
    // DC4 (0x14) follows in place of the line end, with error 3025.
    f.link.onSend = [&f](qsizetype index, char) {
        if (index == 4)
            f.control.requestAbort();
        return false;
    };
    f.run();
    EXPECT_EQ(f.link.sent, QByteArray("O1\nX1\x14"));
    EXPECT_TRUE(f.state.LogText.endsWith(U("  送信中止　ｴﾗｰ番号 3025\n")));
}

// The control holding the line with DC3 is shown while it lasts; a stop
// says at which line it came and from whom, and the operator's stop is told
// to the control with DC4 even while the control holds the line.
TEST(DncStream, AHoldIsShownAndAStopSaysWhereAndWho)
{
    const QString held = U("2:NC機が一時停止中");
    {
        DncFixture f("O1\nX1\nM98 P2\nM30\nO2\nX2\nM99\n", 1);
        f.link.onSend = [&f](qsizetype index, char) {
            // Index 6 is the "X" of X2, the first byte sent from O2 at level 1. The hold is set
            // and released within that one send.
            if (index == 6) { // "X2", level 1
                f.link.holdObserver(true);
                f.link.holdObserver(false);
            }
            return false;
        };
        f.run();
        EXPECT_TRUE(f.state.TransferSucceeded);
        const qsizetype at = f.view.statusHistory.indexOf(held);
        ASSERT_GE(at, 0) << f.view.statusHistory.join(' ').toStdString();
        // After the hold ends, the sending message and then the level message are shown again, in
        // that order.
        EXPECT_EQ(f.view.statusHistory.mid(at, 3),
                  QStringList({held, U("2:＜＜ 送信中 ＞＞"), U("1:<< DNC運転ﾓｰﾄﾞ >> ﾚﾍﾞﾙ1")}))
            << "the level comes back, and with it the tray tip";
    }
    struct Case
    {
        const char* what;
        bool byOperator;
        bool hold;
        const char* sent;
        const char* logged;
        int errorNumber;
    };
    // In each case the stop falls on "X2", the third text line. Only the operator's stop adds DC4;
    // a refusal by the control alone gives 3028 without it.
    const Case cases[] = {
        {"the operator while the control holds the line", true, true, "O1\nX1\n\x14",
         "  3行目の送信中、NC機の一時停止(DC3)中に手動操作にて中止", 3025},
        {"the operator", true, false, "O1\nX1\n\x14", "  3行目の送信中に手動操作にて中止", 3025},
        {"the control", false, false, "O1\nX1\n", "  3行目の送信中にNC機より中止", 3028},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DncFixture f("O1\nX1\nX2\nM30\n", 1);
        f.link.onSend = [&f, &c](qsizetype index, char ch) {
            // The DC4 is itself sent at index 6 after the refusal; it is let through so that the
            // stop can reach the control.
            if (index != 6 || ch == '\x14') // "X2"
                return false;
            if (c.hold)
                f.link.holdObserver(true);
            if (c.byOperator)
                f.control.requestAbort();
            return true; // the link gives up the character
        };
        f.run();
        EXPECT_FALSE(f.state.TransferSucceeded);
        EXPECT_EQ(f.link.sent, QByteArray(c.sent));
        EXPECT_EQ(f.view.statusHistory.contains(held), c.hold);
        const QStringList log = f.logMessages();
        ASSERT_GE(log.size(), 2);
        EXPECT_EQ(log.mid(log.size() - 2),
                  QStringList({U(c.logged), U("  送信中止　ｴﾗｰ番号 %1").arg(c.errorNumber)}));
    }
}

TEST(DncStream, ARepeatRunStartsAgainWithoutTheDialog)
{
    DncFixture f("O9\nX9\nM99\nO1\nM98 P9\nM30\n", 4);
    f.job.RepeatSend = true;
    f.job.RepeatCount = 1;
    f.job.options.op13 = "Y";
    int passes = 0;
    // The link's input is empty, so each pass goes idle waiting for its start signal. The first
    // two idle calls supply "%", and the third requests an abort, which is why the run ends
    // unsuccessfully after two full passes.
    f.link.onIdle = [&] {
        // Each pass waits for its start signal; the third wait is stopped.
        if (++passes < 3)
            f.link.input = "%";
        else
            f.control.requestAbort();
    };
    f.link.input.clear();
    f.run();
    // Each completed pass sends the expanded program followed by "\n%". The dialog is asked only
    // once, so the second pass reuses the first pass's answer.
    EXPECT_EQ(f.link.sent, QByteArray("O1\nX9\nM30\n\n%O1\nX9\nM30\n\n%"));
    EXPECT_EQ(f.view.dncAsked, 1);
    EXPECT_EQ(f.view.transferPanels[6], U("送信:003"));
    EXPECT_EQ(f.state.LogText.count(U("  DNC送信完了\n")), 2);
    EXPECT_EQ(f.state.LogText.count(U("  ﾘﾋﾟｰﾄDNC送信準備完了\n")), 2);
    EXPECT_TRUE(f.clock.waits().contains(3000));
    EXPECT_FALSE(f.state.TransferSucceeded);
    EXPECT_EQ(f.home.read("kelvra_D.log"), Cp932::encode(f.state.LogText));
}
