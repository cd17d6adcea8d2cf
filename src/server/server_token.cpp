/*
 * Keeps the HTTP interface's bearer token in a file and compares the tokens that requests bring.
 * loadOrCreate reads an existing file, refusing it when group or others hold any permission bit.
 * When there is no file, it makes a 64-hex-character token from the system random source and
 * creates the file exclusively with mode 0600. matches compares every byte of the expected token,
 * whatever the given one holds.
 */
#include "server/server_token.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ServerToken {

QString loadOrCreate(const QString& path, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info = {};
    if (::stat(name.constData(), &info) == 0) {
        // Any read, write or execute bit for group or others refuses the file; the server does not
        // change the mode itself.
        if (info.st_mode & (S_IRWXG | S_IRWXO)) {
            *error = QStringLiteral("%1 may be read by others (chmod 600 it)").arg(path);
            return QString();
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
            return QString();
        }
        const QString token = QString::fromLatin1(file.readAll().trimmed());
        // Fewer than 16 characters after trimming, an empty file included, is refused rather than
        // replaced.
        if (token.size() < 16) {
            *error = QStringLiteral("%1 holds no usable token (delete it to make one)").arg(path);
            return QString();
        }
        return token;
    }
    // Eight 32-bit words make 32 random bytes, which toHex turns into 64 characters.
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray token = QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
    // O_EXCL makes creation fail instead of truncating when a file appears at the path between the
    // stat above and this open.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QStringLiteral("cannot make %1: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return QString();
    }
    const QByteArray line = token + '\n';
    const bool written =
        ::write(fd, line.constData(), size_t(line.size())) == line.size() && ::fsync(fd) == 0;
    ::close(fd);
    // A short write or failed fsync removes the file, so the next start never reads a cut token.
    if (!written) {
        ::unlink(name.constData());
        *error = QStringLiteral("cannot write %1").arg(path);
        return QString();
    }
    return QString::fromLatin1(token);
}

bool matches(const QString& expected, const QString& given)
{
    const QByteArray a = expected.toLatin1();
    const QByteArray b = given.toLatin1();
    // A length mismatch sets a bit up front, but the loop still walks all of expected; shorter
    // given strings compare against 0 past their end. An empty expected never matches.
    unsigned char difference = a.size() == b.size() ? 0 : 1;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= uchar(a[i]) ^ uchar(i < b.size() ? b[i] : 0);
    return difference == 0 && !expected.isEmpty();
}

} // namespace ServerToken
