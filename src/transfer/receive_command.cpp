#include "transfer/receive_command.h"

QStringList ReceiveLogOpening(bool osp, const QString& fileOrFolder)
{
    if (osp)
        return {QStringLiteral("  受信\n"), QStringLiteral("  OSP専用で受信設定開始\n"),
                QStringLiteral("  受信ﾌｧｲﾙ名はNC装置から取得\n"),
                QStringLiteral("  受信ﾌｧｲﾙ保存先は") + fileOrFolder + QStringLiteral("\n")};
    return {QStringLiteral("  受信\n"), QStringLiteral("  標準で受信設定開始\n"),
            QStringLiteral("  受信ﾌｧｲﾙ名は") + fileOrFolder + QStringLiteral("\n")};
}
