/*
 * Formats a date and time, and builds a log line from that stamp followed by the message, ending
 * in exactly one trailing newline.
 */
#include "common/log_line.h"

QString SystemDateTimeText(const QDateTime& when)
{
    return when.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

QString LogLine(const QString& message, const QDateTime& when)
{
    QString line = SystemDateTimeText(when) + message;
    // A message that already ends in "\n" is left as it is, so no blank line is added.
    if (!line.endsWith(QLatin1Char('\n')))
        line += QLatin1Char('\n');
    return line;
}
