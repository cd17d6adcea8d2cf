/*
 * Exercises the find and replace dialogs of the main window through their controls, keys, toolbar
 * button and accessible names. FindWindow wraps the transfer Window: it answers every message box
 * with Ok, loads the given text into the editor, and looks up the two dialogs and their children
 * by object name. It also reads and sets selections in editor positions, in which each CRLF counts
 * as two. The tests cover direction and F3, commands disabled by an empty search text or a window
 * lock, replacing one occurrence at a time and all at once with a single undo step, and the
 * program index rebuilt after a replace all.
 */
#include "editor/find_replace_dialog.h"
#include "editor/nc_editor.h"
#include "support/accessible_press.h"
#include "support/temp_home.h"
#include "support/transfer_window.h"
#include "ui/main_form.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

const QString kNotFound = QString::fromUtf8("検索文字列が見当たりません！");

// Window with find and replace helpers; each dialog lookup goes through the form's descendants by
// object name.
struct FindWindow : Window
{
    explicit FindWindow(const TempHome& home, const QByteArray& text) : Window(home)
    {
        // Ok by default, so the not-found box never waits for an answer.
        boxes.setDefaultAnswer(BoxButton::Ok);
        // The bytes are read as UTF-8 and kept with their CRLF line ends.
        editor()->setPlainText(QString::fromUtf8(text));
    }
    NcEditor* editor() const { return form->editor(); }
    FindReplaceDialog* dialog(const char* name) const
    {
        return form->findChild<FindReplaceDialog*>(QString::fromLatin1(name));
    }
    // Dereferences the dialog, so that dialog must already have been opened through FindDoClick or
    // ReplaceClick.
    template <typename T> T* control(const char* dialogName, const char* name) const
    {
        return dialog(dialogName)->findChild<T*>(QString::fromLatin1(name));
    }
    void select(qsizetype from, qsizetype to) { editor()->selectRange(from, to); }
    std::pair<qsizetype, qsizetype> selection() const
    {
        return {editor()->selectionStartPosition(), editor()->selectionEndPosition()};
    }
    // Clicks the button of a dialog that speaks `name`; false when none does.
    bool press(const char* dialogName, const QString& name) const
    {
        // Matches only the accessible name, which carries the accelerator, e.g. "置換(R)"; the
        // visible caption is not compared.
        for (QPushButton* b : dialog(dialogName)->findChildren<QPushButton*>()) {
            if (b->accessibleName() == name) {
                b->click();
                return true;
            }
        }
        return false;
    }
    // The last box as caption: text.
    QString lastBox() const
    {
        // Empty when no box has been shown since the last clear.
        if (boxes.shown().isEmpty())
            return QString();
        // E.g. a not-found box from the find dialog reads "編集: 検索文字列が見当たりません！".
        return boxes.shown().last().caption + QStringLiteral(": ") + boxes.shown().last().text;
    }
};

} // namespace

TEST(FindCommand, DialogTakesTheSelectionAndF3FindsOnwardsInEitherDirection)
{
    TempHome home;
    // Lines start at 0, 4, 13, 22, 27 and 32.
    FindWindow w(home, "O1\r\nG01 X1.\r\ng01 Y2.\r\nG01\r\nG02\r\nM30\r\n");
    // Lines start at 22 ("G01") and 27 ("G02"), so 22..30 spans "G01", the CRLF and "G02".
    w.select(22, 30); // "G01", the line break, "G02"
    w.form->FindDoClick();
    FindReplaceDialog* find = w.dialog("FindDialog1");
    ASSERT_NE(find, nullptr);
    EXPECT_TRUE(find->isVisible());
    EXPECT_EQ(find->windowTitle(), QString::fromUtf8("検索"));
    auto* field = w.control<QLineEdit>("FindDialog1", "SearchText");
    // The line break is dropped from the taken selection: "G01" + "G02".
    EXPECT_EQ(field->text(), QStringLiteral("G01G02"));
    EXPECT_EQ(find->focusWidget(), field);
    EXPECT_TRUE(w.control<QRadioButton>("FindDialog1", "Down")->isChecked());
    // Case and whole-word options are offered but not available.
    EXPECT_FALSE(w.control<QCheckBox>("FindDialog1", "MatchCase")->isEnabled());
    EXPECT_FALSE(w.control<QCheckBox>("FindDialog1", "WholeWord")->isEnabled());

    // Searching for text typed in lower case, from the selection's end.
    field->setText(QStringLiteral("g01"));
    // As an accessibility client presses it (the click comes a moment later).
    ASSERT_TRUE(PressAccessible(find, QString::fromUtf8("次を検索(F)")));
    // The accessible press clicks later, so the box is awaited for up to 2 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.boxes.shown().isEmpty(); }, 2000));
    EXPECT_EQ(w.lastBox(), QString::fromUtf8("編集: ") + kNotFound);
    EXPECT_EQ(w.selection(), std::make_pair(qsizetype(22), qsizetype(30))) << "unchanged";

    // From 0, F3 finds 4-7 ("G01"), 13-16 (the lower-case "g01", so finding ignores case) and
    // 22-25.
    w.editor()->setCaretPosition(0);
    const std::pair<qsizetype, qsizetype> expected[] = {{4, 7}, {13, 16}, {22, 25}};
    for (const auto& match : expected) {
        QTest::keyClick(w.editor(), Qt::Key_F3);
        EXPECT_EQ(w.selection(), match);
    }
    EXPECT_EQ(w.editor()->selectedText(), QStringLiteral("G01"));

    // Upwards from the selected match: the one before, never itself.
    w.control<QRadioButton>("FindDialog1", "Up")->setChecked(true);
    w.boxes.clear();
    // Upwards from the match at 22-25 the next hit is 13-16, not the selected match itself.
    QTest::keyClick(find, Qt::Key_F3);
    EXPECT_EQ(w.selection(), std::make_pair(qsizetype(13), qsizetype(16)));
    // SpeedButton12 is another find-next: from 13-16 upwards it reaches 4-7.
    w.button("SpeedButton12")->click();
    EXPECT_EQ(w.selection(), std::make_pair(qsizetype(4), qsizetype(7)));
    // Nothing lies above 4, so Enter in the field reports not found; the FindNext action below
    // does the same.
    QTest::keyClick(field, Qt::Key_Return); // Enter in the field: find next
    EXPECT_EQ(w.lastBox(), QString::fromUtf8("編集: ") + kNotFound);
    w.boxes.clear();
    w.form->action(QStringLiteral("FindNext"))->trigger();
    EXPECT_EQ(w.lastBox(), QString::fromUtf8("編集: ") + kNotFound);

    // Closed, the dialog keeps its text and direction for find-next.
    find->reject();
    // From the end of the text, the closed dialog's "g01" and Up direction still find the last
    // match, 22-25.
    w.editor()->setCaretPosition(w.editor()->byteLength());
    QTest::keyClick(w.editor(), Qt::Key_F3);
    EXPECT_EQ(w.selection(), std::make_pair(qsizetype(22), qsizetype(25)));
}

TEST(FindCommand, EmptySearchTextAndTheWindowLocksDisableTheCommands)
{
    TempHome home;
    FindWindow w(home, "G01 X1.\r\nG01 Y1.\r\n");
    w.form->FindDoClick();
    w.form->ReplaceClick();
    auto* findNext = w.control<QPushButton>("FindDialog1", "FindNextButton");
    auto* replaceAll = w.control<QPushButton>("ReplaceDialog1", "ReplaceAllButton");
    // Both commands start disabled because both search fields are empty.
    EXPECT_FALSE(findNext->isEnabled());
    EXPECT_FALSE(replaceAll->isEnabled());
    QTest::keyClick(w.editor(), Qt::Key_F3);
    w.form->FindNextClick();
    // With nothing to search for, F3 and FindNextClick show no box and select nothing.
    EXPECT_TRUE(w.boxes.shown().isEmpty());
    EXPECT_FALSE(w.editor()->hasSelectedText());

    QTest::keyClicks(w.control<QLineEdit>("FindDialog1", "SearchText"), QStringLiteral("g01"));
    QTest::keyClicks(w.control<QLineEdit>("ReplaceDialog1", "SearchText"), QStringLiteral("g01"));
    EXPECT_TRUE(findNext->isEnabled());
    EXPECT_TRUE(replaceAll->isEnabled());

    // In transfer mode the find and replace buttons are disabled, even with a search text.
    w.form->SetTransferMode(true);
    EXPECT_FALSE(findNext->isEnabled());
    EXPECT_FALSE(replaceAll->isEnabled());
    EXPECT_FALSE(w.control<QPushButton>("ReplaceDialog1", "ReplaceButton")->isEnabled());
    QTest::keyClick(w.editor(), Qt::Key_F3); // stops the transfer, finds nothing
    EXPECT_FALSE(w.editor()->hasSelectedText());
    w.form->SetTransferMode(false);
    EXPECT_TRUE(findNext->isEnabled());
    EXPECT_TRUE(replaceAll->isEnabled());

    // Scan mode disables finding in the same way, and leaving it enables it again.
    w.form->SetScanMode(true);
    EXPECT_FALSE(findNext->isEnabled());
    w.form->SetScanMode(false);
    EXPECT_TRUE(findNext->isEnabled());
    // None of these steps changed the text.
    EXPECT_EQ(w.editor()->plainText(), QStringLiteral("G01 X1.\r\nG01 Y1.\r\n"));
}

TEST(ReplaceCommand, OneAtATimeOnlyWhatReadsAsTheSearchTextUpperCased)
{
    TempHome home;
    // Upper, lower and upper case again: the middle "g01" shows which occurrences a single replace
    // takes.
    FindWindow w(home, "G01 g01 G01");
    w.form->ReplaceClick();
    FindReplaceDialog* replace = w.dialog("ReplaceDialog1");
    EXPECT_EQ(replace->windowTitle(), QString::fromUtf8("置換"));
    // The replace dialog has no direction buttons.
    EXPECT_EQ(replace->findChild<QRadioButton*>(), nullptr) << "no direction";
    w.control<QLineEdit>("ReplaceDialog1", "SearchText")->setText(QStringLiteral("g01"));
    w.control<QLineEdit>("ReplaceDialog1", "ReplaceText")->setText(QStringLiteral("g02"));
    const QString press = QString::fromUtf8("置換(R)");

    // With nothing selected the first press only selects the first match, 0-3.
    ASSERT_TRUE(w.press("ReplaceDialog1", press)); // nothing selected: only finds
    EXPECT_EQ(w.selection(), std::make_pair(qsizetype(0), qsizetype(3)));
    // The selected "G01" is replaced by the replacement upper-cased ("G02"), and the next match,
    // 4-7, is selected.
    w.press("ReplaceDialog1", press);
    EXPECT_EQ(w.editor()->plainText(), QStringLiteral("G02 g01 G01"));
    EXPECT_EQ(w.selection(), std::make_pair(qsizetype(4), qsizetype(7)));
    // "g01" is found but not replaced, because it does not read as the upper-cased search text
    // "G01"; the press moves on to 8-11.
    w.press("ReplaceDialog1", press); // "g01" in lower case stays
    EXPECT_EQ(w.editor()->plainText(), QStringLiteral("G02 g01 G01"));
    EXPECT_EQ(w.selection(), std::make_pair(qsizetype(8), qsizetype(11)));
    // After the last replacement nothing is left, so the box reports not found and the dialog
    // stays open.
    w.press("ReplaceDialog1", press);
    EXPECT_EQ(w.editor()->plainText(), QStringLiteral("G02 g01 G02"));
    EXPECT_EQ(w.lastBox(), QString::fromUtf8("置換: ") + kNotFound);
    EXPECT_TRUE(replace->isVisible());

    w.editor()->setCaretPosition(0);
    // From 0, "G02" no longer matches, so the first hit is "g01" at 4-7.
    ASSERT_TRUE(w.press("ReplaceDialog1", QString::fromUtf8("次を検索(F)")));
    EXPECT_EQ(w.selection(), std::make_pair(qsizetype(4), qsizetype(7)));
}

TEST(ReplaceCommand, ReplaceAllFromTheStartInOneUndoStepThenTheIndexIsRebuilt)
{
    TempHome home;
    const QByteArray original = "G01 X1.\r\nO1000\r\nG01 Y1.(G01)\r\nO1001\r\ng01\r\n";
    FindWindow w(home, original);
    // The selected "G01" becomes the search text of the dialog.
    w.select(0, 3); // the first occurrence selected
    w.form->ReplaceClick();
    FindReplaceDialog* replace = w.dialog("ReplaceDialog1");
    EXPECT_EQ(w.control<QLineEdit>("ReplaceDialog1", "SearchText")->text(), QStringLiteral("G01"));
    w.control<QLineEdit>("ReplaceDialog1", "ReplaceText")->setText(QStringLiteral("g01x"));
    // Replace all matches regardless of case: the comment's "(G01)" and the closing lower-case
    // "g01" both become "G01X".
    ASSERT_TRUE(w.press("ReplaceDialog1", QString::fromUtf8("すべて置換(A)")));
    EXPECT_EQ(w.editor()->plainText(),
              QStringLiteral("G01X X1.\r\nO1000\r\nG01X Y1.(G01X)\r\nO1001\r\nG01X\r\n"));
    EXPECT_EQ(w.lastBox(), QString::fromUtf8("すべて置換: すべて置換しました｡"));
    // Unlike the not-found case at the end of this test, a successful replace all closes the
    // dialog and puts the caret at 0.
    EXPECT_FALSE(replace->isVisible());
    EXPECT_EQ(w.editor()->caretPosition(), 0);
    EXPECT_TRUE(w.editor()->isModified());

    // One undo restores every occurrence at once.
    w.form->EditUndoClick();
    EXPECT_EQ(w.editor()->plainText().toUtf8(), original);
    EXPECT_FALSE(w.editor()->isUndoAvailable()) << "one step undid it all";

    // Program numbers changed by a replace all are in the index once it has
    // been rebuilt.
    w.form->Timer4Timer();
    ASSERT_EQ(w.form->programIndex().size(), 2);
    // "o100" matches both programs regardless of case, turning them into O2000 and O2001.
    w.control<QLineEdit>("ReplaceDialog1", "SearchText")->setText(QStringLiteral("o100"));
    w.control<QLineEdit>("ReplaceDialog1", "ReplaceText")->setText(QStringLiteral("o200"));
    w.boxes.clear();
    w.press("ReplaceDialog1", QString::fromUtf8("すべて置換(A)"));
    // The replace all starts a rebuild that has not finished on return; it is awaited for up to 5
    // s.
    EXPECT_FALSE(w.form->indexScan().IndexScanDone);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.form->indexScan().IndexScanDone; }, 5000));
    ASSERT_EQ(w.form->programIndex().size(), 2);
    EXPECT_EQ(w.form->programIndex().at(1).text, QStringLiteral("O2001"));

    // Nothing to replace: the dialog stays and the text too.
    w.form->ReplaceClick();
    w.boxes.clear();
    w.press("ReplaceDialog1", QString::fromUtf8("すべて置換(A)"));
    EXPECT_EQ(w.lastBox(), QString::fromUtf8("すべて置換: ") + kNotFound);
    EXPECT_TRUE(replace->isVisible());
}

// A replace is a change without a key: "戻す" follows it at once, and an undo
// back to the saved text (no longer "modified") still refreshes the index.
TEST(ReplaceCommand, UndoFollowsAReplaceAndAnUndoToTheSavedTextRefreshesTheIndex)
{
    TempHome home;
    FindWindow w(home, "O1000\r\nG01\r\nO1001\r\n");
    w.form->Timer4Timer();
    ASSERT_EQ(w.form->programIndex().size(), 2);
    // No undo is available yet after the load.
    QToolButton* undo = w.button("SpeedButton7");
    EXPECT_FALSE(undo->isEnabled());
    // Collects the index entries' texts in order for comparison.
    auto indexTexts = [&] {
        QStringList texts;
        for (int i = 0; i < w.form->programIndex().size(); ++i)
            texts.append(w.form->programIndex().at(i).text);
        return texts;
    };

    w.form->ReplaceClick();
    w.control<QLineEdit>("ReplaceDialog1", "SearchText")->setText(QStringLiteral("O100"));
    w.control<QLineEdit>("ReplaceDialog1", "ReplaceText")->setText(QStringLiteral("O200"));
    ASSERT_TRUE(w.press("ReplaceDialog1", QString::fromUtf8("すべて置換(A)")));
    // The undo button must come on without any key press after the replace.
    EXPECT_TRUE(QTest::qWaitFor([&] { return undo->isEnabled(); }, 5000))
        << "no key was pressed after the replace";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return indexTexts() == QStringList({"O2000", "O2001"});
        },
        5000));

    // Undo through the menu action that Ctrl+Z triggers.
    w.form->findChild<QAction*>("EditUndo")->trigger(); // Ctrl+Z
    EXPECT_EQ(w.editor()->plainText(), QStringLiteral("O1000\r\nG01\r\nO1001\r\n"));
    EXPECT_FALSE(w.editor()->isModified());
    // The editor is back to its saved state, and yet the index must still return to O1000 and
    // O1001.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return indexTexts() == QStringList({"O1000", "O1001"});
        },
        5000))
        << indexTexts().join(' ').toStdString();
    // With the only step undone, the undo button goes off again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !undo->isEnabled(); }, 5000));
}
