/*
 * Converts file names between bytes and QString. decode takes each well-formed UTF-8 sequence as
 * its character and each other byte as the reserved character for that byte. encode turns those
 * reserved characters back into single bytes and sends everything else as UTF-8. isPlain tells
 * whether Qt's own path handling can take a path. open uses QFile directly when it can; otherwise
 * it opens the encoded bytes with POSIX open and hands the descriptor to QFile.
 */
#include "platform/native_path.h"

#include "platform/cp932.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The length of the well-formed UTF-8 sequence at `p` (at most `left`
// bytes) and its code point; 0 when there is none.
int sequenceAt(const unsigned char* p, qsizetype left, char32_t* code)
{
    const unsigned char b = p[0];
    int length;
    char32_t c;
    char32_t lowest;
    if (b < 0x80) {
        *code = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        // 0xC0 and 0xC1 are excluded because they could only start overlong two-byte forms. 0xF4
        // is the last lead byte that can stay below U+110000.
        length = 2, c = b & 0x1F, lowest = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3, c = b & 0x0F, lowest = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4, c = b & 0x07, lowest = 0x10000;
    } else {
        return 0;
    }
    if (left < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    // Overlong forms (E0 80 80 for U+0000), values above U+10FFFF and surrogates are refused, so
    // their bytes are kept one by one.
    if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    *code = c;
    return length;
}

} // namespace

namespace NativePath {

QString decode(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    QString text;
    text.reserve(size);
    for (qsizetype i = 0; i < size;) {
        char32_t code = 0;
        const int length = sequenceAt(p + i, size - i, &code);
        // A name that holds a reserved character itself keeps its bytes
        // as bytes, so that it too comes back as it was.
        if (length == 0 || Cp932::isRawByte(code)) {
            // A refused sequence gives one raw byte, and the next byte gets its own chance to
            // start a sequence. A reserved character that arrived as valid UTF-8 keeps all of its
            // bytes, so encode writes those same bytes back.
            const qsizetype end = i + std::max(length, 1);
            for (; i < end; ++i)
                text += QChar(Cp932::rawByteCharacter(p[i]));
            continue;
        }
        if (code >= 0x10000) {
            const char32_t both[] = {code};
            text += QString::fromUcs4(both, 1);
        } else {
            text += QChar(char16_t(code));
        }
        i += length;
    }
    return text;
}

QByteArray encode(QStringView path)
{
    QByteArray bytes;
    bytes.reserve(path.size());
    qsizetype plainFrom = 0;
    // Runs of ordinary characters are converted together, so a surrogate pair is never split
    // between two toUtf8 calls.
    const auto flush = [&](qsizetype to) {
        if (to > plainFrom)
            bytes += path.sliced(plainFrom, to - plainFrom).toUtf8();
    };
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path[i].unicode();
        if (Cp932::isRawByte(c)) {
            flush(i);
            bytes += char(c - Cp932::kRawByteBase);
            plainFrom = i + 1;
        }
    }
    flush(path.size());
    return bytes;
}

bool isPlain(QStringView path)
{
    for (QChar c : path) {
        if (Cp932::isRawByte(c.unicode()))
            return false;
    }
    return true;
}

QString displayText(const QString& path)
{
    if (isPlain(path))
        return path;
    // Part by part: a Shift-JIS name in a UTF-8 folder reads as both.
    QStringList parts = path.split(QLatin1Char('/'));
    for (QString& part : parts) {
        // Only parts holding kept bytes are read as CP932; a UTF-8 part beside them stays as it
        // is.
        if (!isPlain(part))
            part = Cp932::decode(encode(part));
    }
    return parts.join(QLatin1Char('/'));
}

QStringList arguments(int argc, const char* const* argv)
{
    QStringList list;
    for (int i = 1; i < argc; ++i)
        list.append(decode(QByteArrayView(argv[i], qsizetype(std::strlen(argv[i])))));
    return list;
}

bool open(QFile& file, const QString& path, QIODevice::OpenMode mode, QString* error)
{
    if (isPlain(path)) {
        file.setFileName(path);
        if (file.open(mode))
            return true;
        if (error)
            *error = file.errorString();
        return false;
    }
    int flags = O_CLOEXEC;
    // ReadWrite and WriteOnly both create a missing file. The mode 0666 given below is then
    // reduced by the process umask.
    if ((mode & QIODevice::ReadWrite) == QIODevice::ReadWrite)
        flags |= O_RDWR | O_CREAT;
    else if (mode & QIODevice::WriteOnly)
        flags |= O_WRONLY | O_CREAT;
    else
        flags |= O_RDONLY;
    if (mode & QIODevice::Append)
        flags |= O_APPEND;
    if (mode & QIODevice::Truncate)
        flags |= O_TRUNC;
    const int fd = ::open(encode(path).constData(), flags, 0666);
    if (fd < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // With AutoCloseHandle the QFile owns the descriptor once open. If QFile refuses it, the
    // descriptor is closed here instead.
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        if (error)
            *error = file.errorString();
        ::close(fd);
        return false;
    }
    return true;
}

} // namespace NativePath
