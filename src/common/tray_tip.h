#pragma once

#include <QString>

#include <optional>

// What the tray icon's tip says while the window is hidden in the tray.
enum class TrayTransfer
{
    None,
    Send,
    Dnc,
    Receive,
};

// The tip is at most this long; longer ones are cut.
inline constexpr int kTrayTipLength = 63;

// "Kelvra", cut to the tip's length.
QString TrayTip(const QString& text = QString());

// Panel 2 of a DNC run while the control holds the line with DC3.
QString HeldByControlText();

// The tip after panel `panel` of the transfer bar has come to show `text`
// during a transfer of `kind`; nothing when that panel leaves the tip alone.
// The state while waiting ("Kelvra 送信 - 送信待機中"), the amount left of a
// send ("Kelvra 送信中 - 残り …"), the level of a DNC run, the state of a
// reception; a DNC run held by the control.
std::optional<QString> TrayTipAfter(TrayTransfer kind, int panel, const QString& text);

// The tip when the window goes to the tray while a transfer of `kind` shows
// `state` in panel 2: a hold by the control that began before shows at once,
// as no later change of that panel would tell it; otherwise "Kelvra".
QString TrayTipOnHiding(TrayTransfer kind, const QString& state);
