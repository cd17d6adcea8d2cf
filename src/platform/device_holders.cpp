#include "platform/device_holders.h"

#include <QFile>

#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isNumber(const char* name)
{
    if (!*name)
        return false;
    for (const char* c = name; *c; ++c)
        if (*c < '0' || *c > '9')
            return false;
    return true;
}

// True when descriptor `name` of the process whose fd folder is `fdFolder`
// refers to the character device.
bool refersTo(int fdFolder, const char* name, uint64_t deviceNumber)
{
    // Only device nodes are looked at: stat() on a descriptor's target could
    // hang on a dead network file system.
    char target[64];
    const ssize_t n = ::readlinkat(fdFolder, name, target, sizeof target - 1);
    if (n <= 5)
        return false;
    target[n] = '\0';
    if (std::string_view(target, 5) != "/dev/")
        return false;
    struct stat info{};
    if (::fstatat(fdFolder, name, &info, 0) != 0)
        return false;
    return S_ISCHR(info.st_mode) && uint64_t(info.st_rdev) == deviceNumber;
}

QString commandName(const QString& processFolder)
{
    QFile comm(processFolder + QStringLiteral("/comm"));
    if (!comm.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLocal8Bit(comm.readAll().trimmed());
}

} // namespace

QList<DeviceHolder> FindDeviceHolders(uint64_t deviceNumber, const QString& procRoot)
{
    QList<DeviceHolder> holders;
    const QByteArray root = QFile::encodeName(procRoot);
    DIR* processes = ::opendir(root.constData());
    if (!processes)
        return holders;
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
        bool holds = false;
        while (const dirent* fd = ::readdir(descriptors)) {
            if (isNumber(fd->d_name) && refersTo(fdFolder, fd->d_name, deviceNumber)) {
                holds = true;
                break;
            }
        }
        ::closedir(descriptors); // closes fdFolder
        if (holds)
            holders.append(
                {QByteArray(entry->d_name).toLongLong(),
                 commandName(procRoot + QLatin1Char('/') + QString::fromLatin1(entry->d_name))});
    }
    ::closedir(processes);
    return holders;
}

QString DescribeHolders(const QList<DeviceHolder>& holders)
{
    QStringList parts;
    for (const DeviceHolder& h : holders)
        parts.append(QStringLiteral("%1 (pid %2)").arg(h.program).arg(h.pid));
    return parts.join(QStringLiteral(", "));
}
