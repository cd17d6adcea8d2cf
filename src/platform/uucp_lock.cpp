/*
 * Finds a device's UUCP lock file and whether a live process holds it. path() reduces the device
 * to its real name below /dev, and liveOwner() reads the process id stored in that file and checks
 * that the process still exists.
 */
#include "platform/uucp_lock.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <signal.h>
#include <unistd.h>

namespace UucpLock {

QString path(const QString& folder, const QString& device)
{
    // Resolving links makes every alias of a device (a /dev/serial/by-id name, say) map to one
    // lock name; a path that does not exist gives an empty result and keeps the name as given.
    QString name = QFileInfo(device).canonicalFilePath();
    if (name.isEmpty())
        name = device;
    if (name.startsWith(QLatin1String("/dev/")))
        name = name.mid(5);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return folder + QStringLiteral("/LCK..") + name;
}

long long liveOwner(const QString& lockFile)
{
    QFile file(lockFile);
    if (!file.exists())
        return 0;
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray content = file.read(64).trimmed();
    bool numeric = false;
    int pid = content.toInt(&numeric);
    if (!numeric && content.size() == 4) // binary (Kermit) form
        std::memcpy(&pid, content.constData(), 4);
    else if (!numeric)
        pid = 0;
    // A lock of ours is left over from an earlier port object of this run.
    if (pid <= 0 || pid == ::getpid())
        return 0;
    // Signal 0 only tests for the process; EPERM means it exists but belongs to another user, so
    // the lock still counts as held.
    if (::kill(pid, 0) == 0 || errno == EPERM)
        return pid;
    return 0;
}

} // namespace UucpLock
