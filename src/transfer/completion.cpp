/*
 * Decides what follows the end of a transfer: whether the received file is loaded (and split under
 * op2), whether a completion mail is built, and whether a box tells the end while the window is in
 * the tray. PlanCompletion only fills CompletionSteps; the caller carries them out.
 */
#include "transfer/completion.h"

#include "common/log_line.h"

std::optional<NotificationMail> CompletionMail(const SendSettings& settings, bool sendPrepared,
                                               const QDateTime& start, const QDateTime& end,
                                               bool succeeded)
{
    // A mail needs Mail_Flg exactly "Y", an address holding an '@', and a prepared send; failing
    // any of these gives no mail.
    if (settings.Mail_Flg != QLatin1String("Y") ||
        !settings.Mail_Address.contains(QLatin1Char('@')) || !sendPrepared)
        return std::nullopt;
    QString body;
    // With an invalid start, the body holds only the end line and the result.
    if (start.isValid())
        body = QStringLiteral("開始 ") + SystemDateTimeText(start) + QLatin1Char('\n');
    body += QStringLiteral("終了 ") + SystemDateTimeText(end) +
            (succeeded ? QStringLiteral("\n送信無事完了しました｡")
                       : QStringLiteral("\n送信中断しました｡"));
    return NotificationMail{settings.Mail_Address, settings.Mail_Subject, body};
}

CompletionSteps PlanCompletion(const TransferOutcome& outcome, const SendSettings& send,
                               const Options& options, bool hiddenInTray, const QDateTime& now)
{
    CompletionSteps steps;
    // A reception with pending data never mails: the mail is only planned on the other branch.
    if (outcome.ReceivedDataPending) {
        steps.loadReceivedFile = true;
        steps.receivedFile = outcome.TransferFileName;
        steps.splitReceivedFile = Options::isYes(options.op2);
    } else {
        steps.mail = CompletionMail(send, outcome.SendPrepared, outcome.StartStamp, now,
                                    outcome.TransferSucceeded);
    }
    // The box uses the information icon on success and the warning icon otherwise, with matching
    // text.
    if (hiddenInTray) {
        BoxRequest box;
        box.kind = BoxRequest::Kind::MessageDialog;
        box.icon = outcome.TransferSucceeded ? BoxIcon::Information : BoxIcon::Warning;
        box.caption = captionForIcon(box.icon);
        box.text = outcome.TransferSucceeded ? QStringLiteral("送信(受信)を完了しました｡")
                                             : QStringLiteral("送信(受信)を中止しました｡");
        box.buttons = BoxButton::Ok;
        box.atOwnerOffset = false; // centred on the screen
        steps.trayMessage = box;
    }
    return steps;
}
