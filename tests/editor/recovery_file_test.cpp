#include "editor/recovery_file.h"

#include "support/temp_home.h"

#include <QDir>

#include <gtest/gtest.h>

// A second close with unsaved edits, before any start took the first text
// back (an unattended start offers nothing), keeps both texts.
TEST(RecoveryFile, ASecondTextNeverOverwritesTheFirst)
{
    TempHome home;
    QString error, aside;
    ASSERT_TRUE(RecoveryFile::save("O1 first", "/nc/O1.NC", &error, &aside)) << qPrintable(error);
    EXPECT_TRUE(aside.isEmpty());
    ASSERT_TRUE(RecoveryFile::save("O2 second", "", &error, &aside)) << qPrintable(error);
    ASSERT_FALSE(aside.isEmpty());
    EXPECT_EQ(home.read(QDir(home.path()).relativeFilePath(aside)), QByteArray("O1 first"));
    const auto offered = RecoveryFile::load();
    ASSERT_TRUE(offered.has_value());
    EXPECT_EQ(offered->utf8, QByteArray("O2 second"));
    EXPECT_TRUE(offered->documentName.isEmpty());
    RecoveryFile::remove();
    EXPECT_FALSE(RecoveryFile::load().has_value());
    EXPECT_EQ(home.read(QDir(home.path()).relativeFilePath(aside)), QByteArray("O1 first"));
}
