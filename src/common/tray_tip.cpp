/*
 * Builds the tray icon's tip text. Each tip is "Kelvra" plus a text, cut to kTrayTipLength
 * characters. TrayTipAfter decides, per transfer kind and status panel, whether a new panel text
 * changes the tip. TrayTipOnHiding reuses it for a hold by the control.
 */
#include "common/tray_tip.h"

QString TrayTip(const QString& text)
{
    const QString tip = QStringLiteral("Kelvra") + text;
    // For example, TrayTip(" 受信 - x") gives "Kelvra 受信 - x"; anything past 63 characters is
    // dropped.
    return tip.left(kTrayTipLength);
}

QString HeldByControlText()
{
    return QStringLiteral("NC機が一時停止中");
}

std::optional<QString> TrayTipAfter(TrayTransfer kind, int panel, const QString& text)
{
    const bool waiting = text == QStringLiteral("送信待機中");
    switch (kind) {
    case TrayTransfer::None:
        return std::nullopt;
    case TrayTransfer::Send:
        if (panel == 2 && waiting)
            return TrayTip(QStringLiteral(" 送信 - ") + text);
        // For a send, panel 1 changes the tip only when its text is non-empty; a DNC run at 569
        // takes any panel 1 text, empty included.
        if ((panel == 1 && !text.isEmpty()) || (panel == 2 && text == HeldByControlText()))
            return TrayTip(QStringLiteral(" 送信中 - ") + text);
        return std::nullopt;
    case TrayTransfer::Dnc:
        if (panel == 2 && waiting)
            return TrayTip(QStringLiteral(" 送信 - ") + text);
        if (panel == 1 || (panel == 2 && text == HeldByControlText()))
            return TrayTip(QStringLiteral(" DNC送信中 - ") + text);
        return std::nullopt;
    case TrayTransfer::Receive:
        if (panel == 2 && !text.isEmpty())
            return TrayTip(QStringLiteral(" 受信 - ") + text);
        return std::nullopt;
    }
    return std::nullopt;
}

QString TrayTipOnHiding(TrayTransfer kind, const QString& state)
{
    // Only the hold text is replayed, with panel 2 as its panel; every other state, and the None
    // kind, falls back to the plain "Kelvra".
    if (state == HeldByControlText())
        if (const std::optional<QString> tip = TrayTipAfter(kind, 2, state))
            return *tip;
    return TrayTip();
}
