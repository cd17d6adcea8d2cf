/*
 * Tests two planning functions. PressOfSendButton and SendLogOpening turn a send button's tag into
 * repeat settings and the log's opening lines. PlanCompletion takes a transfer's outcome, mail
 * settings and options, and decides the steps that follow: loading and splitting a received file,
 * mailing, and a tray message.
 */
#include "transfer/completion.h"
#include "transfer/send_command.h"

#include <gtest/gtest.h>

TEST(SendCommand, TheButtonsTagDecidesRepeatAndThePassPanel)
{
    // Tag 1 is a single send with no pass panel; tag 2 starts a repeat, counting from 1, with the
    // count shown as 001.
    const SendButtonPress send = PressOfSendButton(1);
    EXPECT_FALSE(send.RepeatSend);
    EXPECT_EQ(send.RepeatCount, 0);
    EXPECT_TRUE(send.passPanel.isEmpty());
    const SendButtonPress repeat = PressOfSendButton(2);
    EXPECT_TRUE(repeat.RepeatSend);
    EXPECT_EQ(repeat.RepeatCount, 1);
    EXPECT_EQ(repeat.passPanel, QString::fromUtf8("送信:001"));
    EXPECT_EQ(SendLogOpening(SendMode::WholeData, "/nc/O1.NC"),
              QStringList({QString::fromUtf8("  送信\n"), QString::fromUtf8("  全ﾃﾞｰﾀを送信\n"),
                           QString::fromUtf8("  送信ﾌｧｲﾙ名は/nc/O1.NC\n")}));
}

TEST(Completion, ReceptionLoadsAndSplitsSendMailsTrayTells)
{
    SendSettings send;
    send.Mail_Flg = "Y";
    send.Mail_Address = "op@example.com";
    Options options;
    options.op2 = "Y";
    // A fixed time is passed, so the plan does not depend on the clock.
    const QDateTime now(QDate(2026, 12, 12), QTime(9, 0, 0));

    TransferOutcome received;
    received.TransferDirection = 2;
    received.TransferSucceeded = true;
    received.ReceivedDataPending = true;
    received.TransferFileName = "/nc/O9.NC";
    // The fourth argument is false for this reception and true for the sends below, where a tray
    // message is expected.
    CompletionSteps steps = PlanCompletion(received, send, options, false, now);
    EXPECT_TRUE(steps.loadReceivedFile);
    EXPECT_EQ(steps.receivedFile, "/nc/O9.NC");
    EXPECT_TRUE(steps.splitReceivedFile);
    EXPECT_FALSE(steps.mail) << "receptions never mail";
    EXPECT_FALSE(steps.trayMessage) << "the window shows the end itself";

    TransferOutcome sent;
    // A prepared send that did not succeed, with mail and op2 on, gives a mail ending in the
    // interruption text and a warning in the tray.
    sent.TransferSucceeded = false;
    sent.SendPrepared = true;
    steps = PlanCompletion(sent, send, options, true, now);
    EXPECT_FALSE(steps.loadReceivedFile);
    ASSERT_TRUE(steps.mail);
    EXPECT_TRUE(steps.mail->body.endsWith(QString::fromUtf8("送信中断しました｡")));
    ASSERT_TRUE(steps.trayMessage);
    EXPECT_EQ(steps.trayMessage->text, QString::fromUtf8("送信(受信)を中止しました｡"));
    EXPECT_EQ(steps.trayMessage->icon, BoxIcon::Warning);
    EXPECT_FALSE(steps.trayMessage->atOwnerOffset);

    // Only success changes here, and the tray text turns to the completion message.
    sent.TransferSucceeded = true;
    EXPECT_EQ(PlanCompletion(sent, send, options, true, now).trayMessage->text,
              QString::fromUtf8("送信(受信)を完了しました｡"));
}
