/*
 * Tests the CP932-aware line search, file masks, the tree search, the background runner and the
 * search history. LineSearch gets its bytes through a read callback, so the helpers hand it memory
 * in chosen piece sizes and compare its hits with a slow reference that decodes every line first.
 * Collect is the FileSearchSink handed to RunFileSearch after PlanFileSearch has turned a query
 * into a plan; tests read its hits in arrival order or as formatted result lines. The cases cover
 * every kind of line break, bytes that match only inside a double-byte character, lines longer
 * than the buffer, failing reads, a file that shrinks while read, symlinks and FIFOs, unreadable
 * folders, cancellation, batching by FileSearchRunner, and the history kept in the ini file.
 */
#include "filesearch/file_search.h"
#include "filesearch/file_search_history.h"
#include "filesearch/file_search_runner.h"
#include "platform/cp932.h"
#include "platform/ini_file.h"
#include "platform/native_path.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <array>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// CP932 bytes of a text.
QByteArray sjis(const char* utf8)
{
    // Builds inputs and patterns in the encoding the search reads, so tests can write the
    // characters themselves rather than their bytes.
    return Cp932::encode(QString::fromUtf8(utf8));
}

// One hit as a test sees it: the line number from 1 and the decoded shown text; the defaulted ==
// lets whole lists be compared with EXPECT_EQ, and the operator<< below lets gtest print them on
// failure.
struct Found
{
    qint64 line;
    QString text;
    bool operator==(const Found&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Found& f)
{
    return out << f.line << ":" << f.text.toStdString();
}

// Runs a line search over `bytes` handed out `piece` bytes at a time.
QList<Found> searchBytes(const QByteArray& bytes, const QByteArray& pattern, qsizetype piece,
                         qsizetype buffer = LineSearch::kDefaultBufferSize, bool first = false)
{
    LineSearch search(pattern, first, buffer);
    QList<Found> found;
    qsizetype at = 0;
    // The read callback copies the smallest of the room offered, the piece size and what is left,
    // so with 10 bytes, piece 3 and room 64 it returns 3, 3, 3, 1 and then 0 once every byte is
    // handed out.
    const int error = search.run(
        [&](char* into, qsizetype room) {
            const qsizetype n = std::min({room, piece, bytes.size() - at});
            std::memcpy(into, bytes.constData() + at, size_t(n));
            at += n;
            return n;
        },
        [&](qint64 line, QByteArrayView text) {
            // Only the bytes the search hands over are decoded, so for a long line this is the
            // shown beginning, not the whole line.
            found.append({line, Cp932::decode(text.data(), text.size())});
            return true;
        });
    // An in-memory source never fails, so any error code here is the search's own.
    EXPECT_EQ(error, 0);
    return found;
}

// The same found the slow way: every line decoded, the text looked for in it.
QList<Found> searchDecoded(const QByteArray& bytes, const QByteArray& pattern)
{
    // The reference works on decoded text, where a pattern can never match half of a double-byte
    // character, which is the behaviour LineSearch must reach on raw bytes.
    const QString wanted = Cp932::decode(pattern);
    QList<Found> found;
    qint64 line = 1;
    qsizetype start = 0;
    // Runs to i == size so that a last line without a break is still checked; an empty input gives
    // one empty line, which no non-empty pattern matches.
    for (qsizetype i = 0; i <= bytes.size(); ++i) {
        const bool end = i == bytes.size();
        if (!end && bytes[i] != '\n' && bytes[i] != '\r')
            continue;
        const QString text = Cp932::decode(bytes.constData() + start, i - start);
        if (text.contains(wanted))
            found.append({line, text});
        if (end)
            break;
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        ++line;
        start = i + 1;
    }
    return found;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// Keeps every hit in the order the search reports it; lines() gives the formatted text a result
// list shows, which the tree tests compare whole.
class Collect : public FileSearchSink
{
public:
    void found(FileSearchHit&& hit) override { hits.append(std::move(hit)); }
    QStringList lines() const
    {
        QStringList l;
        for (const FileSearchHit& h : hits)
            l.append(FileSearchResultLine(h));
        return l;
    }
    QList<FileSearchHit> hits;
};

FileSearchOutcome search(const FileSearchQuery& query, Collect& sink)
{
    // The flag is never set, so these searches run to their end.
    const std::atomic<bool> cancel{false};
    return RunFileSearch(PlanFileSearch(query), sink, cancel);
}

} // namespace

TEST(LineSearch, LinesBreaksAndCharacters)
{
    const struct
    {
        const char* name;
        QByteArray bytes;
        QByteArray pattern;
        QList<Found> found;
    } cases[] = {
        {"CR LF, LF and CR alone all end lines",
         "G00\r\nG01 X1\nG02\rG01 Y2\r\n",
         "G01",
         {{2, "G01 X1"}, {4, "G01 Y2"}}},
        {"case counts", "g01\nG01\n", "G01", {{2, "G01"}}},
        {"one result per line", "G01 G01 G01\n", "G01", {{1, "G01 G01 G01"}}},
        {"a last line without a break", "M30\nG01", "G01", {{2, "G01"}}},
        {"empty lines count", "\n\r\n\rG01", "G01", {{4, "G01"}}},
        // ア is 83 41 and 表 95 5C: their second bytes are "A" and "\".
        {"not on a second byte", sjis("ア表\nA\n"), "A", {{2, "A"}}},
        {"not on a second byte (backslash)",
         sjis("表\n表\\\n"),
         "\\",
         {{2, QString::fromUtf8("表\\")}}},
        {"Japanese text",
         sjis("(ｺﾒﾝﾄ 表面仕上げ)\nG01\n(表面)\n"),
         sjis("表面"),
         {{1, QString::fromUtf8("(ｺﾒﾝﾄ 表面仕上げ)")}, {3, QString::fromUtf8("(表面)")}}},
        {"after a lead byte that makes no character",
         "\x81\x7F"
         "A\n",
         "A",
         {{1, Cp932::decode(QByteArray("\x81\x7F"
                                       "A"))}}},
        {"empty file", "", "G01", {}},
    };
    for (const auto& c : cases) {
        // Pieces of 1, 2 and 3 bytes split CR LF pairs and double-byte characters at every place;
        // 7 falls across them unevenly; 1 << 20 hands over the whole input at once.
        for (qsizetype piece : {1, 2, 3, 7, 1 << 20})
            EXPECT_EQ(searchBytes(c.bytes, c.pattern, piece), c.found)
                << c.name << ", read " << piece << " bytes at a time";
    }
}

TEST(LineSearch, FirstHitOnlyAndFailures)
{
    EXPECT_EQ(searchBytes("G01 A\nG01 B\nG01 C\n", "G01", 4, 1 << 16, true),
              QList<Found>({{1, "G01 A"}}));

    // A read that fails ends the file; what was found before stands.
    LineSearch search("G01", false, 64);
    int calls = 0;
    QList<qint64> lines;
    const int error = search.run(
        [&](char* into, qsizetype) -> qsizetype {
            if (calls++ > 0) {
                errno = EIO;
                return -1;
            }
            std::memcpy(into, "G01\nG01\n", 8);
            return 8;
        },
        [&](qint64 line, QByteArrayView) {
            lines.append(line);
            return true;
        });
    EXPECT_EQ(error, EIO);
    EXPECT_EQ(lines, QList<qint64>({1, 2}));
}

TEST(LineSearch, LinesLongerThanTheBufferAreSearchedWhole)
{
    // Lines of 12,000 bytes of double-byte characters, each with the text
    // at another place, so that small buffers have to cut it somewhere.
    const QByteArray filler = sjis("表");
    QByteArray longLine;
    while (longLine.size() < 12000)
        longLine += filler;
    QByteArray bytes = "G00\n";
    for (int i = 0; i < 60; ++i) {
        // The place is always even, so the inserted text never splits a double-byte filler
        // character; i * 1237 modulo 6000 spreads it across the line, e.g. i = 1 puts it at byte
        // 2474.
        const qsizetype at = 2 * ((i * 1237) % 6000);
        // Odd lines end in CR LF and even ones in LF, so both breaks follow lines that overflow
        // the buffer.
        bytes += longLine.left(at) + "XYZ" + longLine.mid(at) + (i % 2 ? "\r\n" : "\n");
    }
    const QList<Found> expected = searchDecoded(bytes, "XYZ");
    ASSERT_EQ(expected.size(), 60);
    // Buffer sizes below, around and above the 12,000-byte lines, each read in tiny, medium and
    // whole-file pieces.
    for (qsizetype buffer : {0, 4500, 7001, 1 << 16}) {
        for (qsizetype piece : {1, 1000, 1 << 20}) {
            const QList<Found> found = searchBytes(bytes, "XYZ", piece, buffer);
            ASSERT_EQ(found.size(), expected.size()) << "buffer " << buffer << ", piece " << piece;
            for (qsizetype i = 0; i < found.size(); ++i) {
                EXPECT_EQ(found.at(i).line, expected.at(i).line);
                // Shown by its beginning, cut on a whole character.
                EXPECT_TRUE(expected.at(i).text.startsWith(found.at(i).text));
                // The shown text is cut at kShownBytes, or one byte short of it when a double-byte
                // character would straddle the cut.
                EXPECT_GE(Cp932::encode(found.at(i).text).size(), LineSearch::kShownBytes - 1);
                EXPECT_LE(Cp932::encode(found.at(i).text).size(), LineSearch::kShownBytes);
            }
        }
    }
    // The text across the place of the first cut, wherever that falls.
    for (qsizetype buffer : {4500, 5000}) {
        // Puts the text from 10 bytes before to 4 bytes after the buffer size, so every way it can
        // straddle the first buffer's end is tried.
        for (qsizetype at = buffer - 10; at < buffer + 5; ++at) {
            const QByteArray line = QByteArray(at, 'N') + "XYZ" + QByteArray(3000, 'N') + "\n";
            EXPECT_EQ(searchBytes(line, "XYZ", 1 << 20, buffer).size(), 1) << at;
        }
    }
}

TEST(LineSearch, AgreesWithDecodingEveryLine)
{
    // Random CP932 text: double-byte characters whose second byte is ASCII,
    // half-width kana, stray lead bytes and every kind of line break (often,
    // seldom or never, for lines longer than the buffer), cut into random
    // pieces.
    const QByteArray tokens[] = {"G01",     "A",    "X",    "\\", sjis("ア"), sjis("表"),
                                 sjis("ｱ"), "\x81", "\x83", " ",  "(",        ")"};
    const QByteArray breaks[] = {"\r\n", "\n", "\r"};
    const QByteArray patterns[] = {"A", "\\", "G01", sjis("ア"), sjis("ｱA"), "X\\"};
    // A fixed seed gives the same 300 inputs on every run, so a failing round can be repeated by
    // its number.
    QRandomGenerator random(13);
    for (int round = 0; round < 300; ++round) {
        // A break every 3 tokens on average, every 300, or in effect never, the last giving lines
        // far longer than any buffer.
        const int breakEvery = std::array{3, 300, 1 << 30}[random.bounded(3)];
        QByteArray bytes;
        const int count = random.bounded(1, 8000);
        for (int i = 0; i < count; ++i)
            bytes += random.bounded(breakEvery) == 0
                         ? breaks[random.bounded(3)]
                         : tokens[random.bounded(int(std::size(tokens)))];
        const QByteArray& pattern = patterns[random.bounded(int(std::size(patterns)))];
        const qsizetype piece = random.bounded(1, 3000);
        const QList<Found> expected = searchDecoded(bytes, pattern);
        // Buffer size 0 with random piece sizes of 1 to 2999 bytes, checked against the reference
        // line by line.
        const QList<Found> found = searchBytes(bytes, pattern, piece, 0);
        ASSERT_EQ(found.size(), expected.size()) << "round " << round;
        for (qsizetype i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found.at(i).line, expected.at(i).line) << "round " << round;
            // Lines longer than a result shows are shown by their beginning.
            EXPECT_TRUE(expected.at(i).text.startsWith(found.at(i).text)) << "round " << round;
            // The shown text is the whole line when it fits, else at least kShownBytes - 1 bytes
            // of its beginning.
            EXPECT_GE(
                Cp932::encode(found.at(i).text).size(),
                std::min(Cp932::encode(expected.at(i).text).size(), LineSearch::kShownBytes - 1))
                << "round " << round;
        }
    }
}

// Checks that a file cut short during the search ends the search cleanly: no error, some hits, but
// fewer than the 20,000 lines written.
TEST(LineSearch, AFileThatShrinksWhileReadIsReadToItsNewEnd)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("shrinks.nc");
    QByteArray bytes;
    for (int i = 0; i < 20000; ++i)
        bytes += "N" + QByteArray::number(i) + " G01 X1.\r\n";
    writeFile(path, bytes);
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY);
    ASSERT_GE(fd, 0);
    LineSearch search("G01", false, 4096);
    bool truncated = false;
    qint64 hits = 0;
    const int error = search.run(
        [&](char* into, qsizetype room) {
            const qsizetype n = ::read(fd, into, size_t(room));
            if (!truncated) {
                truncated = true;
                // After the first real read has taken its bytes, the file is cut to 100 bytes, so
                // later reads come back short and then empty.
                EXPECT_EQ(truncate(QFile::encodeName(path).constData(), 100), 0);
            }
            return n;
        },
        [&](qint64, QByteArrayView) {
            ++hits;
            return true;
        });
    close(fd);
    EXPECT_EQ(error, 0);
    EXPECT_GT(hits, 0);
    EXPECT_LT(hits, 20000);
}

TEST(FileMask, Matching)
{
    const struct
    {
        const char* mask;
        const char* path;
        bool matches;
    } cases[] = {
        {"*.NC", "/data/O1000.nc", true}, // letter case ignored
        {"*.NC", "/data/O1000.NC.bak", false},
        {"*.NC", "/da.ta/x/O1000.nc", true}, // "*" runs over folders
        {"O1*.NC", "/data/O1000.NC", false}, // the whole path: this needs a "*"
        {"/data/O1*.NC", "/data/O1000.NC", true},
        {"*O100?.NC", "/data/O1000.NC", true},
        {"*O100?.NC", "/data/O100.NC", false},
        {"*[A-C]*.NC", "/x/b1.nc", true},
        {"/x/[!0-9]*", "/x/1a", false},
        {"/x/[!0-9]*", "/x/a1", true},
        {"*(1)*", "/x/a (1).nc", true},
        {"", "/x/a.nc", false},
    };
    for (const auto& c : cases) {
        // parse gives no value for a malformed mask, hence the ASSERT before matches is used.
        const std::optional<FileMask> mask = FileMask::parse(QString::fromUtf8(c.mask));
        ASSERT_TRUE(mask) << c.mask;
        EXPECT_EQ(mask->matches(QString::fromUtf8(c.path)), c.matches) << c.mask << " " << c.path;
    }
    // An unclosed class, an empty class, a range missing its end and an unclosed negated class are
    // each refused.
    for (const char* malformed : {"*[A", "[]", "*[a-]", "*[!"})
        EXPECT_FALSE(FileMask::parse(QString::fromLatin1(malformed))) << malformed;
    // Splitting at ';' keeps the empty piece between two separators rather than dropping it.
    EXPECT_EQ(SplitMaskText("*.NC;;*.TXT"), QStringList({"*.NC", "", "*.TXT"}));
}

TEST(FileSearch, TreeWithTrickyNames)
{
    QTemporaryDir dir;
    const QString root = dir.path() + "/Mixed Case";
    writeFile(root + "/b (2).nc", "G00\r\nM98 P2000\r\n");
    writeFile(root + "/a(1) x.NC", "M98 P2000 (" + sjis("表") + ")\r\nM98 P2000\r\nM30\r\n");
    writeFile(root + "/notes.txt", "M98 P2000\n");
    writeFile(root + "/c.nc", sjis("(ｺﾒﾝﾄ) M98 P2000\n"));
    writeFile(root + "/sub dir/z.nc", "M98 P2000\n");
    writeFile(root + "/sub dir/deeper/y.nc", "m98 p2000\nM98 P2000\n");
    writeFile(root + "/sub dir/deeper/y.bin", "M98 P2000\n");
    // A FIFO is never opened (it would wait for a writer for ever), a link
    // back up the tree is not followed round, a link to nothing is listed
    // once as unreadable, and so is a folder that cannot be listed.
    ASSERT_EQ(mkfifo(QFile::encodeName(root + "/fifo.nc").constData(), 0600), 0);
    ASSERT_EQ(symlink("..", QFile::encodeName(root + "/sub dir/deeper/up").constData()), 0);
    ASSERT_EQ(symlink("nowhere", QFile::encodeName(root + "/gone.nc").constData()), 0);

    // The fields are the text, the folder, the masks, whether subfolders are searched and whether
    // a file ends at its first hit; the malformed third mask is set aside by the plan and reported
    // there.
    FileSearchQuery query{"M98 P2000", root, "*.NC;*.TXT;*[A", true, false};
    EXPECT_EQ(PlanFileSearch(query).malformedMasks, QStringList({"*[A"}));
    Collect found;
    FileSearchOutcome outcome = search(query, found);
    const QString r = root;
    // Each mask searches the whole tree anew; entries in name order,
    // subfolders where they stand.
    EXPECT_EQ(found.lines(), QStringList({
                                 r + "/a(1) x.NC(1): M98 P2000 (" + QString::fromUtf8("表") + ")",
                                 r + "/a(1) x.NC(2): M98 P2000",
                                 r + "/b (2).nc(2): M98 P2000",
                                 r + "/c.nc(1): " + QString::fromUtf8("(ｺﾒﾝﾄ) M98 P2000"),
                                 r + "/sub dir/deeper/y.nc(2): M98 P2000",
                                 r + "/sub dir/z.nc(1): M98 P2000",
                                 r + "/notes.txt(1): M98 P2000",
                             }));
    // Path and line are kept as data, "(" and all.
    EXPECT_EQ(found.hits.at(2).path, r + "/b (2).nc");
    EXPECT_EQ(found.hits.at(2).line, 2);
    // Of the odd entries only the dangling link is reported: the FIFO is skipped and the link back
    // up the tree is not walked round.
    ASSERT_EQ(outcome.unreadable.size(), 1);
    EXPECT_EQ(outcome.unreadable.at(0).path, r + "/gone.nc");
    EXPECT_FALSE(outcome.cancelled);

    // Without subfolders, one result per file, and the folder with a
    // trailing separator.
    query = {"M98 P2000", root + "/", "*.NC", false, true};
    found = {};
    search(query, found);
    EXPECT_EQ(found.lines(),
              QStringList({r + "/a(1) x.NC(1): M98 P2000 (" + QString::fromUtf8("表") + ")",
                           r + "/b (2).nc(2): M98 P2000",
                           r + "/c.nc(1): " + QString::fromUtf8("(ｺﾒﾝﾄ) M98 P2000")}));

    // A folder that cannot be read is told (not so for root, who reads
    // everything).
    if (geteuid() != 0) {
        // Mode 0 makes the folder unlistable; the two equal masks each walk the tree, yet each
        // unreadable path is reported once.
        ASSERT_EQ(chmod(QFile::encodeName(root + "/sub dir").constData(), 0), 0);
        found = {};
        outcome = search({"M98 P2000", root, "*.NC;*.NC", true, false}, found);
        // Restores the mode so the temporary folder can be removed afterwards.
        chmod(QFile::encodeName(root + "/sub dir").constData(), 0700);
        ASSERT_EQ(outcome.unreadable.size(), 2) << "each once, though two masks met them";
        EXPECT_EQ(outcome.unreadable.at(1).path, r + "/sub dir");
    }

    // A search that is cancelled stops.
    const std::atomic<bool> cancelled{true};
    found = {};
    EXPECT_TRUE(
        RunFileSearch(PlanFileSearch({"M98", root, "*", true, false}), found, cancelled).cancelled);
    EXPECT_TRUE(found.hits.isEmpty());
}

TEST(FileSearch, KernelFileSystemsAreLeftAlone)
{
    Collect found;
    // Kernel files such as those under /proc claim sizes they do not have; the search reads none
    // of them.
    const FileSearchOutcome outcome = search({"Name", "/proc/self", "*", true, false}, found);
    EXPECT_EQ(outcome.filesRead, 0);
    EXPECT_TRUE(found.hits.isEmpty());
}

TEST(FileSearch, RunnerHandsOnBatchesAndEndsOnce)
{
    QTemporaryDir dir;
    for (int i = 0; i < 50; ++i)
        writeFile(dir.filePath(QStringLiteral("f%1.nc").arg(i, 3, 10, QLatin1Char('0'))),
                  "G01\nG01\n");
    // 50 files f000 to f049 with two hits each, searched directly first to give the order and text
    // the runner must reproduce.
    const FileSearchPlan plan = PlanFileSearch({"G01", dir.path(), "*.NC", false, false});
    Collect direct;
    const std::atomic<bool> no{false};
    RunFileSearch(plan, direct, no);

    FileSearchRunner runner;
    QList<FileSearchHit> batched;
    QObject::connect(&runner, &FileSearchRunner::found,
                     [&](const QList<FileSearchHit>& hits) { batched.append(hits); });
    QSignalSpy finished(&runner, &FileSearchRunner::finished);
    ASSERT_TRUE(runner.start(plan));
    // A second start while the first runs is refused and leaves the first going.
    EXPECT_FALSE(runner.start(plan)) << "one at a time";
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_FALSE(runner.running());
    ASSERT_EQ(batched.size(), direct.hits.size());
    for (qsizetype i = 0; i < batched.size(); ++i)
        EXPECT_EQ(FileSearchResultLine(batched.at(i)), FileSearchResultLine(direct.hits.at(i)));

    // Cancelled and waited for: the end is told before the call returns,
    // and not again later.
    finished.clear();
    ASSERT_TRUE(runner.start(plan));
    // The finished signal is emitted before cancelAndWait returns, and the spy then stays silent
    // for 200 ms, so no second end arrives.
    runner.cancelAndWait();
    EXPECT_FALSE(runner.running());
    EXPECT_EQ(finished.size(), 1);
    EXPECT_FALSE(finished.wait(200));
}

TEST(FileSearchHistory, KeepsTenDistinctEntriesMostRecentFirst)
{
    const QStringList three = {"C", "B", "A"};
    // Push takes the list, the new entry and the index of a picked entry or -1 for typed text; an
    // entry already present moves to the front instead of being repeated.
    EXPECT_EQ(FileSearchHistory::Push(three, "D", -1), QStringList({"D", "C", "B", "A"}));
    EXPECT_EQ(FileSearchHistory::Push(three, "B", -1), QStringList({"B", "C", "A"}));
    EXPECT_EQ(FileSearchHistory::Push(three, "A", 2), QStringList({"A", "C", "B"})); // picked
    // Entries that differ only in letter case are kept apart, so "b" is added beside "B".
    EXPECT_EQ(FileSearchHistory::Push(three, "b", -1), QStringList({"b", "C", "B", "A"}));
    EXPECT_EQ(FileSearchHistory::Push(three, "", -1), three);
    QStringList ten;
    for (int i = 0; i < 10; ++i)
        ten.append(QString::number(i));
    EXPECT_EQ(FileSearchHistory::Push(ten, "X", -1).size(), 10);
    // Adding to a full list of ten drops the oldest, so "9" goes and "8" becomes the last.
    EXPECT_EQ(FileSearchHistory::Push(ten, "X", -1).last(), "8");

    IniFile sub = IniFile::fromBytes("[FILE SEARCH]\r\nFSStr0=A\r\nFSStr1=\r\nFSStr2=B\r\n"
                                     "[FileSearchPos]\r\nLeft=30\r\n");
    // Loading stops at the first empty value, so "B" after the empty FSStr1 is not read.
    EXPECT_EQ(FileSearchHistory::Load(sub, "FSStr"), QStringList({"A"}));
    // With only Left stored, the point takes x from it and its y from the given rectangle.
    EXPECT_EQ(FileSearchHistory::Position(sub, QRect(100, 200, 500, 400)), QPoint(30, 210));
    FileSearchHistory::Save(sub, "FSDir", {"/nc/Mixed", "/x"});
    EXPECT_EQ(FileSearchHistory::Load(sub, "FSDir"), QStringList({"/nc/Mixed", "/x"}));

    // Only ASCII letters are upper-cased; half-width kana and kanji stay as typed.
    EXPECT_EQ(SearchInputUpperCase("m98 p2000 *.nc ｱ表"), QString::fromUtf8("M98 P2000 *.NC ｱ表"));
    QTemporaryDir dir;
    // The first of the two folders that exists is the start; when neither does, the fallback is
    // used.
    EXPECT_EQ(BrowseStartFolder(dir.path(), "/nonexistent", "/home"), dir.path());
    EXPECT_EQ(BrowseStartFolder("/nonexistent", dir.path(), "/home"), dir.path());
    EXPECT_EQ(BrowseStartFolder("", "", "/home"), "/home");
}

// A file named in Shift-JIS bytes (an old share's) is found under a name
// that goes back to those bytes, and is listed readably.
TEST(FileSearch, ANameThatIsNotUtf8KeepsItsBytes)
{
    QTemporaryDir dir;
    const QByteArray name = QFile::encodeName(dir.path()) + "/" + sjis("テスト") + ".NC";
    // Opened with raw bytes, so the name on disk is the CP932 bytes themselves, not what Qt would
    // encode.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "G00\nG01 X1.\n", 12), 12);
    ::close(fd);
    Collect found;
    const FileSearchOutcome outcome = search({"G01", dir.path(), "*.NC", false, false}, found);
    EXPECT_TRUE(outcome.unreadable.isEmpty());
    ASSERT_EQ(found.hits.size(), 1);
    // Encoding the reported path gives back exactly the bytes on disk, so the file can be opened
    // again under that name.
    EXPECT_EQ(NativePath::encode(found.hits.at(0).path), name);
    EXPECT_EQ(found.lines(),
              QStringList({dir.path() + QString::fromUtf8("/テスト.NC(2): G01 X1.")}));
    ::unlink(name.constData()); // QTemporaryDir removes by Qt's names, which miss it
}

// "中止" drops what the window has not yet taken at once, however much the
// search found before it, and the end says the operator stopped it (also
// when the search had reached its limit meanwhile: no box for that).
TEST(FileSearch, ACancelledRunnerDropsItsBacklogAtOnce)
{
    QTemporaryDir dir;
    QByteArray lines;
    for (int i = 0; i < 30000; ++i)
        lines += "G01 X1.\n";
    writeFile(dir.filePath("a.nc"), lines);
    FileSearchPlan plan = PlanFileSearch({"G01", dir.path(), "*.NC", false, false});
    // The file holds 30,000 matching lines, so the limit of 20,000 is reached before the file
    // ends.
    plan.maxHits = 20000;

    FileSearchRunner runner;
    qsizetype delivered = 0;
    QObject::connect(&runner, &FileSearchRunner::found, [&](const QList<FileSearchHit>& hits) {
        delivered += hits.size();
        for (const FileSearchHit& hit : hits)
            EXPECT_EQ(hit.width, FileSearchResultLine(hit).size());
    });
    QSignalSpy finished(&runner, &FileSearchRunner::finished);
    QList<FileSearchOutcome> outcomes;
    QObject::connect(&runner, &FileSearchRunner::finished,
                     [&](const FileSearchOutcome& outcome) { outcomes.append(outcome); });
    std::atomic<int> measured{0};
    // The measuring function is called on the search's thread, so it counts with an atomic.
    ASSERT_TRUE(runner.start(plan, [&](const QString& line) {
        ++measured;
        return int(line.size());
    }));
    // Every hit is found and measured on the search's thread while this
    // thread takes none of them.
    for (int i = 0; i < 3000 && measured.load() < plan.maxHits; ++i)
        QThread::msleep(10);
    ASSERT_EQ(measured.load(), plan.maxHits);
    runner.cancel();
    ASSERT_TRUE(finished.wait(10000));
    // The wait runs the event loop, yet nothing queued is handed on after cancel: the backlog is
    // dropped.
    EXPECT_EQ(delivered, 0);
    ASSERT_EQ(outcomes.size(), 1);
    EXPECT_TRUE(outcomes.at(0).cancelled);
    EXPECT_FALSE(runner.running());

    // Not cancelled: everything arrives, measured.
    finished.clear();
    ASSERT_TRUE(runner.start(plan, [](const QString& line) { return int(line.size()); }));
    ASSERT_TRUE(finished.wait(10000));
    // Without a cancel every hit up to the limit arrives, and no more.
    EXPECT_EQ(delivered, plan.maxHits);
    ASSERT_EQ(outcomes.size(), 2);
    EXPECT_FALSE(outcomes.at(1).cancelled);
}
