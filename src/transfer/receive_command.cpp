/*
 * Builds the fixed texts of a reception: the opening log lines, which differ for OSP and standard
 * receptions, and the yes/no question asked when the window closes during a reception.
 */
#include "transfer/receive_command.h"

// Each returned line ends with "\n", and fileOrFolder is inserted as given.
QStringList ReceiveLogOpening(bool osp, const QString& fileOrFolder)
{
    if (osp)
        return {QStringLiteral("  受信\n"), QStringLiteral("  OSP専用で受信設定開始\n"),
                QStringLiteral("  受信ﾌｧｲﾙ名はNC装置から取得\n"),
                QStringLiteral("  受信ﾌｧｲﾙ保存先は") + fileOrFolder + QStringLiteral("\n")};
    return {QStringLiteral("  受信\n"), QStringLiteral("  標準で受信設定開始\n"),
            QStringLiteral("  受信ﾌｧｲﾙ名は") + fileOrFolder + QStringLiteral("\n")};
}

BoxRequest StopReceptionQuestion()
{
    BoxRequest box;
    box.kind = BoxRequest::Kind::SystemBox;
    box.caption = QStringLiteral("受信");
    box.text = QStringLiteral("受信中です｡\n受信を中断して終了しますか？\n"
                              "(受信したﾃﾞｰﾀは保存されます)");
    box.icon = BoxIcon::Confirmation;
    box.buttons = BoxButton::Yes | BoxButton::No;
    return box;
}
