/*
 * Drives the DNC start dialog of the transfer window end to end. Each test first arms a polling
 * timer that waits for the modal form and operates it from inside the dialog's own event loop. It
 * then checks the bytes the window sent and the tail of the DNC log. The tests cover a run started
 * from command-line arguments by keyboard, a start pressed with no program chosen, and a data
 * check whose missing subprograms are supplied by an added file and then expanded into the sent
 * stream.
 */
#include "dnc/dnc_form.h"
#include "editor/nc_editor.h"
#include "platform/cp932.h"
#include "support/accessible_press.h"
#include "support/qt_print.h"
#include "support/temp_home.h"
#include "support/transfer_window.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Turns a UTF-8 literal into a QString, so the Japanese captions and messages compare as text.
QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Handed as the settings file to every Window below; it switches DNC_Send on in section Setting_S.
const QByteArray kDncProfile = "[Setting_S]\r\nDNC_Send=1\r\n";

// The start dialog runs its own event loop: what the operator does there is
// done from inside it, once it shows.
void whenDncFormShows(std::function<void(TDncForm*)> act)
{
    // Heap-allocated with no parent, so it outlives this function; it deletes itself through
    // deleteLater once it has found the form.
    auto* timer = new QTimer;
    timer->setInterval(10);
    // Polls every 10 ms; the form must be the active modal widget, visible and the active window,
    // so that key clicks and focus checks inside act reach it.
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* form = qobject_cast<TDncForm*>(QApplication::activeModalWidget());
        if (!form || !form->isVisible() || !form->isActiveWindow())
            return;
        // Stopped before act runs: act may spin the event loop (a message box, a key click), and a
        // further timeout would otherwise run act a second time.
        timer->stop();
        timer->deleteLater();
        act(form);
    });
    timer->start();
}

// Matches either the accessible name or the visible caption; returns the first hit in findChildren
// order, or nullptr when no button matches.
QPushButton* buttonNamed(QWidget* dialog, const QString& caption)
{
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->accessibleName() == caption || b->text() == caption)
            return b;
    return nullptr;
}

} // namespace

TEST(DncCommand, CommandLineRunIsStartedFromTheKeyboard)
{
    TempHome home;
    // Subprogram O2000 comes before the main program O1000, which calls it with L2, that is twice.
    home.write("MAIN.NC", "O2000\r\nG01 X1.\r\nM99\r\nO1000\r\nG90\r\nM98 P2000 L2\r\nM30\r\n");
    bool shown = false;
    whenDncFormShows([&](TDncForm* dialog) {
        shown = true;
        EXPECT_EQ(dialog->windowTitle(), U("ＤＮＣ設定画面"));
        EXPECT_EQ(QApplication::focusWidget(), dialog->ComboBox1) << "the list has the focus";
        // Two entries, one per O number; nothing is preselected, so index -1.
        EXPECT_EQ(dialog->ComboBox1->count(), 2);
        EXPECT_EQ(dialog->ComboBox1->currentIndex(), -1);
        // Placed a little above the middle of the main window.
        const QRect main = dialog->parentWidget()->frameGeometry();
        // Worked example: a main frame at (100, 50) sized 800x600 and a dialog 400 wide give x =
        // 100 + 400 - 200 = 300 and y = max(50 + 300 - 185, 50) = 165.
        EXPECT_EQ(dialog->pos(),
                  QPoint(main.left() + main.width() / 2 - dialog->width() / 2,
                         std::max(main.top() + main.height() / 2 - 185, main.top())));
        // From index -1, two Down presses land on index 1; its text "00004-O1000" pairs the
        // 1-based line number with the program.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        EXPECT_EQ(dialog->ComboBox1->currentText(), U("00004-O1000"));
        EXPECT_TRUE(PressAccessible(dialog, U("開始")));
    });
    // The timer is armed before this constructor, so it is already polling when the dialog opens
    // for the N=1, S=, END arguments.
    Window w(home, {"N=1", "S=" + home.file("MAIN.NC"), "END"}, kDncProfile);
    // The main form hides once the run has ended; the wait allows up to 15 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.form->isVisible(); }, 15000));
    ASSERT_EQ(w.sent.size(), 1);
    // Lines go out with LF only; M98 P2000 L2 becomes two copies of O2000's body, and neither
    // O2000 nor its M99 is sent.
    EXPECT_EQ(w.sent[0], QByteArray("\nO1000\nG90\nG01 X1.\nG01 X1.\nM30\n\n%"));
    // The log is read back from CP932 bytes.
    const QString log = Cp932::decode(home.read("kelvra_D.log"));
    EXPECT_TRUE(log.endsWith(U("  DNC送信完了\n"))) << log.toStdString();
    EXPECT_TRUE(shown);
}

TEST(DncCommand, NothingChosenAsksWhetherToGiveUp)
{
    TempHome home;
    home.write("MAIN.NC", "O1\r\nX1\r\nM30\r\n");
    // Only a file argument is given, so nothing starts until SpeedButton10 is clicked.
    Window w(home, {home.file("MAIN.NC")}, kDncProfile);
    whenDncFormShows([&](TDncForm* dialog) {
        // "開始" is usable only once a program is picked; a press that gets
        // through anyway asks. No: the dialog stays with the list in focus.
        w.boxes.answer(BoxButton::No);
        dialog->Button1Click();
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(w.boxes.shownTexts().value(0),
                  U("ｽﾀｰﾄﾌﾟﾛｸﾞﾗﾑ番号が選択されていません｡\nDNC送信を中止しますか「はい(Y)」"));
        EXPECT_EQ(QApplication::focusWidget(), dialog->ComboBox1);
        // Yes: the run does not start.
        w.boxes.answer(BoxButton::Yes);
        dialog->Button1Click();
    });
    // Opens the start dialog; the timer armed above then acts inside it.
    w.button("SpeedButton10")->click();
    ASSERT_TRUE(w.waitForCompletion());
    // With the run declined, the stop is the only transmission.
    EXPECT_EQ(w.sent.value(0), QByteArray("\x14")) << "only the stop";
    EXPECT_TRUE(Cp932::decode(home.read("kelvra_D.log")).endsWith(U("  送信中止　ｴﾗｰ番号 3025\n")));
    // The editor is writable again once the aborted run is over.
    EXPECT_TRUE(w.form->findChild<NcEditor*>("RichEdit1")->isReadOnly() == false);
}

TEST(DncCommand, TheCheckFindsMissingProgramsAndAnAddedFileSuppliesThem)
{
    TempHome home;
    // P2 is called twice and P3 once, so the check lists two missing numbers, not three.
    home.write("MAIN.NC", "O1\r\nM98 P2\r\nM98 P2\r\nM98 P3\r\nM30\r\n");
    home.write("SUBS.NC", "O2\r\nX2\r\nM99\r\nO3\r\nX3\r\nM99\r\n");
    Window w(home, {home.file("MAIN.NC")}, kDncProfile);
    whenDncFormShows([&](TDncForm* dialog) {
        // The result group stays hidden until the first check runs.
        EXPECT_FALSE(dialog->GroupBox1->isVisible());
        buttonNamed(dialog, U("ﾃﾞｰﾀﾁｪｯｸ"))->click();
        EXPECT_TRUE(dialog->GroupBox1->isVisible());
        EXPECT_EQ(dialog->CheckListBox1->count(), 2); // P2 once
        // The item(0) and item(1) lookups below assume two rows, so on any other count the dialog
        // is closed and the act ends.
        if (dialog->CheckListBox1->count() != 2) {
            dialog->reject();
            return;
        }
        // A row starts with the five-digit line number, then the call with its spaces removed.
        EXPECT_TRUE(dialog->CheckListBox1->item(0)->text().startsWith("00002:M98P2"));
        EXPECT_EQ(dialog->CheckListBox1->item(0)->checkState(), Qt::Unchecked);
        EXPECT_EQ(dialog->Label2->text(),
                  U("2個のﾌﾟﾛｸﾞﾗﾑ番号が見つかりませんでした｡ﾌｧｲﾙを追加して下さい｡"));
        EXPECT_TRUE(dialog->Button4->isEnabled());

        // The file request is answered before the click that asks for it.
        w.boxes.answerFile(home.file("SUBS.NC"));
        buttonNamed(dialog, U("ﾌｧｲﾙ追加"))->click();
        // After an add, both buttons stay disabled until the data is checked again; the list now
        // offers O1, O2 and O3.
        EXPECT_FALSE(dialog->Button4->isEnabled());
        EXPECT_FALSE(dialog->Button1->isEnabled());
        EXPECT_EQ(dialog->ComboBox1->count(), 3);
        EXPECT_TRUE(w.form->findChild<NcEditor*>("RichEdit1")->isModified())
            << "the text is no longer what its file holds";
        buttonNamed(dialog, U("ﾃﾞｰﾀﾁｪｯｸ"))->click();
        EXPECT_EQ(dialog->Label2->text(), U("すべて見つかりました｡"));
        // Row 1, the P3 call, is now marked as found.
        EXPECT_EQ(dialog->CheckListBox1->item(1)->checkState(), Qt::Checked);
        EXPECT_FALSE(dialog->Button3->isEnabled());
        EXPECT_FALSE(dialog->Button4->isEnabled());

        // Choosing O1 is what makes start usable.
        dialog->ComboBox1->setCurrentIndex(0);
        buttonNamed(dialog, U("開始"))->click();
    });
    w.button("SpeedButton10")->click();
    ASSERT_TRUE(w.waitForCompletion());
    ASSERT_EQ(w.sent.size(), 1);
    // Each call is replaced by its subprogram body: X2 twice, then X3.
    EXPECT_EQ(w.sent[0], QByteArray("\nO1\nX2\nX2\nX3\nM30\n\n%"));
    EXPECT_TRUE(w.form->findChild<NcEditor*>("RichEdit1")->isModified())
        << "the run leaves the modified mark";
    const QString log = Cp932::decode(home.read("kelvra_D.log"));
    // The log keeps the first check's "not found" line even though the second check found
    // everything.
    EXPECT_TRUE(log.contains(U("  ﾌﾟﾛｸﾞﾗﾑが見当たりません\n"))) << "the first check's findings";
}
