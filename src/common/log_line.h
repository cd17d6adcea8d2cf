#pragma once

#include <QDateTime>
#include <QString>

// The date and time as the program writes them: 2009/06/10 12:14:58.
QString SystemDateTimeText(const QDateTime& when = QDateTime::currentDateTime());

// One log line: the date and time followed by the message, which begins with
// two blanks; a "\n" is added when the message does not end with one.
QString LogLine(const QString& message, const QDateTime& when = QDateTime::currentDateTime());
