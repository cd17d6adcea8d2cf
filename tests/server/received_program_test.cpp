/*
 * Tests the helpers for programs a control sends or asks for. They read a program number from
 * received text, turn a request comment into candidate file names or a refusal, escape a request
 * for the log, read a requested file only from inside a folder, list a folder, handle names kept
 * in Shift-JIS bytes, and file received programs without overwriting. A request runs through
 * FirstComment on the received text, ParseProgramRequest on that comment with a default extension,
 * and ReadProgramFile on the candidates. Files are made in a QTemporaryDir, partly with POSIX
 * calls for symlinks, a FIFO and a name that is not UTF-8.
 */
#include "server/received_program.h"

#include "platform/native_path.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Replaces the file's content; the QFile closes when it goes out of scope, so the bytes are on
// disk before the next step.
void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

// A file that cannot be opened reads as an empty array, so a comparison against expected text
// fails rather than stopping the test.
QByteArray read(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace

// A leading % line, leading spaces and comment lines before the first program line are passed
// over. After "O" or ":", the number keeps its leading zeros as written. When the first program
// line has no number, as in "(NO NUMBER)" then "G0X1.", or when the "O" is followed by letters, as
// in "ORIGIN", the result is empty, and so is the result for empty text.
TEST(ReceivedProgram, TheNumberIsTheFirstProgramLinesAsWritten)
{
    const struct
    {
        QByteArray text;
        QString number;
    } cases[] = {
        {"%\r\nO1234 (SHAFT)\r\nM30\r\n%", "1234"},
        {"O0012\r\nM30", "0012"},
        {"  :77\r\nG0X1.", "77"},
        {"(NO NUMBER)\r\nG0X1.\r\nM30", ""},
        {"(SETUP)\r\nO55\r\nM30", "55"},
        {"ORIGIN\r\nM30", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReceivedProgramNumber(c.text), c.number) << c.text.toStdString();
}

// What a control's request asks for, and what is refused before any file
// is looked at.
TEST(ReceivedProgram, ARequestNamesAProgramOrAFileInTheFolder)
{
    // "O1234", "1234" and "PRG=1234" all give the program name with the extension first and
    // without it second. A file name is trimmed. A DNC prefix in either case sets dnc. Paths,
    // drive letters, names starting with a dot, control characters and an empty comment are
    // refused with no candidates.
    const struct
    {
        QString comment;
        bool dnc;
        QStringList candidates;
        bool refused;
    } cases[] = {
        {"O1234", false, {"O1234.NC", "O1234"}, false},
        {"1234", false, {"O1234.NC", "O1234"}, false},
        {"PRG=1234", false, {"O1234.NC", "O1234"}, false},
        {" PART-A.NC ", false, {"PART-A.NC"}, false},
        {"DNC O1234", true, {"O1234.NC", "O1234"}, false},
        {"dnc PART-A.NC", true, {"PART-A.NC"}, false},
        {"../x", false, {}, true},
        {"DNC ../../etc/passwd", true, {}, true},
        {"sub/PART.NC", false, {}, true},
        {"C:\\NC\\PART.NC", false, {}, true},
        {".hidden", false, {}, true},
        {QString("PART") + QChar(7) + ".NC", false, {}, true},
        {"", false, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.comment.toStdString());
        // ".NC" is the extension added to a program number to make its first candidate.
        const ProgramRequest r = ParseProgramRequest(c.comment, ".NC");
        EXPECT_EQ(r.dnc, c.dnc);
        EXPECT_EQ(r.candidates, c.candidates);
        EXPECT_EQ(!r.refusal.isEmpty(), c.refused) << r.refusal.toStdString();
    }
    // FirstComment takes the text inside the first parenthesised comment, even when it is on a
    // line after the number.
    EXPECT_EQ(FirstComment("%\r\nO9999 (O1234)\r\nM30"), QString("O1234"));
    EXPECT_EQ(FirstComment("O9999\r\n(DNC PART.NC)\r\n(LATER)"), QString("DNC PART.NC"));
    // A comment still open at the end of its line gives no comment; the ")" on the next line does
    // not close it.
    EXPECT_FALSE(FirstComment("O9999\r\n(UNCLOSED\r\n)"));
}

// A request is refused as the control sent it: nothing is stripped from it
// to make a name, and the log shows its bytes as they came.
TEST(ReceivedProgram, ARequestWithAControlCharacterIsRefusedAndLoggedAsItCame)
{
    const struct
    {
        QByteArray text;
        bool refused;
        QString logged;
    } cases[] = {
        {"O9999 (O1234)\r\nM30", false, R"(O9999 (O1234)\r\nM30)"},
        {"O9999 (\tO1234)", true, R"(O9999 (\tO1234))"},
        {"O9999 (O1234\t)", true, R"(O9999 (O1234\t))"},
        {"O9999 (DNC\tPART.NC)", true, R"(O9999 (DNC\tPART.NC))"},
        {QByteArray("O9999 (O12") + '\0' + "34)", true, R"(O9999 (O12\x0034))"},
        {QByteArray("O9999 (") + '\0' + "O1234)", true, R"(O9999 (\x00O1234))"},
        {"O9999 (PART\x7f.NC)", true, R"(O9999 (PART\x7f.NC))"},
        {"O9999 (O1234\xa0)", true, R"(O9999 (O1234\xa0))"},
        {"O9999 (PART\x80.NC)", true, R"(O9999 (PART\x80.NC))"},
        {"O9999 (PART\xff.NC)", true, R"(O9999 (PART\xff.NC))"},
        {"O9999 (PRG=\x1b"
         "1234)",
         true, R"(O9999 (PRG=\x1b1234))"},
        {"O9999 (C:\\NC)", true, R"(O9999 (C:\\NC))"},
        // Shift-JIS text is a name, not a control character.
        {"O9999 (\x95\x94\x95i\x95\\.NC)", false, QString::fromUtf8("O9999 (部品表.NC)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged.toStdString());
        const std::optional<QString> comment = FirstComment(c.text);
        // Every case closes its parenthesis, so a comment is always found.
        ASSERT_TRUE(comment);
        const ProgramRequest r = ParseProgramRequest(*comment, ".NC");
        EXPECT_EQ(!r.refusal.isEmpty(), c.refused) << r.refusal.toStdString();
        if (c.refused) {
            // A refused request offers no candidate, so no file is ever looked up for it.
            EXPECT_TRUE(r.candidates.isEmpty());
        }
        EXPECT_EQ(EscapedRequest(c.text), c.logged);
    }
}

// What a job is given is read once, under the folder: only regular files
// that lie inside it, a link only while it stays inside, nothing cut.
TEST(ReceivedProgram, AProgramIsReadOnlyFromInsideTheFolder)
{
    // The folder holds two regular files and one file over the bound. It also has links that lead
    // to secret.NC outside the folder (absolute, relative and through a second link), one link to
    // a file inside, a FIFO, and a subfolder with a program's name.
    QTemporaryDir dir;
    const QString folder = dir.path() + "/nc";
    QDir().mkpath(folder);
    write(folder + "/O1234", "bare");
    write(folder + "/part-a.nc", "lower");
    write(folder + "/BIG.NC", QByteArray(17, 'X'));
    write(dir.path() + "/secret.NC", "outside");
    QFile::link(dir.path() + "/secret.NC", folder + "/LINK.NC");
    ASSERT_EQ(::symlink("../secret.NC", QFile::encodeName(folder + "/REL.NC")), 0);
    ASSERT_EQ(::symlink("REL.NC", QFile::encodeName(folder + "/HOP.NC")), 0);
    ASSERT_EQ(::symlink("part-a.nc", QFile::encodeName(folder + "/INNER.NC")), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "/FIFO.NC"), 0600), 0);
    QDir().mkpath(folder + "/O7.NC");

    using P = ProgramFile::Problem;
    const struct
    {
        const char* why;
        QStringList candidates;
        P problem;
        QByteArray bytes;
        QString name;
    } cases[] = {
        {"found without its extension", {"O1234.NC", "O1234"}, P::None, "bare", "O1234"},
        {"found in other case", {"PART-A.NC"}, P::None, "lower", "part-a.nc"},
        {"a link inside the folder", {"INNER.NC"}, P::None, "lower", "INNER.NC"},
        {"a link that leads out", {"LINK.NC"}, P::Missing, {}, {}},
        {"a relative link that leads out", {"REL.NC"}, P::Missing, {}, {}},
        {"a link to a link that leads out", {"HOP.NC"}, P::Missing, {}, {}},
        {"a FIFO is no program and is not waited on", {"FIFO.NC"}, P::Missing, {}, {}},
        {"a folder is no program", {"O7.NC"}, P::Missing, {}, {}},
        {"a path is never looked up", {"../secret.NC"}, P::Missing, {}, {}},
        {"not there", {"O5555.NC"}, P::Missing, {}, {}},
        {"larger than the bound", {"BIG.NC"}, P::TooLarge, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The bound is 16 bytes, so BIG.NC with 17 is TooLarge while the other files fit.
        const ProgramFile file = ReadProgramFile(folder, c.candidates, 16);
        EXPECT_EQ(file.problem, c.problem) << file.error.toStdString();
        EXPECT_EQ(file.bytes, c.bytes);
        // The name is the one found on disk, such as "part-a.nc" for a request of "PART-A.NC", and
        // the path joins it to the folder.
        if (c.problem == P::None) {
            EXPECT_EQ(file.name, c.name);
            EXPECT_EQ(file.path, folder + "/" + c.name);
        } else {
            EXPECT_FALSE(file.error.isEmpty());
        }
    }
    // Without a bound argument the read still fails for a missing file, and its error names the
    // candidate it looked for.
    EXPECT_TRUE(ReadProgramFile(folder, {"O5555.NC"}).error.contains("O5555.NC"));

    // What was read is kept: the name may point anywhere afterwards.
    write(folder + "/O2000.NC", "checked");
    // The bytes are read at once, so replacing the file with a link that leads out afterwards
    // leaves them as read, while a new read of the same name is refused as Missing.
    const ProgramFile checked = ReadProgramFile(folder, {"O2000.NC"});
    QFile::remove(folder + "/O2000.NC");
    QFile::link(dir.path() + "/secret.NC", folder + "/O2000.NC");
    EXPECT_EQ(checked.bytes, "checked");
    EXPECT_EQ(ReadProgramFile(folder, {"O2000.NC"}).problem, P::Missing);

    const QStringList listed = [&] {
        QStringList names;
        for (const ProgramEntry& e : ListProgramFiles(folder))
            names.append(e.name);
        return names;
    }();
    // O2000.NC is a link that leads out at this point, so it is left out of the list too.
    EXPECT_EQ(listed, QStringList({"BIG.NC", "INNER.NC", "O1234", "part-a.nc"}))
        << "links that lead out, FIFOs and folders are not listed";
}

// A name in Shift-JIS bytes on disk: listed decoded, and found by its
// decoded name (from the API), by its CP932 bytes (from a control) and by
// its bytes as kept (from the command line).
TEST(ReceivedProgram, AShiftJisNameIsListedDecodedAndFoundByIt)
{
    QTemporaryDir dir;
    const QByteArray bytes("\x95\x94\x95i\x95\\.NC"); // 部品表.NC; 表 ends in "\"
    const QString shown = QString::fromUtf8("部品表.NC");
    {
        // The raw bytes are appended to the encoded directory path, so the name on disk is exactly
        // those bytes.
        const QByteArray path = QFile::encodeName(dir.path()) + "/" + bytes;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        // The content is 9 bytes, the size the listing must report.
        ASSERT_EQ(::write(fd, "O1 (SJIS)", 9), 9);
        ::close(fd);
    }
    const QList<ProgramEntry> entries = ListProgramFiles(dir.path());
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(ShownProgramName(entries[0].name), shown);
    EXPECT_EQ(entries[0].size, 9);

    // The name as NativePath decodes the raw bytes, which is the form a name typed on the command
    // line takes.
    const QString kept = NativePath::decode(bytes);
    EXPECT_EQ(ProgramNameRefusal(kept), QString()) << "the \"\\\" is half of a character";
    EXPECT_EQ(ProgramNameRefusal(shown), QString());
    const ProgramRequest request =
        ParseProgramRequest(*FirstComment("O9999 (" + bytes + ")"), ".NC");
    ASSERT_EQ(request.refusal, QString());
    // All four names resolve to the one file: the decoded name, the kept form, the candidate
    // parsed from a request that carries the raw bytes, and the decoded name with a lowercase
    // extension. In each case the found name encodes back to the bytes on disk.
    for (const QString& name :
         {shown, kept, request.candidates.value(0), QString::fromUtf8("部品表.nc")}) {
        SCOPED_TRACE(name.toStdString());
        const ProgramFile file = ReadProgramFile(dir.path(), {name});
        EXPECT_EQ(file.problem, ProgramFile::Problem::None) << file.error.toStdString();
        EXPECT_EQ(file.bytes, "O1 (SJIS)");
        EXPECT_EQ(NativePath::encode(file.name), bytes);
        EXPECT_EQ(ShownProgramName(file.path), dir.path() + "/" + shown);
    }
    ::unlink((QFile::encodeName(dir.path()) + "/" + bytes).constData()); // QDir cannot name it
}

// Filing never overwrites: the earlier program moves to old/, twice in the
// same second included; what did not complete goes to incomplete/.
TEST(ReceivedProgram, FilingKeepsEveryEarlierProgram)
{
    QTemporaryDir dir;
    const QString folder = dir.path();
    const QDateTime when(QDate(2026, 12, 13), QTime(14, 25, 1));
    for (const QByteArray& text :
         {QByteArray("first"), QByteArray("second"), QByteArray("third")}) {
        write(folder + "/staged", text);
        // Each call moves the staged file into place. The second call moves "first" aside under a
        // stamp taken from when, as year, month and day, a dash, then hour, minute and second. The
        // third call finds that stamp taken and adds "-2" for "second".
        const FilingResult r = FileProgram(folder + "/staged", folder, "O1234.NC", when);
        ASSERT_EQ(r.path, folder + "/O1234.NC") << r.error.toStdString();
    }
    EXPECT_EQ(read(folder + "/O1234.NC"), "third");
    EXPECT_EQ(read(folder + "/old/O1234.NC.20261213-142501"), "first");
    EXPECT_EQ(read(folder + "/old/O1234.NC.20261213-142501-2"), "second");
    // The staged file is moved, not copied, so nothing is left behind.
    EXPECT_FALSE(QFile::exists(folder + "/staged"));

    write(folder + "/staged", "half");
    // An incomplete program goes under incomplete/ with the same stamp and leaves the filed
    // O1234.NC as it was.
    const FilingResult kept = KeepIncomplete(folder + "/staged", folder, "O1234.NC", when);
    EXPECT_EQ(kept.path, folder + "/incomplete/O1234.NC.20261213-142501");
    EXPECT_EQ(read(kept.path), "half");
    EXPECT_EQ(read(folder + "/O1234.NC"), "third");
}
