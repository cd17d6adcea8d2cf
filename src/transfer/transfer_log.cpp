/*
 * Writes and reads back the transfer log file of each kind as CP932 text, and turns a failed write
 * into an error box on the view.
 */
#include "transfer/transfer_log.h"

#include "common/transfer_view.h"
#include "platform/app_paths.h"
#include "platform/cp932.h"
#include "platform/replace_file.h"

#include <QFile>
#include <QFileInfo>

bool WriteTransferLog(const QString& text, int kind, QString* error)
{
    const QString path = AppPaths::logFile(kind);
    // An unknown kind has no path, so nothing is written and false is returned.
    if (path.isEmpty())
        return false;
    AppPaths::ensureSettingsFolder();
    return ReplaceFile(path, Cp932::encode(text), error);
}

void WriteTransferLogOrTell(const QString& text, int kind, TransferView& view)
{
    // An empty log neither writes a file nor tells the operator.
    if (text.isEmpty())
        return;
    QString error;
    if (WriteTransferLog(text, kind, &error))
        return;
    BoxRequest box;
    box.kind = BoxRequest::Kind::MessageDialog;
    box.icon = BoxIcon::Error;
    box.caption = captionForIcon(BoxIcon::Error);
    box.text = QFileInfo(AppPaths::logFile(kind)).fileName() + QStringLiteral(" に書き込めません");
    box.buttons = BoxButton::Ok;
    view.ask(box);
}

bool ReadTransferLog(int kind, QString* text)
{
    QFile file(AppPaths::logFile(kind));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *text = Cp932::decode(file.readAll());
    return true;
}
