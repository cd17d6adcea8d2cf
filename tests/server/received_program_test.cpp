#include "server/received_program.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

QByteArray read(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace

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
        const ProgramRequest r = ParseProgramRequest(c.comment, ".NC");
        EXPECT_EQ(r.dnc, c.dnc);
        EXPECT_EQ(r.candidates, c.candidates);
        EXPECT_EQ(!r.refusal.isEmpty(), c.refused) << r.refusal.toStdString();
    }
    EXPECT_EQ(FirstComment("%\r\nO9999 (O1234)\r\nM30"), QString("O1234"));
    EXPECT_EQ(FirstComment("O9999\r\n(DNC PART.NC)\r\n(LATER)"), QString("DNC PART.NC"));
    EXPECT_FALSE(FirstComment("O9999\r\n(UNCLOSED\r\n)"));
}

TEST(ReceivedProgram, OnlyFilesInsideTheFolderAreFound)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/nc";
    QDir().mkpath(folder);
    write(folder + "/O1234", "bare");
    write(folder + "/part-a.nc", "lower");
    write(dir.path() + "/secret.NC", "outside");
    QFile::link(dir.path() + "/secret.NC", folder + "/LINK.NC");
    QDir().mkpath(folder + "/O7.NC");

    QString why;
    EXPECT_EQ(FindProgramFile(folder, {"O1234.NC", "O1234"}, &why), folder + "/O1234")
        << "found without its extension";
    EXPECT_EQ(FindProgramFile(folder, {"PART-A.NC"}, &why), folder + "/part-a.nc")
        << "found in other case";
    EXPECT_TRUE(FindProgramFile(folder, {"LINK.NC"}, &why).isEmpty())
        << "a link that leads out of the folder";
    EXPECT_TRUE(FindProgramFile(folder, {"O7.NC"}, &why).isEmpty()) << "a folder is no program";
    EXPECT_TRUE(FindProgramFile(folder, {"O5555.NC"}, &why).isEmpty());
    EXPECT_TRUE(why.contains("O5555.NC")) << why.toStdString();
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
        const FilingResult r = FileProgram(folder + "/staged", folder, "O1234.NC", when);
        ASSERT_EQ(r.path, folder + "/O1234.NC") << r.error.toStdString();
    }
    EXPECT_EQ(read(folder + "/O1234.NC"), "third");
    EXPECT_EQ(read(folder + "/old/O1234.NC.20261213-142501"), "first");
    EXPECT_EQ(read(folder + "/old/O1234.NC.20261213-142501-2"), "second");
    EXPECT_FALSE(QFile::exists(folder + "/staged"));

    write(folder + "/staged", "half");
    const FilingResult kept = KeepIncomplete(folder + "/staged", folder, "O1234.NC", when);
    EXPECT_EQ(kept.path, folder + "/incomplete/O1234.NC.20261213-142501");
    EXPECT_EQ(read(kept.path), "half");
    EXPECT_EQ(read(folder + "/O1234.NC"), "third");
}
