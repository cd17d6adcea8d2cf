#pragma once

#include <QString>
#include <QStringList>

// What the send command runs, by option op1 and profile key DNC_Send: a DNC
// run whenever DNC_Send is set, else a selective send when op1 is not "N",
// else the whole text.
enum class SendMode
{
    WholeData,
    Dnc,
    Selective
};
SendMode ChooseSendMode(const QString& op1, int dncSend);

// The send buttons share one command: "送信" (Tag 1) sends once, any other
// Tag ("ﾘﾋﾟｰﾄ") sends pass after pass from pass 1, shown in panel 6 as
// "送信:001"; a plain send empties that panel.
struct SendButtonPress
{
    bool RepeatSend = false;
    int RepeatCount = 0;
    QString passPanel;
};
SendButtonPress PressOfSendButton(int tag);
QString PassPanelText(int repeatCount);

// The log lines a send of `mode` starts with (LogText is replaced by them).
QStringList SendLogOpening(SendMode mode, const QString& fileName);
