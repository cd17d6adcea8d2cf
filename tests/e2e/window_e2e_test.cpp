// End to end on a real X server (Xvfb): the window's title reads exactly as
// the program sets it; nothing is appended to it on the way to the screen.
#include "support/temp_home.h"
#include "ui/window_title.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

TEST(WindowEndToEnd, TheTitleOnTheScreenIsExactlyTheProgramsTitle)
{
    if (QStandardPaths::findExecutable("xvfb-run").isEmpty() ||
        QStandardPaths::findExecutable("xwininfo").isEmpty())
        GTEST_SKIP() << "xvfb-run and xwininfo are needed (scripts/setup.sh installs them)";
    TempHome home;
    QProcess run;
    QProcessEnvironment env = home.programEnvironment();
    env.remove("QT_QPA_PLATFORM"); // the X server's
    env.insert("LANG", "C.UTF-8");
    run.setProcessEnvironment(env);
    // Start the program, wait for its window, list the windows, close it.
    const QString script = QStringLiteral("\"$0\" & app=$!; "
                                          "for i in $(seq 100); do xwininfo -root -tree | grep -q "
                                          "'Kelvra' && break; sleep 0.1; done; "
                                          "xwininfo -root -tree; kill -TERM $app; wait $app");
    run.start("xvfb-run",
              {"-a", "-s", "-screen 0 1024x768x24", "sh", "-c", script, KELVRA_PROGRAM});
    ASSERT_TRUE(run.waitForFinished(60000));
    const QString windows = QString::fromUtf8(run.readAllStandardOutput());
    const QString title = StartupTitle(MakeVersionSuffix(), MakeOsText());
    EXPECT_TRUE(windows.contains('"' + title + '"')) << windows.toStdString();
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
}
