#include "platform/native_path.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// "テスト.NC" as an old share names it: Shift-JIS bytes.
const QByteArray kSjisName("\x83\x65\x83\x58\x83\x67.NC");

} // namespace

// Any bytes come back as they were; UTF-8 names read as Qt reads them.
TEST(NativePath, NamesGoBackToTheirBytes)
{
    const std::pair<QByteArray, bool> cases[] = {
        {"/srv/nc/O1000.NC", true},
        {"/srv/nc/\xe6\x97\xa5\xe6\x9c\xac.nc", true}, // 日本
        {"/srv/nc/\xf0\x9f\x94\xa7.nc", true},         // a character beyond 16 bits
        {"/srv/nc/" + kSjisName, false},               // Shift-JIS
        {"/srv/\xb1\xb2/x.nc", false},                 // half-width kana bytes
        {"/srv/\xe6\x97", false},                      // cut off
        {"/srv/\xc0\x80\xed\xa0\x80", false},          // over-long, a surrogate
        {"/srv/\xee\xbe\x80.nc", false},               // a reserved character itself
    };
    for (const auto& [bytes, utf8] : cases) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        const QString path = NativePath::decode(bytes);
        EXPECT_EQ(NativePath::encode(path), bytes);
        EXPECT_EQ(NativePath::isPlain(path), utf8);
        if (utf8) {
            EXPECT_EQ(path, QString::fromUtf8(bytes));
        }
    }
    EXPECT_EQ(NativePath::displayText(NativePath::decode("/srv/" + kSjisName)),
              QString::fromUtf8("/srv/テスト.NC"));
    EXPECT_EQ(NativePath::displayText("/srv/a.nc"), "/srv/a.nc");
}

// The command line's file names reach the open as bytes.
TEST(NativePath, ArgumentsAndOpeningKeepTheBytes)
{
    QTemporaryDir dir;
    const QByteArray file = QFile::encodeName(dir.path()) + '/' + kSjisName;
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "O1000\n", 6), 6);
    ::close(fd);

    const char* argv[] = {"kelvra", "/N=2", file.constData()};
    const QStringList arguments = NativePath::arguments(3, argv);
    ASSERT_EQ(arguments.size(), 2);
    EXPECT_EQ(arguments.at(0), "/N=2");
    EXPECT_EQ(NativePath::encode(arguments.at(1)), file);

    QFile opened;
    QString error;
    ASSERT_TRUE(NativePath::open(opened, arguments.at(1), QIODevice::ReadOnly, &error))
        << error.toStdString();
    EXPECT_EQ(opened.readAll(), "O1000\n");
    QFile missing;
    EXPECT_FALSE(
        NativePath::open(missing, NativePath::decode(file + ".x"), QIODevice::ReadOnly, &error));
    EXPECT_FALSE(error.isEmpty());
    ::unlink(file.constData()); // QTemporaryDir removes by Qt's names, which miss it
}
