#include "server/received_program.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Lines of `text` as they come, any line end.
template <typename F> void forEachLine(QByteArrayView text, F&& visit)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
            if (!visit(text.sliced(start, i - start)))
                return;
            start = i + 1;
        }
    }
}

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

// Renames without replacing anything; false with errno when it did not.
bool renameNoReplace(const QString& from, const QString& to)
{
    return ::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD,
                       QFile::encodeName(to).constData(), RENAME_NOREPLACE) == 0;
}

void syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Moves `from` to `folder/name.<stamp>` (then "-2", "-3" … when taken).
bool moveAside(const QString& from, const QString& folder, const QString& name,
               const QDateTime& when, QString* to, QString* error)
{
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot make folder %1").arg(folder);
        return false;
    }
    const QString base = QDir(folder).filePath(name + QLatin1Char('.') + FilingStamp(when));
    for (int n = 1; n < 1000; ++n) {
        const QString candidate = n == 1 ? base : base + QStringLiteral("-%1").arg(n);
        if (renameNoReplace(from, candidate)) {
            syncFolder(folder);
            *to = candidate;
            return true;
        }
        if (errno != EEXIST) {
            *error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
    }
    *error = QStringLiteral("no free name for %1 in %2").arg(name, folder);
    return false;
}

} // namespace

QString ReceivedProgramNumber(QByteArrayView text)
{
    static const QRegularExpression number(QStringLiteral("^[O:]([0-9]{1,8})"));
    QString found;
    forEachLine(text, [&](QByteArrayView raw) {
        QByteArrayView line = raw;
        while (!line.isEmpty() && (line.front() == ' ' || line.front() == '\t'))
            line = line.sliced(1);
        if (line.isEmpty() || line.front() == '%')
            return true;
        const QRegularExpressionMatch match =
            number.match(QString::fromLatin1(line.first(std::min<qsizetype>(line.size(), 16))));
        if (match.hasMatch()) {
            found = match.captured(1);
            return false;
        }
        return true; // a program without a number may still have one further down
    });
    return found;
}

std::optional<QString> FirstComment(QByteArrayView text)
{
    const qsizetype open = text.indexOf('(');
    if (open < 0)
        return std::nullopt;
    qsizetype close = open + 1;
    while (close < text.size() && text[close] != ')' && text[close] != '\n' && text[close] != '\r')
        ++close;
    if (close >= text.size() || text[close] != ')')
        return std::nullopt;
    return QString::fromLatin1(text.sliced(open + 1, close - open - 1));
}

QString ProgramNameRefusal(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("no file name");
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return QStringLiteral("a path, not a file name");
    if (name.contains(QStringLiteral("..")))
        return QStringLiteral("\"..\" in the name");
    if (name.startsWith(QLatin1Char('.')))
        return QStringLiteral("a hidden file");
    if (std::any_of(name.cbegin(), name.cend(), isControl))
        return QStringLiteral("a control character in the name");
    if (QFile::encodeName(name).size() > 255)
        return QStringLiteral("the name is too long");
    return QString();
}

ProgramRequest ParseProgramRequest(const QString& comment, const QString& extension)
{
    ProgramRequest request;
    QString wanted = comment.trimmed();
    static const QRegularExpression dnc(QStringLiteral("^DNC\\s+"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch dncMatch = dnc.match(wanted);
    if (dncMatch.hasMatch()) {
        request.dnc = true;
        wanted = wanted.mid(dncMatch.capturedLength()).trimmed();
    }
    request.wanted = wanted;
    static const QRegularExpression number(QStringLiteral("^(?:PRG\\s*=\\s*|O)?([0-9]{1,8})$"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch numberMatch = number.match(wanted);
    if (numberMatch.hasMatch()) {
        const QString program = QStringLiteral("O") + numberMatch.captured(1);
        if (!extension.isEmpty())
            request.candidates.append(program + extension);
        request.candidates.append(program);
        return request;
    }
    request.refusal = ProgramNameRefusal(wanted);
    if (request.refusal.isEmpty())
        request.candidates.append(wanted);
    return request;
}

QString FindProgramFile(const QString& folder, const QStringList& candidates, QString* why)
{
    const QDir dir(folder);
    const QString root = QFileInfo(folder).canonicalFilePath();
    auto usable = [&](const QString& name) {
        const QFileInfo info(dir.filePath(name));
        if (!info.isFile())
            return false;
        // A link may lead anywhere: only what lies in the folder is sent.
        const QString real = info.canonicalFilePath();
        return !root.isEmpty() && real.startsWith(root + QLatin1Char('/'));
    };
    for (const QString& name : candidates) {
        if (ProgramNameRefusal(name).isEmpty() && usable(name))
            return dir.filePath(name);
    }
    const QStringList present = dir.entryList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QString& name : candidates) {
        for (const QString& file : present) {
            if (file.compare(name, Qt::CaseInsensitive) == 0 && usable(file))
                return dir.filePath(file);
        }
    }
    if (why)
        *why = QStringLiteral("%1 is not in %2").arg(candidates.value(0), folder);
    return QString();
}

QString FilingStamp(const QDateTime& when)
{
    return when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

FilingResult FileProgram(const QString& staged, const QString& folder, const QString& name,
                         const QDateTime& when)
{
    FilingResult result;
    const QString target = QDir(folder).filePath(name);
    // Another machine filing into the same folder may take the name between
    // two steps: the move never replaces, it moves the holder aside and
    // tries again.
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (renameNoReplace(staged, target)) {
            syncFolder(folder);
            result.path = target;
            return result;
        }
        if (errno != EEXIST) {
            result.error = QString::fromLocal8Bit(std::strerror(errno));
            return result;
        }
        if (!moveAside(target, QDir(folder).filePath(QStringLiteral("old")), name, when,
                       &result.previousKept, &result.error))
            return result;
    }
    result.error = QStringLiteral("%1 keeps being taken").arg(target);
    return result;
}

FilingResult KeepIncomplete(const QString& staged, const QString& folder, const QString& name,
                            const QDateTime& when)
{
    FilingResult result;
    moveAside(staged, QDir(folder).filePath(QStringLiteral("incomplete")), name, when, &result.path,
              &result.error);
    return result;
}
