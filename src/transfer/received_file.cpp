#include "transfer/received_file.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

ReceivedFile::~ReceivedFile()
{
    close();
}

QString ReceivedFile::partPathFor(const QString& target)
{
    return target + QStringLiteral(".part");
}

bool ReceivedFile::begin(const QString& path, QString* error)
{
    close();
    m_path = path;
    m_lines = 0;
    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                  0644);
    m_created = m_fd >= 0;
    if (m_fd < 0) {
        if (error)
            *error = reason(errno);
        return false;
    }
    return true;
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
    if (!writeAll(chunk.constData(), chunk.size(), error))
        return false;
    ++m_lines;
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
    return true;
}

bool ReceivedFile::commitTo(const QString& target, QString* error)
{
    if (!sync(error))
        return false;
    ::close(m_fd);
    m_fd = -1;
    if (target == m_path)
        return true;
    if (std::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(target).constData()) !=
        0) {
        if (error)
            *error = reason(errno);
        return false;
    }
    m_path = target;
    return true;
}

void ReceivedFile::discard()
{
    close();
    if (m_created)
        ::unlink(QFile::encodeName(m_path).constData());
    m_created = false;
}

void ReceivedFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
