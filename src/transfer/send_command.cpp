/*
 * Maps the send command's inputs to a send mode, turns a button press into its repeat state and
 * pass-panel text, and builds the log lines a send opens with. Each function works only on its
 * arguments and shares no state with the others.
 */
#include "transfer/send_command.h"

SendMode ChooseSendMode(const QString& op1, int dncSend)
{
    // Any nonzero DNC_Send chooses a DNC run, whatever op1 holds.
    if (dncSend != 0)
        return SendMode::Dnc;
    return op1 == QLatin1String("N") ? SendMode::WholeData : SendMode::Selective;
}

QString PassPanelText(int repeatCount)
{
    // The pass number is zero-padded to three digits, so pass 7 shows as "送信:007". A pass of 1234
    // shows in full, since the padding never truncates.
    return QStringLiteral("送信:%1").arg(repeatCount, 3, 10, QLatin1Char('0'));
}

SendButtonPress PressOfSendButton(int tag)
{
    SendButtonPress press;
    if (tag != 1) {
        press.RepeatSend = true;
        press.RepeatCount = 1;
        press.passPanel = PassPanelText(press.RepeatCount);
    }
    return press;
}

QStringList SendLogOpening(SendMode mode, const QString& fileName)
{
    const QString file = QStringLiteral("  送信ﾌｧｲﾙ名は") + fileName + QStringLiteral("\n");
    switch (mode) {
    case SendMode::WholeData:
        return {QStringLiteral("  送信\n"), QStringLiteral("  全ﾃﾞｰﾀを送信\n"), file};
    case SendMode::Dnc:
        return {QStringLiteral("  送信\n"), QStringLiteral("  DNC送信\n"), file};
    case SendMode::Selective:
        return {QStringLiteral("  通信\n"), QStringLiteral("  ﾌﾟﾛｸﾞﾗﾑ番号選択で送信\n"), file};
    }
    return {};
}
