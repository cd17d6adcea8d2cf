/*
 * Builds what the window shows for the document commands: the save-changes question, the save and
 * open dialog requests, and the F1 completion word list. Each function only returns a request or
 * data and shows nothing itself.
 */
#include "editor/document_commands.h"

#include "editor/document_files.h"
#include "platform/cp932.h"

#include <QFile>
#include <QFileInfo>

BoxRequest SaveChangesQuestion(const QString& name, bool withCancel)
{
    BoxRequest box;
    box.kind = BoxRequest::Kind::SystemBox;
    box.caption = QStringLiteral("編集");
    box.text = name + QStringLiteral(" への変更を保存しますか？");
    box.icon = BoxIcon::Warning;
    // Cancel is added only when withCancel is set.
    box.buttons = BoxButton::Yes | BoxButton::No | (withCancel ? BoxButton::Cancel : 0);
    return box;
}

FileDialogRequest SaveDialogRequest(const SaveDialogState& dialog, const QString& dataFolder)
{
    FileDialogRequest request;
    request.mode = FileDialogRequest::Mode::Save;
    request.title = dialog.title;
    request.filter = dialog.filter;
    request.filterIndex = dialog.filterIndex;
    request.defaultSuffix = dialog.defaultSuffix;
    // An empty name and the untitled name both open in the data folder under the untitled name. A
    // held path opens in its own folder, with its own file name.
    if (dialog.fileName.isEmpty() || dialog.fileName == kUntitledName) {
        request.folder = dataFolder;
        request.fileName = kUntitledName;
    } else {
        const QFileInfo file(dialog.fileName);
        request.folder = file.absolutePath();
        request.fileName = file.fileName();
    }
    return request;
}

OpenDialogPlan OpenDialogRequest(const QString& profileFolder, const QString& dataFolder,
                                 const QString& filter, int filterIndex)
{
    OpenDialogPlan plan;
    plan.request.mode = FileDialogRequest::Mode::Open;
    plan.request.filter = filter;
    plan.request.filterIndex = filterIndex;
    plan.request.folder = dataFolder;
    // A profile folder that is set but is not a directory leaves the data folder in place and
    // fills in the message.
    if (!profileFolder.isEmpty()) {
        if (QFileInfo(profileFolder).isDir())
            plan.request.folder = profileFolder;
        else
            plan.missingFolderMessage =
                QStringLiteral("設定ﾌｫﾙﾀﾞ\n") + profileFolder + QStringLiteral("が見つかりません｡");
    }
    return plan;
}

std::optional<QStringList> ReadCompletionWords(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QString text = Cp932::decode(file.readAll());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList words = text.split(QLatin1Char('\n'));
    // Splitting text that ends in a line feed leaves an empty last word, which is dropped. Inner
    // blank lines stay as empty words, and an empty file gives an empty list.
    if (!words.isEmpty() && words.last().isEmpty())
        words.removeLast();
    return words;
}
