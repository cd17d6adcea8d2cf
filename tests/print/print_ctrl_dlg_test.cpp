/*
 * Exercises the print settings dialog through a real window. whenSettingsShow polls for the dialog
 * once it is modal and acts on its controls from inside the dialog's own event loop. The test then
 * checks the stored PrintSettings, and what closing the window writes to kelvra.INI and Sub.ini.
 * ScriptedPrintDialogs takes the printer button's page setup request, so it is only counted in
 * pageSetupAsked.
 */
#include "print/print_command.h"
#include "print/print_ctrl_dlg.h"
#include "print/scripted_print_dialogs.h"
#include "support/transfer_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The dialog runs its own event loop: what the operator does there is done
// from inside it, once it shows.
void whenSettingsShow(std::function<void(TPrintCtrlDlg*)> act)
{
    // The timer is made on the heap and frees itself with deleteLater, since it must outlive this
    // function and fire while the dialog's exec loop runs.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto* dialog = qobject_cast<TPrintCtrlDlg*>(QApplication::activeModalWidget());
        // If no modal widget is active yet, or a different one is, the timer keeps polling every
        // 10 ms.
        if (!dialog || !dialog->isVisible())
            return;
        // Stopping before act runs keeps a later tick from acting a second time while act
        // processes events.
        timer->stop();
        timer->deleteLater();
        act(dialog);
        // Nothing more happens if act already closed the dialog with 保存 or 戻る. Otherwise,
        // rejecting it lets the trigger call return.
        if (dialog->isVisible())
            dialog->reject(); // never leave a test hanging
    });
    timer->start();
}

QList<QWidget*> Controls(TPrintCtrlDlg* d)
{
    // The list is in the expected Tab order, and names[i] in the test pairs with the control at
    // the same index.
    return {d->CkBoxFilePath, d->CkBoxFileName, d->CkBoxLineNo, d->Edit2,   d->Edit1,  d->Edit4,
            d->Edit3,         d->CkBoxPageNum,  d->Button3,     d->Button1, d->Button2};
}

} // namespace

// "印刷設定" shows the settings read from kelvra.INI, keeps the two headers
// exclusive, takes only digits in the margins, stores on "保存", and the
// program writes them back to section Print when it closes.
TEST(PrintSettingsDialog, ShowsEditsAndStoresTheSettingsOfSectionPrint)
{
    TempHome home;
    home.write("kelvra.INI", "[Print]\r\nFullPath=0\r\nFileName=1\r\nPage=0\r\nLineNo=1\r\n"
                             "TopMargin=7\r\nBottomMargin=8\r\nLeftMargin=9\r\nRightMargin=6\r\n");
    Window w(home);
    ScriptedPrintDialogs dialogs;
    w.form->printing().setDialogs(&dialogs);
    bool shown = false;
    whenSettingsShow([&](TPrintCtrlDlg* d) {
        shown = true;
        EXPECT_EQ(d->windowTitle(), QString::fromUtf8("印刷設定"));
        EXPECT_FALSE(d->CkBoxFilePath->isChecked());
        EXPECT_TRUE(d->CkBoxFileName->isChecked());
        EXPECT_TRUE(d->CkBoxLineNo->isChecked());
        EXPECT_FALSE(d->CkBoxPageNum->isChecked());
        EXPECT_EQ(d->Edit2->text(), "7");
        EXPECT_EQ(d->Edit3->text(), "8");
        EXPECT_EQ(d->Edit1->text(), "9");
        EXPECT_EQ(d->Edit4->text(), "6");
        EXPECT_FALSE(d->Button1->isEnabled());

        // Every control is named by its caption and reached with Tab.
        const QStringList names = {"フルパス名を印刷",
                                   "ファイル名を印刷",
                                   "行番号を印刷",
                                   "上余白 ㎜",
                                   "左余白 ㎜",
                                   "右余白 ㎜",
                                   "下余白 ㎜",
                                   "ページ番号を印刷",
                                   "プリンタ設定",
                                   "保存",
                                   "戻る"};
        QList<QWidget*> reached;
        QWidget* at = d->CkBoxFilePath;
        // Walks the focus chain once around, starting from the first checkbox. Only visible
        // widgets that take Tab focus are kept, so labels drop out.
        do {
            if (at->isVisible() && (at->focusPolicy() & Qt::TabFocus))
                reached.append(at);
            at = at->nextInFocusChain();
        } while (at != d->CkBoxFilePath);
        const QList<QWidget*> controls = Controls(d);
        EXPECT_EQ(reached, controls);
        for (int i = 0; i < controls.size(); ++i)
            EXPECT_EQ(controls[i]->accessibleName(), names[i]);

        // Checking full path clears file name, since the two headers exclude each other. It also
        // enables 保存, which was disabled before any change.
        QTest::mouseClick(d->CkBoxFilePath, Qt::LeftButton);
        EXPECT_TRUE(d->CkBoxFilePath->isChecked());
        EXPECT_FALSE(d->CkBoxFileName->isChecked());
        EXPECT_TRUE(d->Button1->isEnabled());
        d->CkBoxPageNum->setFocus();
        QTest::keyClick(d->CkBoxPageNum, Qt::Key_Space);
        EXPECT_TRUE(d->CkBoxPageNum->isChecked());

        d->Edit1->clear();
        // Letters, the dot, minus and space are refused and only two digits fit, so "1a.-2 9"
        // leaves "12". Backspace then 5 gives "15".
        QTest::keyClicks(d->Edit1, "1a.-2 9");
        EXPECT_EQ(d->Edit1->text(), "12"); // two digits at most
        QTest::keyClick(d->Edit1, Qt::Key_Backspace);
        QTest::keyClicks(d->Edit1, "5");
        EXPECT_EQ(d->Edit1->text(), "15");
        d->Edit3->setText("x"); // pasted: not a number, stored as 0

        QTest::mouseClick(d->Button3, Qt::LeftButton); // プリンタ設定
        EXPECT_EQ(dialogs.pageSetupAsked, 1);
        QTest::mouseClick(d->Button1, Qt::LeftButton); // 保存
        EXPECT_FALSE(d->isVisible());
    });
    w.form->action("PrintSetting")->trigger();
    ASSERT_TRUE(shown);
    // The order matches the INI keys: FullPath, FileName, Page, LineNo, then the top, bottom, left
    // and right margins. Edit3's "x" becomes the bottom margin 0.
    const PrintSettings expected{true, false, true, true, 7, 0, 15, 6};
    EXPECT_EQ(w.form->config().print, expected);

    // "戻る" keeps what was stored.
    whenSettingsShow([&](TPrintCtrlDlg* d) {
        EXPECT_TRUE(d->CkBoxFilePath->isChecked());
        EXPECT_EQ(d->Edit1->text(), "15");
        // The file-name click is dropped by 戻る, so the configuration still equals expected.
        QTest::mouseClick(d->CkBoxFileName, Qt::LeftButton);
        QTest::mouseClick(d->Button2, Qt::LeftButton);
    });
    w.form->action("PrintSetting")->trigger();
    EXPECT_EQ(w.form->config().print, expected);

    // Closing writes section Print back with the same key order and CRLF line ends as the file
    // written at the start.
    w.form->requestClose();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.form->isVisible(); }, 10000));
    const QByteArray ini = home.read("kelvra.INI");
    EXPECT_TRUE(ini.contains("[Print]\r\nFullPath=1\r\nFileName=0\r\nPage=1\r\nLineNo=1\r\n"
                             "TopMargin=7\r\nBottomMargin=0\r\nLeftMargin=15\r\nRightMargin=6\r\n"))
        << ini.toStdString();
    const QByteArray sub = home.read("Sub.ini");
    EXPECT_TRUE(sub.contains("[PrintSetPos]")) << sub.toStdString();
}
