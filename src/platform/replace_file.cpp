#include "platform/replace_file.h"

#include "platform/native_path.h"

#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// The file `path` names once its links are followed; it need not exist. False
// with errno set for a loop of links.
bool followLinks(QByteArray path, QByteArray* target)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st = {};
        if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *target = path;
            return true;
        }
        QByteArray link(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlink(path.constData(), link.data(), size_t(link.size()));
        if (n < 0)
            return false;
        if (n >= link.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        link.truncate(n);
        path = link.startsWith('/') ? link : folderOf(path) + '/' + link;
    }
    errno = ELOOP;
    return false;
}

// A renamed entry reaches the disk only with its folder. The file is in
// place either way; the system's reason when the folder could not be synced
// (a folder that cannot be synced at all is no failure).
QString syncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return QString();
    QString failure;
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        failure = reason(errno);
    ::close(fd);
    return failure;
}

} // namespace

ReplacingFile::ReplacingFile(const QString& path, Options options)
    : m_path(path), m_options(options)
{
}

ReplacingFile::~ReplacingFile()
{
    cancel();
}

bool ReplacingFile::fail(int error)
{
    m_error = reason(error);
    cancel();
    return false;
}

bool ReplacingFile::open()
{
    cancel();
    m_error.clear();
    if (!followLinks(NativePath::encode(m_path), &m_target))
        return fail(errno);

    struct stat old = {};
    const bool replacing = ::stat(m_target.constData(), &old) == 0;
    if (replacing && S_ISDIR(old.st_mode))
        return fail(EISDIR);
    // A file its owner made read-only is not replaced behind their back,
    // though its folder would allow the rename.
    if (replacing && ::faccessat(AT_FDCWD, m_target.constData(), W_OK, AT_EACCESS) != 0)
        return fail(errno);

    // A short name: the target's own may already take all the room.
    const QByteArray folder = folderOf(m_target);
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        const QByteArray name =
            folder + "/.kelvra-" +
            QByteArray::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0') +
            ".tmp";
        m_fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0)
            m_temporary = name;
        else if (errno != EEXIST)
            break;
    }
    if (m_fd < 0)
        return fail(errno);

    struct stat made = {};
    ::fstat(m_fd, &made);
    mode_t mode = made.st_mode & 07777;
    if (replacing) {
        if (old.st_uid != made.st_uid || old.st_gid != made.st_gid) {
            [[maybe_unused]] const int ignored = ::fchown(m_fd, old.st_uid, old.st_gid);
        }
        mode = old.st_mode & 07777;
    }
    if (m_options & Executable)
        mode |= S_IXUSR | S_IXGRP | S_IXOTH;
    if (mode != (made.st_mode & 07777) || replacing) {
        if (::fchmod(m_fd, mode) != 0)
            return fail(errno);
    }
    return true;
}

bool ReplacingFile::write(QByteArrayView bytes)
{
    if (m_fd < 0) {
        if (m_error.isEmpty())
            m_error = reason(EBADF);
        return false;
    }
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        data += n;
        left -= n;
    }
    return true;
}

QString ReplacingFile::temporaryPath() const
{
    return NativePath::decode(m_temporary);
}

bool ReplacingFile::commit()
{
    if (m_fd < 0) {
        if (m_error.isEmpty())
            m_error = reason(EBADF);
        return false;
    }
    const bool syncNow = !(m_options & SyncLater);
    // EINVAL: a file system that cannot sync (a pipe-like special one).
    if (syncNow && ::fsync(m_fd) != 0 && errno != EINVAL)
        return fail(errno);
    // A network file system may tell of a full disk only now.
    const int closed = ::close(m_fd);
    m_fd = -1;
    if (closed != 0 && errno != EINTR)
        return fail(errno);
    if (::rename(m_temporary.constData(), m_target.constData()) != 0)
        return fail(errno);
    m_temporary.clear(); // it is the target now
    if (syncNow)
        syncFolder(folderOf(m_target));
    return true;
}

void ReplacingFile::cancel()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.isEmpty())
        ::unlink(m_temporary.constData());
    m_temporary.clear();
}

bool ReplaceFile(const QString& path, QByteArrayView bytes, QString* error,
                 ReplacingFile::Options options)
{
    ReplacingFile file(path, options);
    if (file.open() && file.write(bytes) && file.commit())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

bool RenameOver(const QByteArray& from, const QByteArray& to, QString* error,
                QString* folderSyncError)
{
    if (::rename(from.constData(), to.constData()) != 0) {
        if (error)
            *error = reason(errno);
        return false;
    }
    const QString failure = syncFolder(folderOf(to));
    if (folderSyncError)
        *folderSyncError = failure;
    return true;
}
