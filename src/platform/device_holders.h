#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>

// Who else has a device open. TIOCEXCL and flock() only stop those who open
// after us; a program that already holds the port (a terminal program, a
// modem daemon) is found by looking at every process's open descriptors.
struct DeviceHolder
{
    long long pid = 0;
    QString program; // the process's command name, as ps shows it

    bool operator==(const DeviceHolder&) const = default;
};

// Processes other than this one with the character device `deviceNumber`
// (st_rdev) open, from <procRoot>/<pid>/fd. Processes we may not inspect are
// skipped.
QList<DeviceHolder> FindDeviceHolders(uint64_t deviceNumber,
                                      const QString& procRoot = QStringLiteral("/proc"));
// The same for several devices in one look at every process: the holders of
// each device that has any.
QHash<uint64_t, QList<DeviceHolder>>
FindDeviceHolders(const QSet<uint64_t>& devices, const QString& procRoot = QStringLiteral("/proc"));

// "minicom (pid 1234)", several joined by ", ".
QString DescribeHolders(const QList<DeviceHolder>& holders);
