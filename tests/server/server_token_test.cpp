#include "server/server_token.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

// The token is made once, kept for the server's user alone and read back
// the same; a token file others may read is refused, not used.
TEST(ServerToken, MadeOnceKeptPrivateAndRefusedWhenExposed)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/server.token";
    QString error;
    const QString token = ServerToken::loadOrCreate(path, &error);
    ASSERT_EQ(token.size(), 64) << error.toStdString();
    struct stat info = {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(ServerToken::loadOrCreate(path, &error), token);
    EXPECT_NE(ServerToken::loadOrCreate(dir.path() + "/other.token", &error), token);

    EXPECT_TRUE(ServerToken::matches(token, token));
    EXPECT_FALSE(ServerToken::matches(token, token.left(63)));
    EXPECT_FALSE(ServerToken::matches(token, token + "0"));
    EXPECT_FALSE(ServerToken::matches(QString(), QString()));

    ::chmod(QFile::encodeName(path).constData(), 0644);
    EXPECT_TRUE(ServerToken::loadOrCreate(path, &error).isEmpty());
    EXPECT_TRUE(error.contains("chmod 600")) << error.toStdString();
}
