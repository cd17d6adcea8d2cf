#include "filesearch/file_search.h"

#include "platform/cp932.h"
#include "platform/native_path.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/magic.h>
#include <sys/vfs.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool isBreak(char c)
{
    return c == '\n' || c == '\r';
}

// Position of the last CR or LF in [0, size), or -1.
qsizetype lastBreak(const char* p, qsizetype size)
{
#if defined(__GLIBC__)
    const void* lf = memrchr(p, '\n', size_t(size));
    const qsizetype afterLf = lf ? static_cast<const char*>(lf) - p : -1;
    const void* cr = memrchr(p + afterLf + 1, '\r', size_t(size - afterLf - 1));
    return cr ? static_cast<const char*>(cr) - p : afterLf;
#else
    for (qsizetype i = size - 1; i >= 0; --i) {
        if (isBreak(p[i]))
            return i;
    }
    return -1;
#endif
}

// Position of the first CR or LF in [from, to), or `to`.
qsizetype nextBreak(const char* p, qsizetype from, qsizetype to)
{
    while (from < to && !isBreak(p[from]))
        ++from;
    return from;
}

// Line breaks in [from, to): every LF, and every CR not followed by LF. A
// CR on the last of the `have` bytes counts as a break (the caller keeps
// an LF that follows it from counting again).
qint64 countBreaks(const char* p, qsizetype from, qsizetype to, qsizetype have)
{
    qint64 count = 0;
    qsizetype i = from;
#if defined(__SSE2__)
    // Sixteen bytes at a time, counted in byte lanes that are summed before
    // they can overflow.
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= to && i + 17 <= have) {
        __m128i lanes = zero;
        for (int round = 0; round < 255 && i + 16 <= to && i + 17 <= have; ++round, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
            const __m128i loneCr =
                _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(v, cr));
            lanes = _mm_sub_epi8(lanes, _mm_or_si128(_mm_cmpeq_epi8(v, lf), loneCr));
        }
        const __m128i sums = _mm_sad_epu8(lanes, zero);
        count += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    }
#endif
    for (; i < to; ++i) {
        if (p[i] == '\n' || (p[i] == '\r' && (i + 1 >= have || p[i + 1] != '\n')))
            ++count;
    }
    return count;
}

bool allAscii(const char* p, qsizetype size)
{
    return Cp932::isAscii(p, size);
}

} // namespace

// ---------------------------------------------------------------- LineSearch

// Finds the pattern by two of its bytes, the two least common in NC text,
// tested at sixteen places at once; a place where both agree is compared
// whole.
class LineSearch::Finder
{
public:
    explicit Finder(const QByteArray& pattern) : m_pattern(pattern)
    {
        const auto rarity = [](unsigned char b) {
            if (b >= 0x80)
                return 0;
            if ((b >= '0' && b <= '9') || (b != 0 && std::strchr(" .-+GXYZNF", b)))
                return 3; // the stuff of every NC line
            if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'))
                return 2;
            return 1;
        };
        const qsizetype m = pattern.size();
        for (qsizetype i = 1; i < m; ++i) {
            if (rarity(uchar(pattern[i])) < rarity(uchar(pattern[m_first])))
                m_first = i;
        }
        m_second = m_first == m - 1 ? 0 : m - 1;
        for (qsizetype i = 0; i < m; ++i) {
            if (i != m_first && rarity(uchar(pattern[i])) < rarity(uchar(pattern[m_second])))
                m_second = i;
        }
        if (m == 1)
            m_second = 0;
    }

    // The first place in [from, end) where the whole pattern stands.
    const char* find(const char* from, const char* end) const
    {
        const qsizetype m = m_pattern.size();
        if (end - from < m)
            return nullptr;
        const char* pattern = m_pattern.constData();
        if (m == 1)
            return static_cast<const char*>(std::memchr(from, pattern[0], size_t(end - from)));
        const char* last = end - m; // the last place a match can begin
        const char* at = from;
#if defined(__SSE2__)
        const __m128i first = _mm_set1_epi8(pattern[m_first]);
        const __m128i second = _mm_set1_epi8(pattern[m_second]);
        for (; at + 15 <= last; at += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + m_first));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + m_second));
            unsigned both = unsigned(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, second))));
            while (both != 0) {
                const char* candidate = at + std::countr_zero(both);
                if (std::memcmp(candidate, pattern, size_t(m)) == 0)
                    return candidate;
                both &= both - 1;
            }
        }
#endif
        for (; at <= last; ++at) {
            if (at[m_first] == pattern[m_first] && std::memcmp(at, pattern, size_t(m)) == 0)
                return at;
        }
        return nullptr;
    }

private:
    QByteArray m_pattern;
    qsizetype m_first = 0;
    qsizetype m_second = 0;
};

LineSearch::~LineSearch() = default;

LineSearch::LineSearch(QByteArray pattern, bool firstHitOnly, qsizetype bufferSize)
    : m_pattern(std::move(pattern)), m_firstHitOnly(firstHitOnly),
      m_finder(std::make_unique<Finder>(m_pattern))
{
    // Room for what a result shows of a long line, and the overlap a match
    // across a cut in it needs.
    m_buffer.resize(std::max(bufferSize, kShownBytes + 4 * m_pattern.size() + 64));
}

bool LineSearch::startsCharacter(qsizetype lineStart, qsizetype at) const
{
    const char* p = m_buffer.constData();
    if (allAscii(p + lineStart, at - lineStart))
        return true;
    Cp932::Utf8Decoder decoder;
    decoder.measure(p + lineStart, at - lineStart);
    if (!decoder.waiting())
        return true;
    // The byte before is a lead byte: `at` is its second byte when the two
    // make a character.
    const QString pair = Cp932::decode(p + at - 1, 2);
    return !(pair.size() == 1 && !Cp932::isRawByte(pair.at(0).unicode()));
}

qsizetype LineSearch::cutBefore(qsizetype lineStart, qsizetype limit) const
{
    Cp932::Utf8Decoder decoder;
    decoder.measure(m_buffer.constData() + lineStart, limit - lineStart);
    return decoder.waiting() ? limit - 1 : limit;
}

int LineSearch::run(const Reader& read, const OnHit& onHit, const std::atomic<bool>* cancel)
{
    const qsizetype m = m_pattern.size();
    if (m == 0)
        return 0;
    char* buf = m_buffer.data();
    const qsizetype capacity = m_buffer.size();

    qsizetype have = 0;      // bytes in the buffer
    qint64 line = 1;         // the line that holds position `counted`
    qsizetype counted = 0;   // line breaks before this position are counted
    qsizetype lineStart = 0; // where that line begins; -1: in an earlier piece
    QByteArray spill;        // the beginning of such a line, for showing it
    qint64 lineReported = 0; // the last line with a result
    bool crPending = false;  // the last piece ended on CR: an LF now is its pair
    bool eof = false;

    // Breaks in [counted, to) counted, the line start moved behind the last.
    const auto advance = [&](qsizetype to) {
        const qint64 breaks = countBreaks(buf, counted, to, have);
        if (breaks > 0) {
            line += breaks;
            lineStart = lastBreak(buf + counted, to - counted) + counted + 1;
            spill.clear();
        }
        counted = to;
    };

    for (;;) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return 0;
        qsizetype n;
        do {
            n = read(buf + have, capacity - have);
        } while (n < 0 && errno == EINTR);
        if (n < 0)
            return errno ? errno : EIO;
        eof = n == 0;
        have += n;
        if (have == 0)
            return 0;
        if (crPending) {
            if (buf[0] == '\n') {
                counted = 1;
                lineStart = 1;
            }
            crPending = false;
        }

        // The piece to search: up to the last line break, or the whole of a
        // line that does not fit, cut on a character.
        qsizetype end = have;
        bool cut = false;
        if (!eof) {
            // What was kept from the last piece holds no break: only the
            // bytes just read can.
            const qsizetype fresh = std::max(counted, have - n);
            const qsizetype last = lastBreak(buf + fresh, have - fresh);
            if (last >= 0) {
                end = fresh + last + 1;
            } else if (have < capacity) {
                continue; // read on until a line ends or the buffer is full
            } else {
                cut = true;
                end = cutBefore(lineStart >= 0 ? lineStart : 0, capacity - (m - 1));
            }
        }
        // A match beginning before a cut may run past it.
        const qsizetype searchEnd = cut ? have : end;

        qsizetype from = counted;
        while (from < end) {
            const char* found = m_finder->find(buf + from, buf + searchEnd);
            if (!found)
                break;
            const qsizetype at = found - buf;
            if (at >= end)
                break;
            advance(at);
            const qsizetype lineBegin = lineStart >= 0 ? lineStart : 0;
            if (lineReported == line) {
                from = nextBreak(buf, at, end);
                continue;
            }
            if (!startsCharacter(lineBegin, at)) {
                from = at + 1;
                continue;
            }
            const qsizetype lineEnd = nextBreak(buf, at, cut ? have : end);
            QByteArray shown = lineStart >= 0 ? QByteArray() : spill;
            shown.append(buf + lineBegin,
                         std::min(lineEnd - lineBegin, kShownBytes - shown.size()));
            if (lineStart < 0 || lineEnd - lineBegin > kShownBytes) {
                // Shown by its beginning: end it on a whole character.
                Cp932::Utf8Decoder decoder;
                decoder.measure(shown.constData(), shown.size());
                if (decoder.waiting())
                    shown.chop(1);
            }
            lineReported = line;
            if (!onHit(line, shown) || m_firstHitOnly)
                return 0;
            from = lineEnd;
        }

        if (cut) {
            // The line goes on in the next piece.
            const qsizetype lineBegin = lineStart >= 0 ? lineStart : 0;
            if (spill.size() < kShownBytes)
                spill.append(buf + lineBegin,
                             std::min(end - lineBegin, kShownBytes - spill.size()));
            lineStart = -1;
        } else {
            advance(end);
            crPending = !eof && buf[end - 1] == '\r';
            lineStart = end;
        }
        if (eof)
            return 0;
        std::memmove(buf, buf + end, size_t(have - end));
        have -= end;
        counted = 0;
        if (lineStart >= 0)
            lineStart = 0;
    }
}

// ---------------------------------------------------------------- the walk

namespace {

QString reasonOf(int error)
{
    return qt_error_string(error);
}

struct Entry
{
    std::string name;
    unsigned char type;
};

// File systems whose "files" are the kernel's own: reading them can block,
// never end or change the system.
bool isPseudoFileSystem([[maybe_unused]] int fd)
{
#if defined(__linux__)
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case PSTOREFS_MAGIC:
    case EFIVARFS_MAGIC:
        return true;
    default:
        return false;
    }
#else
    return false;
#endif
}

class Walk
{
public:
    Walk(const FileSearchPlan& plan, FileSearchSink& sink, const std::atomic<bool>& cancel,
         FileSearchOutcome& outcome)
        : m_plan(plan), m_sink(sink), m_cancel(cancel), m_outcome(outcome),
          m_search(plan.pattern, plan.firstHitOnly)
    {
    }

    void run(const std::string& folder, const FileMask& mask)
    {
        m_mask = &mask;
        m_visited.clear();
        folderEntries(folder);
    }

    bool stopped() const { return m_stop || m_cancel.load(std::memory_order_relaxed); }

private:
    void problem(const std::string& path, int error)
    {
        // Each path once, though every mask meets it again.
        const QString name = NativePath::decode(path);
        if (m_problemPaths.contains(name))
            return;
        m_problemPaths.insert(name);
        m_outcome.unreadable.append({name, reasonOf(error)});
    }

    void folderEntries(const std::string& folder)
    {
        const int fd = open(folder.empty() ? "/" : folder.c_str(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            problem(folder.empty() ? "/" : folder, errno);
            return;
        }
        struct stat st;
        if (fstat(fd, &st) != 0 || !m_visited.insert({st.st_dev, st.st_ino}) ||
            isPseudoFileSystem(fd)) {
            close(fd);
            return;
        }
        DIR* dir = fdopendir(fd);
        if (!dir) {
            problem(folder, errno);
            close(fd);
            return;
        }
        std::vector<Entry> entries;
        errno = 0;
        while (const dirent* e = readdir(dir)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                continue;
            entries.push_back({e->d_name, e->d_type});
        }
        if (errno != 0)
            problem(folder, errno);
        closedir(dir); // closed before going down, so deep trees need no more descriptors
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.name < b.name; });

        for (const Entry& e : entries) {
            m_sink.idle();
            if (stopped())
                return;
            const std::string path = folder + '/' + e.name;
            unsigned char type = e.type;
            if (type == DT_UNKNOWN || type == DT_LNK) {
                struct stat target;
                if (stat(path.c_str(), &target) != 0)
                    type = DT_REG; // a link to nothing: a file that cannot be read
                else if (S_ISDIR(target.st_mode))
                    type = DT_DIR;
                else if (S_ISREG(target.st_mode))
                    type = DT_REG;
                else
                    type = DT_UNKNOWN;
            }
            if (type == DT_DIR) {
                if (m_plan.subfolders)
                    folderEntries(path);
            } else if (type == DT_REG) {
                // Kept to its bytes, so a name that is not UTF-8 can be opened.
                const QString name = NativePath::decode(path);
                if (m_mask->matches(name))
                    searchFile(path, name);
            }
            // FIFOs, sockets and devices are never read.
        }
    }

    void searchFile(const std::string& path, const QString& name)
    {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) {
            problem(path, errno);
            return;
        }
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd); // it changed into something else meanwhile
            return;
        }
#if defined(POSIX_FADV_SEQUENTIAL)
        posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
        ++m_outcome.filesRead;
        const int error = m_search.run(
            [fd](char* into, qsizetype room) { return qsizetype(::read(fd, into, size_t(room))); },
            [&](qint64 line, QByteArrayView text) {
                m_sink.found(FileSearchHit{name, line, Cp932::decode(text.data(), text.size())});
                if (++m_hits >= m_plan.maxHits) {
                    m_outcome.tooManyHits = true;
                    m_stop = true;
                    return false;
                }
                return true;
            },
            &m_cancel);
        close(fd);
        if (error != 0)
            problem(path, error);
    }

    struct Identity
    {
        dev_t dev;
        ino_t ino;
        bool operator<(const Identity& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
    };
    struct IdentitySet
    {
        std::vector<Identity> sorted;
        void clear() { sorted.clear(); }
        // False when it was there already.
        bool insert(Identity id)
        {
            const auto at = std::lower_bound(sorted.begin(), sorted.end(), id);
            if (at != sorted.end() && !(id < *at))
                return false;
            sorted.insert(at, id);
            return true;
        }
    };

    const FileSearchPlan& m_plan;
    FileSearchSink& m_sink;
    const std::atomic<bool>& m_cancel;
    FileSearchOutcome& m_outcome;
    LineSearch m_search;
    const FileMask* m_mask = nullptr;
    IdentitySet m_visited;
    QSet<QString> m_problemPaths;
    qsizetype m_hits = 0;
    bool m_stop = false;
};

} // namespace

FileSearchPlan PlanFileSearch(const FileSearchQuery& query)
{
    FileSearchPlan plan;
    // A text CP932 cannot hold, or one with a line break, is on no line.
    QByteArray bytes;
    if (Cp932::encodeExactly(query.text, &bytes) && !bytes.contains('\n') && !bytes.contains('\r'))
        plan.pattern = bytes;
    QString folder = query.folder;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    plan.folder = folder == QLatin1String("/") ? QString() : folder;
    for (const QString& text : SplitMaskText(query.masks)) {
        if (std::optional<FileMask> mask = FileMask::parse(text))
            plan.masks.append(*mask);
        else if (!plan.malformedMasks.contains(text))
            plan.malformedMasks.append(text);
    }
    plan.subfolders = query.subfolders;
    plan.firstHitOnly = query.firstHitOnly;
    return plan;
}

FileSearchOutcome RunFileSearch(const FileSearchPlan& plan, FileSearchSink& sink,
                                const std::atomic<bool>& cancel)
{
    FileSearchOutcome outcome;
    if (plan.pattern.isEmpty())
        return outcome;
    Walk walk(plan, sink, cancel, outcome);
    const std::string folder = NativePath::encode(plan.folder).toStdString();
    for (const FileMask& mask : plan.masks) {
        if (walk.stopped())
            break;
        walk.run(folder, mask);
    }
    outcome.cancelled = cancel.load();
    return outcome;
}

QString FileSearchResultLine(const FileSearchHit& hit)
{
    return NativePath::displayText(hit.path) + QLatin1Char('(') + QString::number(hit.line) +
           QStringLiteral("): ") + hit.text;
}

QString MalformedMaskMessage(const QString& mask)
{
    return mask + QStringLiteral("：不適切なﾌｧｲﾙ名です");
}

QString UnreadableFilesMessage(const QList<FileSearchProblem>& unreadable)
{
    constexpr qsizetype kListed = 20;
    QString text = QStringLiteral("読み込めないﾌｧｲﾙまたはﾌｫﾙﾀﾞがありました｡");
    for (qsizetype i = 0; i < unreadable.size() && i < kListed; ++i)
        text += QLatin1Char('\n') + unreadable.at(i).path + QStringLiteral(" : ") +
                unreadable.at(i).reason;
    if (unreadable.size() > kListed)
        text += QStringLiteral("\n…他%1件").arg(unreadable.size() - kListed);
    return text;
}

QString SearchInputUpperCase(const QString& text)
{
    QString upper = text;
    for (QChar& c : upper)
        c = c.toUpper();
    return upper;
}

QString BrowseStartFolder(const QString& typed, const QString& profileFolder,
                          const QString& fallback)
{
    for (const QString& folder : {typed, profileFolder}) {
        if (!folder.trimmed().isEmpty() && QFileInfo(folder).isDir())
            return folder;
    }
    return fallback;
}
