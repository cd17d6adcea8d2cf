/*
 * Finds which other processes hold given character devices open. It walks each numeric entry of a
 * proc-style root and reads every descriptor link under that entry's fd folder. For links that
 * point into /dev/, it matches the character device number. The set-based FindDeviceHolders does
 * this single walk, and both the single-device form and DescribeHolders build on its result.
 * Processes whose fd folder cannot be opened are passed over silently, so the answer covers only
 * what this process may inspect.
 */
#include "platform/device_holders.h"

#include <QFile>

#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Accepts only a non-empty run of ASCII digits, which is how process folders and descriptor
// entries are named; '.', '..' and the other entries fail.
bool isNumber(const char* name)
{
    if (!*name)
        return false;
    for (const char* c = name; *c; ++c)
        if (*c < '0' || *c > '9')
            return false;
    return true;
}

// The character device descriptor `name` of the process whose fd folder is
// `fdFolder` refers to; 0 for anything else.
uint64_t deviceOf(int fdFolder, const char* name)
{
    // Only device nodes are looked at: stat() on a descriptor's target could
    // hang on a dead network file system.
    char target[64];
    const ssize_t n = ::readlinkat(fdFolder, name, target, sizeof target - 1);
    // A target of five bytes or fewer cannot hold "/dev/" plus a name, and a failed readlinkat (n
    // of -1) also ends here.
    if (n <= 5)
        return 0;
    target[n] = '\0';
    if (std::string_view(target, 5) != "/dev/")
        return 0;
    struct stat info = {};
    // fstatat follows the link, so st_rdev belongs to the device itself; block devices, pipes and
    // sockets give 0.
    if (::fstatat(fdFolder, name, &info, 0) != 0 || !S_ISCHR(info.st_mode))
        return 0;
    return uint64_t(info.st_rdev);
}

QString commandName(const QString& processFolder)
{
    QFile comm(processFolder + QStringLiteral("/comm"));
    if (!comm.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLocal8Bit(comm.readAll().trimmed());
}

} // namespace

QHash<uint64_t, QList<DeviceHolder>> FindDeviceHolders(const QSet<uint64_t>& devices,
                                                       const QString& procRoot)
{
    QHash<uint64_t, QList<DeviceHolder>> holders;
    if (devices.isEmpty())
        return holders;
    const QByteArray root = QFile::encodeName(procRoot);
    DIR* processes = ::opendir(root.constData());
    if (!processes)
        return holders;
    // This process's own entry is skipped, so a port the program itself has open is never reported
    // as held by another.
    const QByteArray self = QByteArray::number(qint64(::getpid()));
    while (const dirent* entry = ::readdir(processes)) {
        if (!isNumber(entry->d_name) || self == entry->d_name)
            continue;
        const QByteArray fdPath = root + '/' + entry->d_name + "/fd";
        const int fdFolder = ::open(fdPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fdFolder < 0)
            continue; // not ours to inspect, or already gone
        DIR* descriptors = ::fdopendir(fdFolder);
        if (!descriptors) {
            ::close(fdFolder);
            continue;
        }
        // A set, so a process holding one device on several descriptors is listed once for that
        // device.
        QSet<uint64_t> held;
        while (const dirent* fd = ::readdir(descriptors)) {
            if (!isNumber(fd->d_name))
                continue;
            const uint64_t device = deviceOf(fdFolder, fd->d_name);
            if (device != 0 && devices.contains(device))
                held.insert(device);
        }
        ::closedir(descriptors); // closes fdFolder
        if (held.isEmpty())
            continue;
        const DeviceHolder holder{
            QByteArray(entry->d_name).toLongLong(),
            commandName(procRoot + QLatin1Char('/') + QString::fromLatin1(entry->d_name))};
        for (uint64_t device : std::as_const(held))
            holders[device].append(holder);
    }
    ::closedir(processes);
    return holders;
}

QList<DeviceHolder> FindDeviceHolders(uint64_t deviceNumber, const QString& procRoot)
{
    // An absent device gives value()'s empty list, so "no holders" and "nothing could be
    // inspected" look the same.
    return FindDeviceHolders(QSet<uint64_t>{deviceNumber}, procRoot).value(deviceNumber);
}

QString DescribeHolders(const QList<DeviceHolder>& holders)
{
    QStringList parts;
    for (const DeviceHolder& h : holders)
        parts.append(QStringLiteral("%1 (pid %2)").arg(h.program).arg(h.pid));
    return parts.join(QStringLiteral(", "));
}
