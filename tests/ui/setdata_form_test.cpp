/*
 * Exercises the communication settings dialog opened from the main window's SpeedButton11. Because
 * the dialog runs its own modal loop, each test queues its actions on a polling timer that fires
 * inside that loop and acts on the active modal form. A helper writes a map of thirty COM entries
 * that point at nonexistent devices unless a test maps some to pseudo-terminals, which keeps the
 * port lists predictable. Tests check enabled states, label colours, typing filters, refused saves
 * and the questions shown through the window's scripted boxes. Afterwards they read back the
 * profile file and the settings file.
 */
#include "platform/qt_dialog_service.h"
#include "profiles/setdata_form.h"
#include "support/pty_pair.h"
#include "support/qt_print.h"
#include "support/temp_home.h"
#include "support/transfer_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The dialog runs its own event loop: what the operator does there is done
// from inside it, once it shows.
void whenSettingsShow(std::function<void(TSetdataForm*)> act)
{
    // The timer lives on the heap and deletes itself after acting. Polling every 10 ms lets it be
    // queued before the click that opens the dialog; ticks before the dialog shows do nothing.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        // qobject_cast gives null for any other modal widget, such as a message box, so those
        // ticks are skipped.
        auto* form = qobject_cast<TSetdataForm*>(QApplication::activeModalWidget());
        if (!form || !form->isVisible())
            return;
        // Stopping before act runs means nested modal loops inside act, such as message boxes,
        // cannot start a second run.
        timer->stop();
        timer->deleteLater();
        act(form);
        // An act that failed an assertion early or left the dialog open still ends its loop, so
        // the click in the test returns.
        if (form->isVisible())
            form->done(QDialog::Rejected); // never leave a test hanging
    });
    timer->start();
}

// A settings folder whose ports lead nowhere unless a test maps them.
void writePorts(const TempHome& home, const QMap<int, QString>& mapped,
                const QByteArray& extra = {})
{
    // Entries 1 to 30 each point at /nonexistent/ttyN unless mapped; for example COM5 becomes
    // /nonexistent/tty5.
    QByteArray ini = "[Ports]\r\n";
    for (int n = 1; n <= 30; ++n)
        ini +=
            "COM" + QByteArray::number(n) + "=" +
            (mapped.contains(n) ? mapped[n].toUtf8() : "/nonexistent/tty" + QByteArray::number(n)) +
            "\r\n";
    // extra goes after the Ports section, so a test can add [Setting] or [Options] keys to the
    // same file.
    home.write("kelvra.INI", ini + extra);
}

// Collects item data rather than shown text, so lists compare by COM name without the device path
// or the in-use mark that the text carries.
QStringList values(const QComboBox* list)
{
    QStringList v;
    for (int i = 0; i < list->count(); ++i)
        v.append(list->itemData(i).toString());
    return v;
}

// The label is looked up by object name and dereferenced at once, so it must exist. These tests
// read red here as the mark of a field that does not apply.
QColor labelColour(TSetdataForm* form, const char* label)
{
    return form->findChild<QLabel*>(QString::fromLatin1(label))
        ->palette()
        .color(QPalette::WindowText);
}

} // namespace

TEST(SettingsDialog, ASaveWritesTheProfileWithTheRulesOfItsSpeedsAndItsName)
{
    TempHome home;
    writePorts(home, {});
    Window w(home);
    bool shown = false;
    whenSettingsShow([&](TSetdataForm* f) {
        shown = true;
        EXPECT_EQ(f->windowTitle(), U("通信設定"));
        // Button1 is the save button; it stays disabled until a field changes.
        EXPECT_FALSE(f->Button1->isEnabled()) << "nothing changed yet";
        EXPECT_EQ(f->PageControl1->tabText(0), U("受信設定"));
        // At first combo 18 is off and its label red. Choosing item 5 in combo 11 turns 18 on and
        // 15 off, which swaps the red label.
        EXPECT_FALSE(f->combo(18)->isEnabled());
        EXPECT_EQ(labelColour(f, "Label18"), QColor(255, 0, 0));
        // A tape punch: feed length, no start signal, no buffer.
        f->combo(11)->setCurrentIndex(5);
        // setCurrentIndex does not emit activated, the signal Qt sends only for a user's choice,
        // so the test emits it by hand to reach the dialog's handler.
        emit f->combo(11)->activated(5);
        EXPECT_TRUE(f->combo(18)->isEnabled());
        EXPECT_FALSE(f->combo(15)->isEnabled());
        EXPECT_EQ(labelColour(f, "Label15"), QColor(255, 0, 0));
        EXPECT_NE(labelColour(f, "Label18"), QColor(255, 0, 0));
        f->combo(18)->setCurrentIndex(2);
        f->combo(24)->setCurrentIndex(1);
        f->Edit1->clear();
        QTest::keyClicks(f->Edit1, "Mill A&B");
        EXPECT_TRUE(f->Button1->isEnabled());
        // Button1Click returns true for a save that went through, and the save button locks again
        // until the next change.
        EXPECT_TRUE(f->Button1Click());
        EXPECT_FALSE(f->Button1->isEnabled());
        // Nothing is unsaved, so Button2Click closes the dialog without a question.
        f->Button2Click();
        EXPECT_FALSE(f->isVisible()) << "saved: no question";
    });
    w.button("SpeedButton11")->click();
    EXPECT_TRUE(shown);
    const QByteArray file = home.read("SetData1.ini");
    // Each expected line must appear somewhere in the file; only the first is tied to its section
    // header.
    for (const char* line : {"[Setting_S]\r\nSpeed=5\r\n", "Signal=1\r\n", "Feed=2\r\n",
                             "Buff=0\r\n", "CRLF_Type=1\r\n", "F_non=N\r\n", "RSignal=1\r\n"})
        EXPECT_TRUE(file.contains(line)) << line << "\n" << file.toStdString();
    // The name is the menu item's, "&" shown as "&".
    const QList<QAction*> menus = w.form->menuBar()->actions();
    QStringList titles;
    for (QAction* m : menus)
        titles.append(m->text());
    // In a menu text Qt shows && as a single literal &, so the typed name Mill A&B keeps its
    // ampersand instead of making a mnemonic.
    EXPECT_TRUE(titles.contains(U("通信設定切換(Mill A&&B)"))) << titles.join("|").toStdString();
    EXPECT_TRUE(w.boxes.shown().isEmpty());
}

TEST(SettingsDialog, ClosingAfterAChangeAsksAndARefusedSaveKeepsTheDialog)
{
    TempHome home;
    writePorts(home, {});
    Window w(home);
    // "Yes": leave without saving.
    whenSettingsShow([&](TSetdataForm* f) {
        // Changing combo 12 is enough to mark the dialog as changed, so leaving asks the question.
        f->combo(12)->setCurrentIndex(2);
        w.boxes.answer(BoxButton::Yes);
        f->Button2Click();
        EXPECT_FALSE(f->isVisible());
    });
    w.button("SpeedButton11")->click();
    EXPECT_EQ(w.boxes.shownTexts(),
              QStringList(U("通信設定が変更されています。\n保存せずに終了しますか？")));
    // Yes discards the change, so no profile file is created.
    EXPECT_FALSE(QFile::exists(home.file("SetData1.ini")));

    // "No" saves first; a save refused for an empty wait time keeps the
    // dialog open with the field in focus; nothing is lost.
    w.boxes.clear();
    whenSettingsShow([&](TSetdataForm* f) {
        f->combo(12)->setCurrentIndex(2);
        // Clearing the wait time is what makes the save behind the No answer fail.
        f->Edit2->clear();
        w.boxes.answer(BoxButton::No);
        // close() goes through the same question as Button2Click, so the scripted No applies here
        // too.
        f->close();
        EXPECT_TRUE(f->isVisible());
        EXPECT_EQ(QApplication::focusWidget(), f->Edit2);
        EXPECT_EQ(f->combo(12)->currentIndex(), 2);
        // The filter drops the letter, so typing x25 leaves 25.
        QTest::keyClicks(f->Edit2, "x25");
        EXPECT_EQ(f->Edit2->text(), "25");
        // The second No saves with a valid wait time, and only then does the dialog close.
        w.boxes.answer(BoxButton::No);
        f->close();
        EXPECT_FALSE(f->isVisible());
    });
    w.button("SpeedButton11")->click();
    const QByteArray file = home.read("SetData1.ini");
    EXPECT_TRUE(file.contains("Code=2\r\n")) << file.toStdString();
    EXPECT_TRUE(file.contains("InvTime=25\r\n"));

    // Escape asks as "戻る" does, once.
    w.boxes.clear();
    whenSettingsShow([&](TSetdataForm* f) {
        f->combo(12)->setCurrentIndex(1);
        w.boxes.answer(BoxButton::Yes);
        // One scripted Yes is enough: the shown texts hold a single question, so Escape asked
        // once.
        QTest::keyClick(f, Qt::Key_Escape);
        EXPECT_FALSE(f->isVisible());
    });
    w.button("SpeedButton11")->click();
    EXPECT_EQ(w.boxes.shownTexts(),
              QStringList(U("通信設定が変更されています。\n保存せずに終了しますか？")));
    // The profile file is byte for byte what the previous save wrote.
    EXPECT_EQ(home.read("SetData1.ini"), file);

    // The program closing (a signal, a logout) dismisses the dialog: no
    // question waits for an answer, and nothing unconfirmed is written.
    w.boxes.clear();
    whenSettingsShow([&](TSetdataForm* f) {
        f->combo(12)->setCurrentIndex(1);
        ASSERT_TRUE(f->Button1->isEnabled());
        // Called while the save button shows a pending change; the dialog must close without
        // asking and without saving.
        DismissOpenDialogs();
        EXPECT_FALSE(f->isVisible());
    });
    w.button("SpeedButton11")->click();
    EXPECT_TRUE(w.boxes.shown().isEmpty());
    EXPECT_EQ(home.read("SetData1.ini"), file);
}

TEST(SettingsDialog, AnotherOpenShowsTheStoredPortsNotThoseLeftInTheLists)
{
    // Pseudo-terminal pairs give real device paths, so mapped ports can be listed as usable.
    PtyPair one, two;
    ASSERT_TRUE(one.ok() && two.ok());
    TempHome home;
    writePorts(home, {{1, one.slavePath()}, {2, two.slavePath()}});
    home.write("SetData1.ini", "[Setting_R]\r\nPort=COM1\r\n");
    Window w(home);
    // COM2 picked, then left without saving.
    whenSettingsShow([&](TSetdataForm* f) {
        ASSERT_EQ(f->combo(4)->currentData().toString(), "COM1");
        const int com2 = f->combo(4)->findData("COM2");
        ASSERT_GE(com2, 0);
        f->combo(4)->setCurrentIndex(com2);
        // setCurrentIndex alone does not emit activated, so the test emits it to reach the
        // dialog's handling of a user's pick.
        emit f->combo(4)->activated(com2);
        w.boxes.answer(BoxButton::Yes);
        f->Button2Click();
    });
    w.button("SpeedButton11")->click();
    QString shown;
    // The second open reads combo 4 as it first shows, before any change.
    whenSettingsShow([&](TSetdataForm* f) { shown = f->combo(4)->currentData().toString(); });
    w.button("SpeedButton11")->click();
    // The stored COM1 comes back, not the COM2 picked in the discarded session.
    EXPECT_EQ(shown, "COM1");
}

TEST(SettingsDialog, PortListsOfferUsablePortsAndKeepTheStoredOne)
{
    PtyPair free, busy, excluded;
    ASSERT_TRUE(free.ok() && busy.ok() && excluded.ok());
    // SlaveHolder keeps the busy pair's slave side open, so COM2 counts as in use.
    SlaveHolder other(busy.slavePath());
    ASSERT_TRUE(other.ok());
    TempHome home;
    // ModemePort1=com3 keeps COM3 out of both lists; the value in lowercase still matches COM3.
    writePorts(home, {{1, free.slavePath()}, {2, busy.slavePath()}, {3, excluded.slavePath()}},
               "[Setting]\r\nModemePort1=com3\r\n");
    home.write("SetData1.ini", "[Setting_R]\r\nPort=COM1\r\n[Setting_S]\r\nPort=COM2\r\n");
    Window w(home);
    whenSettingsShow([&](TSetdataForm* f) {
        // The receive list offers only the usable COM1 and the entry for no port; busy COM2 and
        // excluded COM3 are left out.
        EXPECT_EQ(values(f->combo(4)), QStringList({"COM1", U("設定ﾎﾟｰﾄ無し")}));
        EXPECT_EQ(f->combo(4)->currentText(), "COM1  (" + free.slavePath() + ")");
        // COM2 is held by another program: listed, marked, still chosen.
        EXPECT_EQ(values(f->combo(14)), QStringList({"COM1", "COM2", U("設定ﾎﾟｰﾄ無し")}));
        EXPECT_EQ(f->combo(14)->currentText(),
                  "COM2  (" + busy.slavePath() + U(")  ※使用中または未接続"));
        // A change to combo 12 is needed first; the save button is off without one.
        f->combo(12)->setCurrentIndex(1);
        EXPECT_TRUE(f->Button1Click());
    });
    w.button("SpeedButton11")->click();
    const QByteArray file = home.read("SetData1.ini");
    const QByteArray send = file.mid(file.indexOf("[Setting_S]"));
    // The unusable stored port survives the save unchanged.
    EXPECT_TRUE(send.contains("\r\nPort=COM2\r\n")) << file.toStdString();
    EXPECT_TRUE(send.contains("\r\nCode=1\r\n")) << file.toStdString();
    // The lists judged COM1 usable without opening its device.
    EXPECT_FALSE(free.slaveWasOpened());
}

// The options of the program decide whether the F decimal point and the
// sequence-number fields apply.
TEST(SettingsDialog, OptionsDecideWhetherTheFAndSequenceFieldsApply)
{
    struct Case
    {
        const char* options;
        bool decimalPoint;
        bool sequence;
    };
    // Empty options enable neither field; op20=Y enables only the F decimal point field, and
    // op21=Y only the sequence field.
    const Case cases[] = {
        {"", false, false},
        {"[Options]\r\nop20=Y\r\n", true, false},
        {"[Options]\r\nop21=Y\r\n", false, true},
    };
    for (const Case& c : cases) {
        TempHome home;
        writePorts(home, {}, c.options);
        Window w(home);
        bool shown = false;
        whenSettingsShow([&](TSetdataForm* f) {
            shown = true;
            EXPECT_EQ(f->LabeledEdit[2]->isEnabled(), c.decimalPoint) << c.options;
            EXPECT_EQ(f->LabeledEdit[3]->isEnabled(), c.sequence) << c.options;
        });
        w.button("SpeedButton11")->click();
        // Guards against the timer never seeing the dialog, which would let the expectations
        // inside the lambda pass unchecked.
        EXPECT_TRUE(shown) << c.options;
    }
}

TEST(SettingsDialog, ThePortMapIsEditedInTheProgram)
{
    TempHome home;
    writePorts(home, {});
    Window w(home);
    whenSettingsShow([&](TSetdataForm* f) {
        EXPECT_EQ(f->PageControl1->tabText(4), U("ﾎﾟｰﾄ割当"));
        // The page is reached by keyboard from the name field.
        ASSERT_TRUE(QTest::qWaitForWindowActive(f));
        // Ctrl+PageUp, pressed in the name field, must land on the port-map page, index 4.
        QTest::keyClick(f->Edit1, Qt::Key_PageUp, Qt::ControlModifier);
        EXPECT_EQ(f->PageControl1->currentIndex(), 4);
        // portMapCombo gives the editable combo for one COM number; its accessible name is that
        // COM name.
        QComboBox* com5 = f->portMapCombo(5);
        EXPECT_EQ(com5->accessibleName(), "COM5");
        EXPECT_EQ(com5->currentText(), "/nonexistent/tty5");
        com5->setEditText("/dev/serial/by-id/usb-FTDI_FT232R-if00-port0");
        // A serial device server's port, listed as usable without connecting.
        f->portMapCombo(6)->setEditText("tcp://127.0.0.7:4001");
        EXPECT_TRUE(f->Button1->isEnabled());
        // The save applies the new map at once: the port lists below change without reopening the
        // dialog.
        EXPECT_TRUE(f->Button1Click());
        // The port lists show COM5 behind its new device.
        EXPECT_EQ(f->combo(4)->itemText(0),
                  "COM1  (/nonexistent/tty1)  " + U("※使用中または未接続"));
        EXPECT_EQ(values(f->combo(4)), QStringList({"COM1", "COM6", U("設定ﾎﾟｰﾄ無し")}));
        EXPECT_EQ(f->combo(4)->itemText(1), "COM6  (tcp://127.0.0.7:4001)");
    });
    w.button("SpeedButton11")->click();
    EXPECT_TRUE(
        home.read("kelvra.INI").contains("COM5=/dev/serial/by-id/usb-FTDI_FT232R-if00-port0\r\n"));
    // PortMap::load reads the map back from the settings file, so the saved path is what transfers
    // will use.
    EXPECT_EQ(PortMap::load().devicePath(5), "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0");
    EXPECT_TRUE(home.read("kelvra.INI").contains("COM6=tcp://127.0.0.7:4001\r\n"));
    // Reopening shows the saved entries, not the defaults written by writePorts.
    whenSettingsShow([&](TSetdataForm* f) {
        EXPECT_EQ(f->portMapCombo(5)->currentText(),
                  "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0");
        EXPECT_EQ(f->portMapCombo(6)->currentText(), "tcp://127.0.0.7:4001");
        f->Button2Click();
    });
    w.button("SpeedButton11")->click();
}

TEST(SettingsDialog, ThePortMapRefusesEntriesNoTransferCouldUse)
{
    TempHome home;
    writePorts(home, {});
    const QByteArray stored = home.read("kelvra.INI");
    Window w(home);
    whenSettingsShow([&](TSetdataForm* f) {
        // Each refused entry has its own reason, shown after the entry in the box text.
        const struct
        {
            const char* entry;
            const char* why;
        } cases[] = {
            {"tcp://host", "no port (host:port)"},
            {"tcp://host:70000", "port is not 1-65535"},
            {"ftp://host/x", "not tcp:// or rfc2217://"},
            {"/etc/passwd", "not a serial device"},
        };
        QComboBox* com7 = f->portMapCombo(7);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.entry);
            // Starting each case on page 0 shows that a refused save switches to the port-map page
            // by itself.
            f->PageControl1->setCurrentIndex(0);
            com7->setEditText(c.entry);
            w.boxes.answer(BoxButton::Ok);
            EXPECT_FALSE(f->Button1Click());
            EXPECT_EQ(w.boxes.shownTexts().last(),
                      U("通信ﾎﾟｰﾄに使えない装置です｡\nCOM7 (") + c.entry + "): " + c.why);
            EXPECT_EQ(f->PageControl1->currentIndex(), 4);
            // With an editable combo, focus may sit in the combo's own line edit, so either widget
            // is accepted.
            EXPECT_TRUE(f->focusWidget() == com7 || com7->isAncestorOf(f->focusWidget()));
        }
        // All four refusals together wrote neither the settings file nor a profile file.
        EXPECT_EQ(home.read("kelvra.INI"), stored) << "nothing written";
        EXPECT_FALSE(QFile::exists(home.file("SetData1.ini")));
        // A host with a port in range is accepted and saved.
        com7->setEditText("tcp://host:4001");
        EXPECT_TRUE(f->Button1Click());
    });
    w.button("SpeedButton11")->click();
    EXPECT_TRUE(home.read("kelvra.INI").contains("COM7=tcp://host:4001\r\n"));
}

// The filters of the wait time and the Y/N fields leave the keys that type
// nothing alone: Tab moves on, Escape closes the dialog.
TEST(SettingsDialog, TabAndEscapeWorkInTheFilteredFields)
{
    TempHome home;
    writePorts(home, {});
    Window w(home);
    // Field 0 is the wait time on page 1; field 1 is LabeledEdit[4], a Y/N field on page 2.
    for (int field = 0; field < 2; ++field) {
        SCOPED_TRACE(field);
        bool closed = false;
        whenSettingsShow([&](TSetdataForm* f) {
            ASSERT_TRUE(QTest::qWaitForWindowActive(f));
            QLineEdit* edit = field == 0 ? f->Edit2 : f->LabeledEdit[4]; // ｳｪｲﾄﾀｲﾑ, a Y/N field
            f->PageControl1->setCurrentIndex(field == 0 ? 1 : 2);
            edit->setFocus();
            const QString before = edit->text();
            // Tab must pass through the filter: focus moves on and the text is unchanged.
            QTest::keyClick(edit, Qt::Key_Tab);
            EXPECT_NE(f->focusWidget(), edit);
            EXPECT_EQ(edit->text(), before);
            edit->setFocus();
            // Escape must also pass through and close the dialog; nothing changed, so no question
            // is asked.
            QTest::keyClick(edit, Qt::Key_Escape);
            closed = !f->isVisible();
        });
        w.button("SpeedButton11")->click();
        EXPECT_TRUE(closed);
        EXPECT_TRUE(w.boxes.shown().isEmpty()) << "nothing was changed, nothing asked";
    }
}

TEST(SettingsDialog, TheTestMailTellsWhetherItWent)
{
    TempHome home;
    writePorts(home, {});
    Window w(home);
    whenSettingsShow([&](TSetdataForm* f) {
        // An entry the dialog does not take as an address gets the address-check box and no mail.
        f->LabeledEdit[5]->setText("operator");
        f->Button3Click();
        EXPECT_EQ(w.boxes.shownTexts().value(0), U("メールアドレス確認"));
        EXPECT_TRUE(w.desktop.mails.isEmpty());

        f->LabeledEdit[5]->setText("op@example.com");
        f->LabeledEdit[6]->setText("Mill 3");
        f->Button3Click(); // typed values, not saved ones
        ASSERT_EQ(w.desktop.mails.size(), 1);
        EXPECT_EQ(w.desktop.mails[0].subject, "Mill 3");
        EXPECT_TRUE(w.desktop.mails[0].body.endsWith(U("\nテスト送信")));
        // The count stays at the one box from the bad address; a mail that went shows nothing.
        EXPECT_EQ(w.boxes.shown().size(), 1) << "no box when the mail went";

        // The simulated failure text is shown after the fixed message, on its own line.
        w.desktop.testMailError = "/usr/sbin/sendmail を起動できません: No such file";
        f->Button3Click();
        EXPECT_EQ(w.boxes.shownTexts().value(1),
                  U("テストメールを送信できませんでした｡\n") + w.desktop.testMailError);
        f->Button2Click();
    });
    w.button("SpeedButton11")->click();
}

TEST(SettingsDialog, TypingIsFiltered)
{
    TempHome home;
    writePorts(home, {});
    Window w(home);
    whenSettingsShow([&](TSetdataForm* f) {
        f->Edit2->clear();
        // The letter is dropped as it is typed, so 1a2 leaves 12.
        QTest::keyClicks(f->Edit2, "1a2");
        EXPECT_EQ(f->Edit2->text(), "12");
        QApplication::clipboard()->setText("3x");
        f->Edit2->paste(); // junk is refused whole
        EXPECT_EQ(f->Edit2->text(), "12");

        QLineEdit* mail = f->LabeledEdit[4];
        mail->clear();
        // Digits are dropped and the letter is upper-cased, so 1y becomes Y.
        QTest::keyClicks(mail, "1y");
        EXPECT_EQ(mail->text(), "Y");

        QLineEdit* sendMsg = f->LabeledEdit[1];
        // Typing m30 gives M30, upper-cased as in the Y/N field.
        QTest::keyClicks(sendMsg, "m30");
        EXPECT_EQ(sendMsg->text(), "M30");

        QLineEdit* folder = f->LabeledEdit[7];
        // The * is refused and a box lists every character refused in folder names.
        QTest::keyClicks(folder, "/home/nc*");
        EXPECT_EQ(folder->text(), "/home/nc");
        EXPECT_EQ(w.boxes.shownTexts(),
                  QStringList(U("この文字はフォルダ名に使えません。\n,;*?<>|")));

        // A cancelled folder chooser leaves what was typed.
        w.boxes.answerFileCancel();
        f->BitBtn1Click();
        EXPECT_EQ(folder->text(), "/home/nc");
        ASSERT_EQ(w.boxes.fileRequests().size(), 1);
        EXPECT_EQ(w.boxes.fileRequests()[0].mode, FileDialogRequest::Mode::Folder);
        // The chooser is asked in folder mode, and the chosen path replaces the typed one.
        w.boxes.answerFile("/srv/nc/mill3");
        f->BitBtn1Click();
        EXPECT_EQ(folder->text(), "/srv/nc/mill3");

        // A value the filters would not let in (from a hand-edited file) is
        // refused at save, with the focus on its field.
        mail->setText("x");
        w.boxes.answer(BoxButton::Ok);
        // The refused save returns false, shows the Y/N message and puts the focus on the bad
        // field.
        EXPECT_FALSE(f->Button1Click());
        EXPECT_EQ(w.boxes.shownTexts().last(), U("Y または N を入力して下さい｡"));
        EXPECT_EQ(f->focusWidget(), mail);
        mail->setText("N");
        // Yes then leaves without saving the corrected value.
        w.boxes.answer(BoxButton::Yes);
        f->Button2Click();
    });
    w.button("SpeedButton11")->click();
}

TEST(SettingsDialog, OspProfilesKeepTheirNameAndHaveNoDnc)
{
    TempHome home;
    // SetNo=6 starts with profile 6 selected.
    writePorts(home, {}, "[Setting]\r\nSetNo=6\r\n");
    Window w(home);
    whenSettingsShow([&](TSetdataForm* f) {
        // The profile's name is fixed: the field shows it locked, and combo 25 is off as well.
        EXPECT_EQ(f->Edit1->text(), U("OSP専用_NO.1"));
        EXPECT_FALSE(f->Edit1->isEnabled());
        EXPECT_FALSE(f->combo(25)->isEnabled());
        f->Button2Click();
    });
    w.button("SpeedButton11")->click();
}
