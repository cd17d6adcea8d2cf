/*
 * Estimates the seconds left of a send from the counters shared in TransferControl, and formats
 * the amount, time and line-settings texts of the transfer status bar.
 */
#include "transfer/send_progress.h"

#include "common/transfer_control.h"

#include <QLocale>

#include <cstdlib>

void EstimateRemainingTime(TransferControl& state)
{
    const int32_t sent = state.SentBytes.load();
    const int32_t base = state.RateBaseBytes.load();
    // A change of 10 bytes or less since the base keeps both the old estimate and the old base.
    if (std::abs(int64_t(base) - sent) <= 10)
        return;
    // Dividing the bytes sent since the base by 10 gives bytes per second over the 10 s interval.
    // For example, 9600 bytes give 960, and 48000 bytes left then give 50 s.
    const int32_t rate = (sent - base) / 10;
    if (rate == 0)
        return; // only a negative jump of less than 10 bytes gets here
    state.RemainingSeconds = (state.TotalBytes.load() - sent) / rate;
    // The base moves to the current count only after a new estimate has been made.
    state.RateBaseBytes = sent;
}

QString FormatRemainingAmount(int bytes, bool metres)
{
    // A character is 0.00254 m of tape, so 1234 bytes give "3.13ﾒｰﾄﾙ".
    if (metres)
        return QString::number(bytes * 0.00254, 'f', 2) + QStringLiteral("ﾒｰﾄﾙ");
    QLocale locale = QLocale::c();
    locale.setNumberOptions(QLocale::DefaultNumberOptions); // with thousands separators
    return locale.toString(bytes) + QStringLiteral("ﾊﾞｲﾄ");
}

QString FormatRemainingTime(int s)
{
    // From an hour up, only hours and minutes are shown: 3725 s shows as "(約 1時02分)", with the
    // seconds dropped.
    if (s >= 3600)
        return QStringLiteral("(約 %1時%2分)")
            .arg(s / 3600)
            .arg((s % 3600) / 60, 2, 10, QLatin1Char('0'));
    if (s >= 60)
        return QStringLiteral("(約 %1分%2秒)").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("(約 %1秒)").arg(s);
}

QString SendCodeText(int code)
{
    switch (code) {
    case 0:
        return QStringLiteral("ISO  ");
    case 1:
        return QStringLiteral("EIA  ");
    case 2:
        return QStringLiteral("ASCII");
    case 3:
        return QStringLiteral("任意");
    default:
        return QString();
    }
}

QString SpeedText(int speed)
{
    static const char* const texts[] = {": 2400,", ": 4800,", ": 9600,",
                                        ":14400,", ":19200,", ": 機器,"};
    // Indices outside 0 to 5 give an empty text.
    return speed >= 0 && speed <= 5 ? QString::fromUtf8(texts[speed]) : QString();
}

QString StopBitsText(int stopBits)
{
    if (stopBits == 0)
        return QStringLiteral(" 1");
    if (stopBits == 1)
        return QStringLiteral(" 2");
    // Any value other than 0 or 1 shows as 1.5 stop bits.
    return QStringLiteral(" 1.5");
}
