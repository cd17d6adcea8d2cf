#pragma once

#include "app/options.h"
#include "common/transfer_state.h"
#include "platform/dialog_service.h"
#include "profiles/profile.h"

#include <QDateTime>
#include <QString>

#include <optional>

struct NotificationMail
{
    QString address;
    QString subject;
    QString body;
};

// The mail that reports the end of a send, when the profile asks for one and
// its address has an at sign; only sends and DNC runs (`sendPrepared`) mail.
// `start` is invalid when the send stopped before its data.
std::optional<NotificationMail> CompletionMail(const SendSettings& settings, bool sendPrepared,
                                               const QDateTime& start, const QDateTime& end,
                                               bool succeeded);

// What the completion does 2 s after a transfer has ended, however it ended.
struct CompletionSteps
{
    // A reception saved its data: the file becomes the document.
    bool loadReceivedFile = false;
    QString receivedFile;
    // Option op2: the received file is split into one file per program.
    bool splitReceivedFile = false;
    std::optional<NotificationMail> mail;
    // While the window is hidden in the tray the end is told in a box.
    std::optional<BoxRequest> trayMessage;
};

CompletionSteps PlanCompletion(const TransferOutcome& outcome, const SendSettings& send,
                               const Options& options, bool hiddenInTray, const QDateTime& now);
