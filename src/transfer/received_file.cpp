#include "transfer/received_file.h"

#include "platform/replace_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

constexpr int kMaxAttempts = 1000;

} // namespace

ReceivedFile::~ReceivedFile()
{
    close();
}

QString ReceivedFile::candidatePath(const QString& preferred, int attempt)
{
    if (attempt <= 1)
        return preferred;
    const qsizetype slash = preferred.lastIndexOf(QLatin1Char('/'));
    qsizetype dot = preferred.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash + 1)
        dot = preferred.size();
    return preferred.left(dot) + QLatin1Char('.') + QString::number(attempt) + preferred.mid(dot);
}

bool ReceivedFile::begin(const QString& preferred, QString* error)
{
    close();
    m_created = false;
    m_lines = 0;
    m_size = 0;
    m_syncs = 0;
    m_unsynced = false;
    m_lastSync = std::chrono::steady_clock::now();
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
        m_path = candidatePath(preferred, attempt);
        m_fd = ::open(native(m_path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (m_fd >= 0) {
            m_created = true;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    if (error)
        *error = reason(errno);
    m_path = preferred;
    return false;
}

bool ReceivedFile::writeAll(const char* data, qsizetype size, QString* error)
{
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (error)
                *error = reason(errno);
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool ReceivedFile::appendLine(const QByteArray& line, QString* error)
{
    if (m_fd < 0) {
        if (error)
            *error = reason(EBADF);
        return false;
    }
    // One write per line, the separator first: the file never ends halfway
    // through a line end, and lines are never glued together.
    QByteArray chunk;
    chunk.reserve(line.size() + 2);
    if (m_lines > 0)
        chunk.append("\r\n", 2);
    chunk.append(line);
    if (!writeAll(chunk.constData(), chunk.size(), error)) {
        // A full disk may have taken part of the line: the file ends with
        // the last whole line, as a later reader expects.
        if (::ftruncate(m_fd, m_size) == 0)
            ::lseek(m_fd, m_size, SEEK_SET);
        return false;
    }
    m_size += chunk.size();
    ++m_lines;
    m_unsynced = true;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastSync >= m_syncInterval) {
        // The lines are on their way to the disk, not only in the kernel's
        // cache: a power cut loses at most the last second of tape.
        m_lastSync = now;
        if (::fdatasync(m_fd) != 0 && errno != EINVAL && errno != EROFS) {
            // A write the disk gave up on later (an I/O error, no space on
            // a network share) is a failed write like any other.
            if (error)
                *error = reason(errno);
            return false;
        }
        ++m_syncs;
        m_unsynced = false;
    }
    return true;
}

bool ReceivedFile::sync(QString* error)
{
    if (m_fd < 0)
        return true;
    if (::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS) {
        if (error)
            *error = reason(errno);
        return false;
    }
    ++m_syncs;
    m_unsynced = false;
    return true;
}

bool ReceivedFile::commitTo(const QString& target, QString* error)
{
    const QString destination = ResolvedReceptionTarget(target);
    // A file replaced keeps its permissions.
    struct stat old = {};
    if (m_fd >= 0 && destination != m_path && ::stat(native(destination).constData(), &old) == 0 &&
        S_ISREG(old.st_mode))
        ::fchmod(m_fd, old.st_mode & 07777);
    if (!sync(error))
        return false;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (destination == m_path)
        return true;
    m_folderSyncError.clear();
    if (!RenameOver(native(m_path), native(destination), error, &m_folderSyncError))
        return false;
    m_path = destination;
    m_created = false; // it is the target now
    return true;
}

void ReceivedFile::discard()
{
    close();
    if (m_created)
        ::unlink(native(m_path).constData());
    m_created = false;
}

void ReceivedFile::close()
{
    if (m_fd >= 0) {
        if (m_unsynced)
            ::fdatasync(m_fd);
        ::close(m_fd);
    }
    m_fd = -1;
    m_unsynced = false;
}

QString ResolvedReceptionTarget(const QString& target)
{
    const QFileInfo info(target);
    if (!info.isSymLink())
        return target;
    const QString existing = info.canonicalFilePath();
    if (!existing.isEmpty())
        return existing;
    // A link to a file not made yet: the file is made where it points.
    return QDir(info.absolutePath()).absoluteFilePath(info.symLinkTarget());
}

FileStamp FileStamp::of(const QString& path)
{
    FileStamp stamp;
    struct stat st = {};
    if (::stat(native(path).constData(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.changedNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return stamp;
}

QString AsidePath(const QString& target, const QString& tag, const QDateTime& when)
{
    const QString base = target + QLatin1Char('.') + tag + QLatin1Char('-') +
                         when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString path = base;
    for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
        path = base + QLatin1Char('-') + QString::number(n);
    return path;
}
