// End to end: a selective send from the window over the real serial link to
// kelvra-ncsim on a pseudo-terminal. The programs are picked the way an
// operator (or an accessibility client) does: a check mark removed in the
// focused list with the keyboard, then "選択送信" pressed by its name.
#include "nctools/read_form.h"
#include "support/accessible_press.h"
#include "support/control_process.h"
#include "support/recording_desktop_services.h"
#include "support/scripted_dialog_service.h"
#include "support/temp_home.h"
#include "ui/main_form.h"

#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <gtest/gtest.h>

TEST(SelectiveSendEndToEnd, TheUntickedProgramNeverReachesTheControl)
{
    TempHome home;
    QProcess sim;
    const QByteArray pty = StartControl(
        sim, {"read", "--code", "ascii", "--once", "--raw", home.file("raw"), "--idle", "3000"},
        home.file("line"));
    ASSERT_FALSE(pty.isEmpty());
    home.write("kelvra.INI", "[Ports]\r\nCOM1=" + pty + "\r\n[Options]\r\nop1=Y\r\nop17=Y\r\n");
    home.write("SetData1.ini", "[Setting_S]\r\nSpeed=4\r\nCode=2\r\nStartChar=0\r\nEndChar=0\r\n");
    // Two programs share a header; the second of them is left out.
    home.write("S.NC", "O100 (A)\r\nX1.\r\nO200\r\nX2.\r\nO200\r\nX3.\r\nO300\r\nX4.\r\n");

    ScriptedDialogService boxes;
    RecordingDesktopServices desktop;
    auto form = std::make_unique<TMainForm>(QStringList{home.file("S.NC")}, &boxes);
    form->setDesktopServices(&desktop);
    form->show();
    form->findChild<QToolButton*>("SpeedButton10")->click();
    auto* list = form->findChild<TReadForm*>();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(list));
    ASSERT_EQ(QApplication::focusWidget(), list->CheckListBox1) << "the list has the focus";
    QTest::keyClick(list->CheckListBox1, Qt::Key_Down);
    QTest::keyClick(list->CheckListBox1, Qt::Key_Down);
    QTest::keyClick(list->CheckListBox1, Qt::Key_Space); // the second O200 is unticked
    ASSERT_EQ(list->CheckListBox1->item(2)->checkState(), Qt::Unchecked);
    ASSERT_TRUE(PressAccessible(list, QString::fromUtf8("選択送信")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }, 5000));

    // The window's event loop runs while the control takes the program.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.state() == QProcess::NotRunning; }, 30000))
        << boxes.shownTexts().join(" | ").toStdString();
    EXPECT_EQ(home.read("raw"), QByteArray("O100 (A)\nX1.\nO200\nX2.\nO300\nX4.\n\n%"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form->findChild<QToolButton*>("SpeedButton10")->isEnabled(); }, 10000));
    form.reset();
}
