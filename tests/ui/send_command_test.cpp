/*
 * Drives the main window through the send command from end to end. Each test builds a temporary
 * settings folder and starts the window helper with command-line arguments and an optional
 * profile. The send is triggered by an argument or a toolbar button, and the test then waits on
 * the window's visibility or a transfer panel. Results are read back from what the helper's link
 * captured, the send log decoded from CP932, the settings file written at exit, and the helper's
 * desktop record of mails, power-offs and screen-saver states. Tests that need a control that
 * never answers swap the link factory for an in-memory link before clicking send.
 */
#include "platform/cp932.h"
#include "support/temp_home.h"
#include "support/transfer_window.h"
#include "transfer/send_stream.h"
#include "ui/main_form.h"
#include "ui/status_panel_bar.h"

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

TEST(SendCommand, CommandLineSendClosesTheProgramAfterSuccess)
{
    TempHome home;
    // The file has CRLF line ends and ends in a % line. The expected bytes below show what goes
    // out: a leading LF, each CRLF cut to LF, an extra LF before the %, and nothing after the %.
    home.write("O1234.NC", "O1234\r\nG0 X1.\r\nM30\r\n%\r\n");
    // No button is clicked: S= and END alone start the send and ask for the close after it
    // succeeds.
    Window w(home, {"N=1", "S=" + home.file("O1234.NC"), "END"});
    // The window hiding is the sign that the program ended after the send; 15 s covers both the
    // transfer and the close.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.form->isVisible(); }, 15000));
    ASSERT_EQ(w.sent.size(), 1);
    EXPECT_EQ(w.sent[0], QByteArray("\nO1234\nG0 X1.\nM30\n\n%"));
    const QString log = Cp932::decode(home.read("kelvra_S.log"));
    EXPECT_TRUE(log.contains(QString::fromUtf8("  送信\n")));
    EXPECT_TRUE(log.contains(QString::fromUtf8("  送信ﾌｧｲﾙ名は") + home.file("O1234.NC") + "\n"));
    EXPECT_TRUE(log.contains(QString::fromUtf8("  送信完了\n")));
    // A non-empty settings file shows the exit path that saves settings ran.
    EXPECT_FALSE(home.read("kelvra.INI").isEmpty()) << "closed the normal way";
    // This home writes no Power_Off=Y, so even an unattended end must not power off.
    EXPECT_EQ(w.desktop.powerOffs, 0) << "Power_Off is N";
}

TEST(SendCommand, StoppedSendLeavesTheProgramOpenAndUnlocksAfterTheCompletion)
{
    TempHome home;
    home.write("O1.NC", "O1\r\nG0 X1.\r\nM30\r\n");
    Window w(home, {"S=" + home.file("O1.NC"), "END"});
    w.clock.realWaits = {2000}; // the completion comes 2 s after the end
    w.stopAt = 4;               // the control cancels at "G", after the line feed and "O1" LF
    // Panel 2 shows the stopped state before the 2 s completion wait has passed. That is why, just
    // after it, the abort button is still enabled and the send button still locked.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.transferPanel(2) == QString::fromUtf8("送信中止"); },
                                10000));
    EXPECT_TRUE(w.button("SpeedButton13")->isEnabled()) << "locked until the completion";
    EXPECT_FALSE(w.button("SpeedButton10")->isEnabled());
    // Only after the completion does the send button come back. The window stays open although END
    // was given, because the send did not succeed.
    ASSERT_TRUE(w.waitForCompletion());
    EXPECT_TRUE(w.form->isVisible());
    EXPECT_TRUE(w.button("SpeedButton10")->isEnabled());
    EXPECT_TRUE(Cp932::decode(home.read("kelvra_S.log"))
                    .contains(QString::fromUtf8("  送信中止　ｴﾗｰ番号 1014\n")));
}

TEST(SendCommand, RepeatAndSendButtonsSetThePassPanel)
{
    TempHome home;
    // No file argument, so the editor starts empty.
    Window w(home);
    w.boxes.setDefaultAnswer(BoxButton::Ok);
    // With an empty editor the open dialog comes first; cancelled, nothing is sent.
    w.button("SpeedButton15")->click();
    // SpeedButton15 sets panel 6 to pass 001 even though the cancelled open dialog leaves nothing
    // to send. The box and the zero line count confirm that nothing went out.
    EXPECT_EQ(w.transferPanel(6), QString::fromUtf8("送信:001"));
    EXPECT_TRUE(w.boxes.shownTexts().contains(QString::fromUtf8("送信ﾃﾞｰﾀが有りません｡")));
    EXPECT_EQ(w.lines, 0);
    w.button("SpeedButton10")->click();
    // SpeedButton10 blanks the pass panel again.
    EXPECT_EQ(w.transferPanel(6), QString());
}

TEST(SendCommand, ShiftHeldClosesAfterSuccessAndPowersOffWhenAsked)
{
    TempHome home;
    home.write("kelvra.INI", "[Options]\r\nPower_Off=Y\r\n");
    home.write("O1.NC", "O1\r\nM30\r\n");
    Window w(home, {home.file("O1.NC")});
    // Shift held at the click acts like END: the program closes after a successful send.
    w.desktop.shift = true;
    w.button("SpeedButton10")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.form->isVisible(); }, 15000));
    // Power_Off=Y in the options turns that close into exactly one power-off.
    EXPECT_EQ(w.desktop.powerOffs, 1);
}

TEST(SendCommand, CompletionMailsTheResultWhenTheProfileAsks)
{
    TempHome home;
    home.write("O1.NC", "O1\r\nM30\r\n");
    // The third argument is the profile text; these keys switch the completion mail on and give
    // its address and subject.
    Window w(home, {home.file("O1.NC")},
             "[Setting_S]\r\nMail_Flg=Y\r\nMail_Address=op@example.com\r\nMail_Subject=NC\r\n");
    w.button("SpeedButton10")->click();
    ASSERT_TRUE(w.waitForCompletion());
    ASSERT_EQ(w.desktop.mails.size(), 1);
    EXPECT_EQ(w.desktop.mails[0].address, "op@example.com");
    EXPECT_EQ(w.desktop.mails[0].subject, "NC");
    EXPECT_TRUE(w.desktop.mails[0].body.startsWith(QString::fromUtf8("開始 ")));
    EXPECT_TRUE(w.desktop.mails[0].body.endsWith(QString::fromUtf8("\n送信無事完了しました｡")));
    // The screen saver is switched off first and back on last around the send.
    EXPECT_EQ(w.desktop.screenSaverStates.first(), false);
    EXPECT_EQ(w.desktop.screenSaverStates.last(), true);
}

// An unattended send (END on the command line, or Shift held) closes the
// program before the completion would run: its mail goes first, and the end
// (and the power-off) waits for the mail command.
TEST(SendCommand, AnUnattendedSendMailsBeforeTheProgramEnds)
{
    for (const bool shift : {false, true}) {
        SCOPED_TRACE(shift ? "Shift" : "END");
        TempHome home;
        home.write("kelvra.INI", "[Options]\r\nPower_Off=Y\r\n");
        home.write("O1.NC", "O1\r\nM30\r\n");
        // With END the command line starts the send itself; with Shift the file is only opened,
        // and the button below starts the send.
        const QStringList args =
            shift ? QStringList{home.file("O1.NC")} : QStringList{"S=" + home.file("O1.NC"), "END"};
        Window w(home, args,
                 "[Setting_S]\r\nMail_Flg=Y\r\nMail_Address=op@example.com\r\nMail_Subject=NC\r\n");
        w.desktop.shift = shift;
        if (shift)
            w.button("SpeedButton10")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w.form->isVisible(); }, 15000));
        ASSERT_EQ(w.desktop.mails.size(), 1);
        EXPECT_EQ(w.desktop.mails[0].address, "op@example.com");
        EXPECT_TRUE(w.desktop.mails[0].body.endsWith(QString::fromUtf8("\n送信無事完了しました｡")));
        // The recorded order proves the mail was issued and then awaited before the power-off.
        EXPECT_EQ(w.desktop.order, QStringList({"mail", "wait for mails", "power off"}));
    }
}

TEST(SendCommand, AbortButtonStopsTheWaitForTheStartSignal)
{
    TempHome home;
    home.write("O1.NC", "O1\r\nM30\r\n");
    Window w(home, {home.file("O1.NC")});
    // The in-memory link never answers, so the send stays in its wait for the control's start
    // signal, shown as 送信待機中 in panel 2.
    w.form->setLinkFactory(
        [&](TransferState&, TransferView&, const ActiveProfile&, const Options&) {
            return w.keep(std::make_unique<MemoryLink>()); // a silent control
        });
    w.button("SpeedButton10")->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.transferPanel(2) == QString::fromUtf8("送信待機中"); }, 5000));
    w.button("SpeedButton13")->click();
    ASSERT_TRUE(w.waitForCompletion());
    EXPECT_TRUE(Cp932::decode(home.read("kelvra_S.log"))
                    .contains(QString::fromUtf8("  送信待機中に手動操作にて中止\n")));
    // The first captured write is the stop byte sent to the control once SpeedButton13 aborts the
    // wait.
    EXPECT_EQ(w.sent[0], QByteArray("\x14")) << "the control is told to stop";
}

// The close stops the send first, and the stopped send is mailed like one
// stopped by "中止".
TEST(SendCommand, ClosingTheWindowDuringASendStopsItFirst)
{
    TempHome home;
    home.write("O1.NC", "O1\r\nM30\r\n");
    Window w(home, {home.file("O1.NC")},
             "[Setting_S]\r\nMail_Flg=Y\r\nMail_Address=op@example.com\r\nMail_Subject=NC\r\n");
    w.form->setLinkFactory(
        [&](TransferState&, TransferView&, const ActiveProfile&, const Options&) {
            return w.keep(std::make_unique<MemoryLink>()); // a control that never starts
        });
    w.button("SpeedButton10")->click();
    // The wait is for the transfer to be running, not for any panel text, so the close lands while
    // the send waits on the silent link.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.form->transferRunning(); }, 5000));
    // The window asks the send to stop and closes when it has ended; it
    // never waits for the transfer's thread.
    w.form->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.form->isVisible(); }, 5000));
    // After the close nothing is left running, and the stop is logged as a manual stop during the
    // wait.
    EXPECT_FALSE(w.form->transferRunning());
    EXPECT_TRUE(Cp932::decode(home.read("kelvra_S.log"))
                    .contains(QString::fromUtf8("  送信待機中に手動操作にて中止\n")));
    // The settings file is still written, so the close after the stop takes the normal exit path.
    EXPECT_FALSE(home.read("kelvra.INI").isEmpty());
    ASSERT_EQ(w.desktop.mails.size(), 1);
    EXPECT_TRUE(w.desktop.mails[0].body.endsWith(QString::fromUtf8("\n送信中断しました｡")));
}
