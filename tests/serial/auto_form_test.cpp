/*
 * Drives the automatic-switch dialog by sending key events straight to its edit field, and records
 * each message box through a scripted dialog service instead of showing it. Before each test the
 * fixture places the form against a main-window rectangle, shows and activates it, and flushes
 * pending events. The tests cover placement and captions, which characters the field takes, how
 * Enter moves the focus, and what the two buttons confirm. A last test checks AutoSelection's key
 * classification on its own.
 */
#include "platform/window_placement.h"
#include "serial/auto_form.h"
#include "serial/auto_selection.h"
#include "support/scripted_dialog_service.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

class AutoFormTest : public ::testing::Test
{
protected:
    AutoFormTest()
    {
        // This is set before show() so that the placement checked in the first test is taken from
        // this rectangle.
        form.setMainWindowGeometry(QRect(100, 200, 800, 600));
        form.show();
        form.activateWindow();
        QApplication::processEvents();
    }

    void type(const QString& text)
    {
        for (QChar c : text) {
            // Each character is sent as a separate KeyPress with key code 0 and the character as
            // its text.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(form.LabeledEdit1, &press);
        }
    }
    void press(int key)
    {
        // Return carries "\r" as its text, the character the key classification treats as Enter;
        // other keys carry no text.
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier,
                        key == Qt::Key_Return ? QString("\r") : QString());
        QApplication::sendEvent(form.LabeledEdit1, &event);
    }

    ScriptedDialogService dialogs;
    TAutoForm form{dialogs};
};

TEST_F(AutoFormTest, ShowsItselfCentredWithAnEmptyField)
{
    EXPECT_EQ(form.windowTitle(), "自動切替");
    EXPECT_TRUE(form.LabeledEdit1->text().isEmpty());
    EXPECT_EQ(form.pos(), CentredOn(QRect(100, 200, 800, 600), form.size()));
    EXPECT_EQ(form.Button1->text(), "ＯＮ");
    EXPECT_EQ(form.Button2->text(), "ｷｬﾝｾﾙ");
}

TEST_F(AutoFormTest, OnlyDigitsZeroToFiveAndMinusAreTyped)
{
    type("16A -5");
    EXPECT_EQ(form.LabeledEdit1->text(), "1-5");
    // There is one message box for each of the three refusals, and the accepted "1", "-" and "5"
    // remain in the field.
    ASSERT_EQ(dialogs.shown().size(), 3); // "6", "A" and the blank were refused
    for (const BoxRequest& box : dialogs.shown()) {
        EXPECT_EQ(box.text, "この文字は変更できません｡\n");
        EXPECT_EQ(box.caption, "確認");
        EXPECT_EQ(box.icon, BoxIcon::Error);
        EXPECT_EQ(box.buttons, int(BoxButton::Ok));
    }
    type("2"); // a fourth character does not fit
    EXPECT_EQ(form.LabeledEdit1->text(), "1-5");

    press(Qt::Key_Backspace);
    EXPECT_EQ(form.LabeledEdit1->text(), "1-");
}

TEST_F(AutoFormTest, EnterMovesToOnOnlyWithText)
{
    // Enter on the empty field is refused with one message and leaves the form open.
    press(Qt::Key_Return);
    EXPECT_EQ(dialogs.shown().size(), 1);
    EXPECT_TRUE(form.isVisible());

    type("2");
    press(Qt::Key_Return);
    EXPECT_EQ(dialogs.shown().size(), 1);
    EXPECT_TRUE(form.isVisible()); // Enter does not confirm by itself
    EXPECT_TRUE(form.Button1->hasFocus());
}

TEST_F(AutoFormTest, OnConfirmsTheNumberAndCancelDoesNot)
{
    type("1-3");
    form.Button1->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.SelectionNumber(), "1-3");

    // Showing the form again clears the field, so each transfer starts without the previous
    // number.
    form.show();
    QApplication::processEvents();
    EXPECT_TRUE(form.LabeledEdit1->text().isEmpty()); // typed anew for every transfer
    type("4");
    form.Button2->click();
    EXPECT_EQ(form.result(), QDialog::Rejected);
}

TEST(AutoSelection, KeyClassification)
{
    using AutoSelection::KeyVerdict;
    for (QChar c : QString("012345-\b"))
        EXPECT_EQ(AutoSelection::ClassifyKey(c, false), KeyVerdict::Accept) << int(c.unicode());
    for (QChar c : QString("6789aA +.*"))
        EXPECT_EQ(AutoSelection::ClassifyKey(c, false), KeyVerdict::Refuse) << int(c.unicode());
    // The second argument is whether the field is empty: Enter is refused then, and otherwise it
    // moves on to the ON button.
    EXPECT_EQ(AutoSelection::ClassifyKey('\r', true), KeyVerdict::Refuse);
    EXPECT_EQ(AutoSelection::ClassifyKey('\r', false), KeyVerdict::ConfirmOn);
}

} // namespace
