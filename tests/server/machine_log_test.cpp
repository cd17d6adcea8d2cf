#include "server/machine_log.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A machine's log grows across transfers and rotates, keeping five earlier
// files; the newest lines stay at hand.
TEST(MachineLog, AppendsAndRotatesKeepingFive)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/logs/M1.log";
    MachineLog log(path, 100);
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(
            log.append(QString("line %1 ----------------------\n").arg(i, 2, 10, QChar('0'))));
    QFile current(path);
    ASSERT_TRUE(current.open(QIODevice::ReadOnly));
    EXPECT_TRUE(current.readAll().endsWith("line 39 ----------------------\n"));
    for (int n = 1; n <= 5; ++n)
        EXPECT_TRUE(QFile::exists(path + QString(".%1").arg(n))) << n;
    EXPECT_FALSE(QFile::exists(path + ".6"));
    EXPECT_LE(QFile(path).size(), 100);
    EXPECT_EQ(log.recent().size(), 40);
    EXPECT_EQ(log.recent().last(), "line 39 ----------------------");
}
