#include "platform/app_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
}

} // namespace

// The help pages beside the program win; an installed package's are found
// from /usr/bin; with neither, the answer names the place beside it (the
// "not found" box says so).
TEST(AppPaths, HelpIsFoundBesideTheProgramOrWhereAPackagePutsIt)
{
    QTemporaryDir root;
    const QString bin = root.path() + "/usr/bin";
    QDir().mkpath(bin);
    EXPECT_EQ(AppPaths::helpIndex(bin), bin + "/help/index.html");
    touch(root.path() + "/usr/share/kelvra/help/index.html");
    EXPECT_EQ(AppPaths::helpIndex(bin), root.path() + "/usr/share/kelvra/help/index.html");
    touch(bin + "/help/index.html");
    EXPECT_EQ(AppPaths::helpIndex(bin), bin + "/help/index.html");
}
