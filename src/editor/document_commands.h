#pragma once

#include "platform/dialog_service.h"

#include <QString>
#include <QStringList>

#include <optional>

// The decisions of the document commands (new, open, save, save as, exit),
// apart from the window that carries them out.

// The question before unsaved changes are dropped: "<name> への変更を
// 保存しますか？", caption "編集", exclamation icon; Yes and No, and Cancel
// where the command can still be called off (exit, close).
BoxRequest SaveChangesQuestion(const QString& name, bool withCancel);

// The save dialog SaveDialog1 as the program keeps it between uses: its
// title, the file name it holds (a full path, or "無題"), its filter, its
// type and the default extension.
struct SaveDialogState
{
    QString title = QStringLiteral("データ保存");
    QString fileName;
    QString filter;
    int filterIndex = 1;
    QString defaultSuffix;
};

// The save dialog opens in the folder of the file it holds, or in the data
// folder for an untitled document.
FileDialogRequest SaveDialogRequest(const SaveDialogState& dialog, const QString& dataFolder);

// The open dialog starts in the profile's folder (DirPath_Sub) when one is
// set and exists, else in the data folder; a profile folder that has gone is
// reported ("設定ﾌｫﾙﾀﾞ\n<folder>が見つかりません｡") and the data folder used.
struct OpenDialogPlan
{
    FileDialogRequest request;
    QString missingFolderMessage; // empty when nothing is to be reported
};
OpenDialogPlan OpenDialogRequest(const QString& profileFolder, const QString& dataFolder,
                                 const QString& filter, int filterIndex);

// The F1 word list (kelvra.DEF): one word per line, CP932. Nothing when the
// file cannot be read.
std::optional<QStringList> ReadCompletionWords(const QString& path);
