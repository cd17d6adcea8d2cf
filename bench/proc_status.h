#pragma once

#include <QByteArray>
#include <QFile>

// A figure of /proc/self/status in kB: "VmRSS" (resident now) or "VmHWM"
// (the highest so far); -1 when it cannot be read.
inline long StatusKb(const char* key)
{
    QByteArray wanted(key);
    if (!wanted.endsWith(':'))
        wanted += ':';
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(wanted))
            return line.mid(wanted.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}
