/*
 * Finds, checks, reads, lists and files program files in a folder. A request comes from a
 * program's first comment; ParseProgramRequest turns it into candidate names and
 * ProgramNameRefusal rejects anything that is not a plain file name. ReadProgramFile opens
 * candidates through a folder descriptor with openBeneath, so links cannot lead out, trying each
 * name's native and CP932 byte forms before matching the listing case-insensitively. Received
 * files are placed with no-replace renames, moving an existing holder into "old" or an unfinished
 * file into "incomplete" under a stamped name.
 */
#include "server/received_program.h"

#include "platform/cp932.h"
#include "platform/native_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Lines of `text` as they come, any line end.
template <typename F> void forEachLine(QByteArrayView text, F&& visit)
{
    // '\r' and '\n' each end a line, so "A\r\nB" visits "A", "", "B"; the end of the text ends a
    // last line, empty after a final line end. The visitor returns false to stop.
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
            if (!visit(text.sliced(start, i - start)))
                return;
            start = i + 1;
        }
    }
}

// C0, DEL and C1.
bool isControl(QChar c)
{
    // Covers tab, CR and LF too, so any name or request holding them is refused.
    return c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F);
}

bool isRawByte(QChar c)
{
    // Characters standing for bytes the CP932 decoding could not make into text; EscapedRequest
    // subtracts Cp932::kRawByteBase to get the byte back.
    return Cp932::isRawByte(c.unicode());
}

// The bytes a name may have on disk: as NativePath keeps it, and as CP932
// (a Shift-JIS name shown decoded, or named so by a control).
QList<QByteArray> nameBytes(const QString& name)
{
    // The native form first; the CP932 form is added only when it encodes exactly and differs, so
    // there are one or two forms.
    QList<QByteArray> forms{NativePath::encode(name)};
    QByteArray cp932;
    if (Cp932::encodeExactly(name, &cp932) && !forms.contains(cp932))
        forms.append(cp932);
    return forms;
}

class Fd
{
public:
    // Owns one descriptor and closes it on destruction; copying is deleted so it is closed once.
    // -1 means none.
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// Opens `name` under the folder `dir` for reading. A link is followed only
// while it stays beneath the folder; where the kernel cannot tell, no link
// is followed at all. Never waits on a FIFO, never takes a terminal.
int openBeneath(int dir, const QByteArray& name)
{
    open_how how{};
    how.flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // RESOLVE_BENEATH refuses any resolution that leaves `dir` (EXDEV), RESOLVE_NO_MAGICLINKS
    // refuses magic links. O_NONBLOCK keeps a FIFO from blocking the open.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    int fd = int(::syscall(SYS_openat2, dir, name.constData(), &how, sizeof how));
    if (fd < 0 && (errno == ENOSYS || errno == EPERM))
        fd = ::openat(dir, name.constData(), int(how.flags) | O_NOFOLLOW);
    return fd;
}

// The names in the folder `dir`, as bytes.
QList<QByteArray> entryNames(int dir)
{
    QList<QByteArray> names;
    // "." reopened as a new descriptor because closedir closes the one fdopendir took, and the
    // caller's must stay open.
    const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return names;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return names;
    }
    while (const dirent* entry = ::readdir(listing)) {
        // Skips every name starting with '.', so hidden files are never found by listing or
        // listed.
        if (entry->d_name[0] != '.') // hidden, "." and ".."
            names.append(QByteArray(entry->d_name));
    }
    ::closedir(listing);
    return names;
}

enum class Opened
{
    Read,
    NotAProgram, // not there, not a regular file, or leads out
    TooLarge,
    Failed
};

// Reads the file `name` of `dir` into `file`.
Opened readBeneath(int dir, const QByteArray& name, qint64 maxBytes, ProgramFile* file)
{
    const Fd fd(openBeneath(dir, name));
    if (!fd.valid()) {
        // errno is still openBeneath's: no file, a refused link (ELOOP) or one leading out (EXDEV)
        // mean not a program; anything else, such as no permission, is a failure with its message.
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == EXDEV)
            return Opened::NotAProgram;
        file->error = QString::fromLocal8Bit(std::strerror(errno));
        return Opened::Failed;
    }
    struct stat st
    {
    };
    // Checked on the open descriptor, so the file judged is the one read even if the name changes
    // meanwhile.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return Opened::NotAProgram;
    // Checked before reading and again while reading, since the file may grow after fstat.
    if (st.st_size > maxBytes)
        return Opened::TooLarge;
    QByteArray bytes;
    bytes.reserve(qsizetype(st.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        // A read cut short by a signal is simply retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            file->error = QString::fromLocal8Bit(std::strerror(errno));
            return Opened::Failed;
        }
        if (n == 0)
            break;
        bytes.append(buffer, n);
        if (bytes.size() > maxBytes) // it grew while read
            return Opened::TooLarge;
    }
    file->bytes = std::move(bytes);
    return Opened::Read;
}

// Renames without replacing anything; false with errno when it did not.
bool renameNoReplace(const QString& from, const QString& to)
{
    // Fails with EEXIST instead of replacing; callers use that to try another name. Both paths
    // must be on one filesystem.
    return ::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD,
                       QFile::encodeName(to).constData(), RENAME_NOREPLACE) == 0;
}

void syncFolder(const QString& folder)
{
    // Makes the rename durable; failures to open or sync are ignored.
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
    // "folder/name.<stamp>" first, then "-2" to "-999", e.g. the second free try for O100 is
    // O100.<stamp>-2; only EEXIST moves on to the next.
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
    // 'O' or ':' with 1 to 8 digits at the start of a line, case-sensitive and unanchored at the
    // end, so "O123456789" gives "12345678".
    static const QRegularExpression number(QStringLiteral("^[O:]([0-9]{1,8})"));
    QString found;
    forEachLine(text, [&](QByteArrayView raw) {
        QByteArrayView line = raw;
        // Leading spaces and tabs are skipped; blank lines and '%' lines never hold the number.
        while (!line.isEmpty() && (line.front() == ' ' || line.front() == '\t'))
            line = line.sliced(1);
        if (line.isEmpty() || line.front() == '%')
            return true;
        // Only the first 16 bytes are decoded for the match, e.g. "%\nO0123 (X)" gives "0123",
        // without the letter.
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
    // Only the first '(' counts; its ')' must be on the same line, else there is no comment. "()"
    // gives an empty string, not nullopt.
    const qsizetype open = text.indexOf('(');
    if (open < 0)
        return std::nullopt;
    qsizetype close = open + 1;
    while (close < text.size() && text[close] != ')' && text[close] != '\n' && text[close] != '\r')
        ++close;
    if (close >= text.size() || text[close] != ')')
        return std::nullopt;
    const QByteArrayView inside = text.sliced(open + 1, close - open - 1);
    return Cp932::decode(inside.data(), inside.size());
}

QString EscapedRequest(QByteArrayView text)
{
    const QString decoded = Cp932::decode(text.data(), text.size());
    QString shown;
    shown.reserve(decoded.size());
    const auto hex = [&](unsigned byte) {
        shown += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
    };
    // Backslash is doubled so each escape reads one way back; undecodable bytes show as \xHH of
    // the byte, controls as \xHH of their code, e.g. ESC as "\x1b".
    for (const QChar c : decoded) {
        if (c == QLatin1Char('\\'))
            shown += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\r'))
            shown += QStringLiteral("\\r");
        else if (c == QLatin1Char('\n'))
            shown += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            shown += QStringLiteral("\\t");
        else if (isRawByte(c))
            hex(c.unicode() - Cp932::kRawByteBase);
        else if (isControl(c))
            hex(c.unicode());
        else
            shown += c;
    }
    return shown;
}

QString ShownProgramName(const QString& name)
{
    return NativePath::displayText(name);
}

QString ProgramNameRefusal(const QString& name)
{
    // Returns an empty string for an acceptable name, otherwise the reason.
    if (name.isEmpty())
        return QStringLiteral("no file name");
    // A Shift-JIS character may end in the byte of "\\": what counts is the text.
    const QString shown = ShownProgramName(name);
    if (name.contains(QLatin1Char('/')) || shown.contains(QLatin1Char('\\')))
        return QStringLiteral("a path, not a file name");
    if (name.contains(QStringLiteral("..")))
        return QStringLiteral("\"..\" in the name");
    if (name.startsWith(QLatin1Char('.')))
        return QStringLiteral("a hidden file");
    // Both forms are checked because display may turn raw bytes into text that differs from the
    // name.
    if (std::any_of(name.cbegin(), name.cend(), isControl) ||
        std::any_of(shown.cbegin(), shown.cend(), isControl))
        return QStringLiteral("a control character in the name");
    // The shortest byte form counts, since either may be the name on disk: a name too long
    // natively but fitting in CP932 passes.
    qsizetype bytes = NAME_MAX + 1;
    for (const QByteArray& form : nameBytes(name))
        bytes = std::min(bytes, form.size());
    if (bytes > NAME_MAX)
        return QStringLiteral("the name is too long");
    return QString();
}

ProgramRequest ParseProgramRequest(const QString& comment, const QString& extension)
{
    ProgramRequest request;
    // Holds the raw comment until trimmed, so a refusal reports exactly what came.
    request.wanted = comment;
    // Refused as it came: what a control sends is never made into a name by
    // dropping what does not belong in one.
    if (std::any_of(comment.cbegin(), comment.cend(), isControl)) {
        request.refusal = QStringLiteral("a control character in the request");
        return request;
    }
    if (std::any_of(comment.cbegin(), comment.cend(), isRawByte)) {
        request.refusal = QStringLiteral("a byte in the request that makes no character");
        return request;
    }
    // Only spaces are trimmed; any tab was already refused as a control.
    qsizetype from = 0;
    qsizetype to = comment.size();
    while (from < to && comment[from] == QLatin1Char(' '))
        ++from;
    while (to > from && comment[to - 1] == QLatin1Char(' '))
        --to;
    QString wanted = comment.mid(from, to - from);
    static const QRegularExpression dnc(QStringLiteral("^DNC\\s+"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch dncMatch = dnc.match(wanted);
    // A leading "DNC" with whitespace, in any case, sets the flag and is cut off.
    if (dncMatch.hasMatch()) {
        request.dnc = true;
        wanted = wanted.mid(dncMatch.capturedLength()).trimmed();
    }
    request.wanted = wanted;
    // "123", "O123", "PRG=123" and "prg = 123" are numbers, e.g. " DNC O42 " with extension ".nc"
    // gives dnc, wanted "O42", candidates "O42.nc" then "O42"; digits stay as written.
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
    // Any other text is a single candidate, only when it is a plain file name.
    request.refusal = ProgramNameRefusal(wanted);
    if (request.refusal.isEmpty())
        request.candidates.append(wanted);
    return request;
}

ProgramFile ReadProgramFile(const QString& folder, const QStringList& candidates, qint64 maxBytes)
{
    // Returns Missing naming the first candidate, or an empty name when there is none.
    ProgramFile file;
    const auto missing = [&] {
        file.problem = ProgramFile::Problem::Missing;
        file.error = QStringLiteral("%1 is not in %2").arg(candidates.value(0), folder);
        return file;
    };
    // A folder that cannot be opened is reported as the program missing.
    const Fd dir(
        ::open(NativePath::encode(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return missing();
    QString failure;
    // Returns true when the search ends at `bytes`.
    const auto tryName = [&](const QByteArray& bytes) {
        // Read and TooLarge end the search; Failed and NotAProgram let it go on.
        switch (readBeneath(dir.get(), bytes, maxBytes, &file)) {
        case Opened::Read:
            file.name = NativePath::decode(bytes);
            file.path = QDir(folder).filePath(file.name);
            return true;
        case Opened::TooLarge:
            file.name = NativePath::decode(bytes);
            file.problem = ProgramFile::Problem::TooLarge;
            // Integer megabytes, e.g. a limit of 8388608 shows 8.
            file.error = QStringLiteral("%1 is larger than %2 MB")
                             .arg(ShownProgramName(file.name))
                             .arg(maxBytes / (1024 * 1024));
            return true;
        // Only the first failure's message is kept, and it is reported only when nothing is found
        // at all.
        case Opened::Failed:
            if (failure.isEmpty())
                failure = QStringLiteral("cannot read %1: %2")
                              .arg(ShownProgramName(NativePath::decode(bytes)), file.error);
            return false;
        case Opened::NotAProgram:
            return false;
        }
        return false;
    };
    QStringList usable;
    // Refused candidates are never tried, not even against the listing.
    for (const QString& name : candidates) {
        if (ProgramNameRefusal(name).isEmpty())
            usable.append(name);
    }
    for (const QString& name : std::as_const(usable)) {
        for (const QByteArray& bytes : nameBytes(name)) {
            if (tryName(bytes))
                return file;
        }
    }
    // The listing catches names differing in case or in encoding, e.g. "o100.nc" finds "O100.NC";
    // candidates keep their order of preference.
    const QList<QByteArray> present = entryNames(dir.get());
    for (const QString& name : std::as_const(usable)) {
        for (const QByteArray& bytes : present) {
            const QString onDisk = NativePath::decode(bytes);
            if ((onDisk.compare(name, Qt::CaseInsensitive) == 0 ||
                 ShownProgramName(onDisk).compare(name, Qt::CaseInsensitive) == 0) &&
                tryName(bytes))
                return file;
        }
    }
    if (!failure.isEmpty()) {
        file.problem = ProgramFile::Problem::Unreadable;
        file.error = failure;
        return file;
    }
    return missing();
}

QList<ProgramEntry> ListProgramFiles(const QString& folder)
{
    // Lists regular files with names ProgramNameRefusal accepts, and links that lead to one inside
    // the folder with the target's size and time; an unopenable folder gives an empty list.
    QList<ProgramEntry> entries;
    const Fd dir(
        ::open(NativePath::encode(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return entries;
    for (const QByteArray& bytes : entryNames(dir.get())) {
        const QString name = NativePath::decode(bytes);
        if (!ProgramNameRefusal(name).isEmpty())
            continue;
        struct stat st
        {
        };
        // The entry itself is examined, so a link is judged only by where openBeneath lets it
        // lead.
        if (::fstatat(dir.get(), bytes.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) { // listed where it leads, when that is inside
            const Fd fd(openBeneath(dir.get(), bytes));
            if (!fd.valid() || ::fstat(fd.get(), &st) != 0)
                continue;
        }
        if (!S_ISREG(st.st_mode))
            continue;
        // Modification time to the millisecond.
        entries.append({name, qint64(st.st_size),
                        QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 +
                                                       st.st_mtim.tv_nsec / 1000000)});
    }
    // Sorted case-insensitively by the name as shown.
    std::sort(entries.begin(), entries.end(), [](const ProgramEntry& a, const ProgramEntry& b) {
        return ShownProgramName(a.name).compare(ShownProgramName(b.name), Qt::CaseInsensitive) < 0;
    });
    return entries;
}

QString FilingStamp(const QDateTime& when)
{
    // Digits from year to second with a dash, so stamps of one length sort by time.
    return when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

FilingResult FileProgram(const QString& staged, const QString& folder, const QString& name,
                         const QDateTime& when)
{
    FilingResult result;
    // The staged file is renamed into place, never replacing: a holder is moved to "old" under a
    // stamped name and the move tried again, ten times at most. previousKept holds where the last
    // holder went; errors other than EEXIST end it at once.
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
    // The staged file goes to "incomplete" under a stamped name; `path` on success, `error`
    // otherwise.
    moveAside(staged, QDir(folder).filePath(QStringLiteral("incomplete")), name, when, &result.path,
              &result.error);
    return result;
}
