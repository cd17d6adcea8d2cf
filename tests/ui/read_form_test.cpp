/*
 * These tests drive the split-save and selective-send dialog (TReadForm) through the main window's
 * own actions: the save action, the receive button with splitting on, and the send button. Each
 * test ticks or unticks rows in the dialog's list, presses its buttons, and checks the written
 * files, the shown message texts, the sent data and the logs. Answers to file and message boxes
 * are queued on w.boxes before the click that asks for them, so a dialog's questions are answered
 * without a user.
 */
#include "editor/nc_editor.h"
#include "nctools/read_form.h"
#include "platform/cp932.h"
#include "serial/tape_code.h"
#include "support/transfer_window.h"

#include <QDir>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Builds one string per list row: the row text, plus " ✓" when the row is ticked. This lets one
// comparison check both the labels and the tick states, for example "00002-O1000 (MAIN) ✓".
QStringList listed(const TReadForm* form)
{
    QStringList texts;
    for (int i = 0; i < form->CheckListBox1->count(); ++i)
        texts.append(form->CheckListBox1->item(i)->text() +
                     (form->CheckListBox1->item(i)->checkState() == Qt::Checked ? " ✓" : ""));
    return texts;
}

TReadForm* readForm(const Window& w)
{
    // Returns null until the window has created the dialog, which is why the first lookup in a
    // test is asserted non-null.
    return w.form->findChild<TReadForm*>();
}

bool waitUntilClosed(const Window& w)
{
    // Polls for up to 10000 ms and returns false if the dialog is still visible then, so a
    // caller's ASSERT stops the test instead of hanging.
    return QTest::qWaitFor([&] { return !readForm(w)->isVisible(); }, 10000);
}

} // namespace

TEST(SplitSave, TheTickedProgramsBecomeFilesInTheChosenFolder)
{
    TempHome home;
    home.write("J.NC", "%\r\nO1000 (MAIN)\r\nG90\r\nM30\r\n%\r\nO2000\r\n  G91\r\nM99\r\n");
    const QString out = home.file("out");
    QDir().mkpath(out);
    Window w(home, {home.file("J.NC")});
    w.form->opSaveClick();
    TReadForm* f = readForm(w);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->windowTitle(), QString::fromUtf8("分割保存"));
    EXPECT_EQ(listed(f), QStringList({"00002-O1000 (MAIN) ✓", "00006-O2000 ✓"}));
    EXPECT_TRUE(f->Button1->isVisible());
    EXPECT_FALSE(f->Button5->isVisible());

    // The folder answer is queued before Button1Click, because that click is what asks for a
    // folder.
    w.boxes.answerFile(out);
    f->Button1Click();
    ASSERT_TRUE(waitUntilClosed(w));
    EXPECT_EQ(w.boxes.fileRequests().last().mode, FileDialogRequest::Mode::Folder);
    QDir folder(out);
    // The "(MAIN)" comment is dropped from the name and leaves its space before ".NC", so the
    // first file is "O1000 .NC".
    EXPECT_EQ(folder.entryList(QDir::Files), QStringList({"O1000 .NC", "O2000.NC"}));
    // The file runs from the header to M99; the "%" line is left out, and the leading spaces of "
    // G91" are gone.
    EXPECT_EQ(home.read("out/O2000.NC"), "O2000\r\nG91\r\nM99\r\n");
    // The chosen folder is stored in Sub.ini under DirPath.
    EXPECT_TRUE(home.read("Sub.ini").contains(("DirPath=" + out).toUtf8()));
    EXPECT_FALSE(w.form->isWindowModified());

    // Again, O1000 unticked: the existing O2000.NC is named in one question;
    // No writes nothing, and the unticked program never touches the disk.
    QFile::remove(folder.filePath("O1000 .NC"));
    // Stale contents, so that the outcomes of No and Yes can be told apart.
    home.write("out/O2000.NC", "old");
    w.form->opSaveClick();
    f->CheckListBox1->item(0)->setCheckState(Qt::Unchecked);
    w.boxes.answerFile(out);
    // No to the overwrite question makes the save write nothing, so "old" survives and the dialog
    // stays open for another try.
    w.boxes.answer(BoxButton::No);
    f->Button1Click();
    EXPECT_TRUE(w.boxes.shownTexts().last().startsWith(
        QString::fromUtf8("次のﾌｧｲﾙは既に有ります｡\n") + folder.filePath("O2000.NC")));
    EXPECT_EQ(home.read("out/O2000.NC"), "old");
    EXPECT_TRUE(f->isVisible());
    w.boxes.answerFile(out);
    w.boxes.answer(BoxButton::Yes);
    f->Button1Click();
    ASSERT_TRUE(waitUntilClosed(w));
    EXPECT_EQ(home.read("out/O2000.NC"), "O2000\r\nG91\r\nM99\r\n");
    // Only O2000.NC exists, which shows the unticked O1000 was not recreated.
    EXPECT_EQ(folder.entryList(QDir::Files), QStringList({"O2000.NC"}));

    // Nothing ticked: the dialog says so and stays.
    w.form->opSaveClick();
    // Button3Click unticks every row, so the save has no programs to write.
    f->Button3Click();
    w.boxes.answerFile(out);
    f->Button1Click();
    EXPECT_EQ(w.boxes.shownTexts().last(),
              QString::fromUtf8(
                  "分割保存するﾃﾞｰﾀが見つかりません｡\n選択して分割保存するか中止してください｡"));
    EXPECT_TRUE(f->isVisible());
    f->close();
    EXPECT_FALSE(f->isVisible());
}

TEST(SplitSave, TheDocumentItselfIsNeverOverwritten)
{
    TempHome home;
    // The folder chosen below is home itself, so program O5 would land on the open document O5.NC.
    home.write("O5.NC", "O5\r\nX1\r\nO6\r\nX2\r\n");
    Window w(home, {home.file("O5.NC")});
    w.form->opSaveClick();
    w.boxes.answerFile(home.path());
    // Every question is answered Yes, yet the save still stops at the warning: O5.NC keeps its
    // text, and O6.NC is not written either.
    w.boxes.setDefaultAnswer(BoxButton::Yes); // even when told to overwrite
    readForm(w)->Button1Click();
    EXPECT_TRUE(w.boxes.shownTexts().last().startsWith(
        QString::fromUtf8("編集中のﾌｧｲﾙに上書きする事になります｡\n")));
    EXPECT_EQ(home.read("O5.NC"), "O5\r\nX1\r\nO6\r\nX2\r\n");
    EXPECT_FALSE(QFileInfo::exists(home.file("O6.NC")));
    readForm(w)->close();
}

TEST(SplitSave, TheShiftJisQuestionNamesTheSplitFiles)
{
    TempHome home;
    home.write("J.NC", "O1\r\nX1\r\n");
    const QString out = home.file("out");
    QDir().mkpath(out);
    Window w(home, {home.file("J.NC")});
    // é has no CP932 code, so any split file containing it cannot be saved as Shift-JIS.
    const QString e(QChar(0x00E9)); // no CP932 code
    // This replaces the loaded text, so the split works from the editor's text rather than from
    // the file on disk.
    w.form->editor()->setPlainText("O1\r\nX1\r\nO2\r\nX2 " + e + "\r\nO3\r\nX3 " + e + "\r\n");
    w.form->opSaveClick();
    w.boxes.answerFile(out);
    w.boxes.answer(BoxButton::Cancel);
    readForm(w)->Button1Click();
    ASSERT_EQ(w.boxes.shownTexts().size(), 1);
    // O2 and O3 both contain é; the question names the first file and counts the other as
    // "他1ﾌｧｲﾙ", and "2行目" is é's line inside O2's file.
    EXPECT_TRUE(w.boxes.shownTexts()[0].startsWith(
        QDir(out).filePath("O2.NC") +
        QString::fromUtf8(" 他1ﾌｧｲﾙ には Shift-JIS で保存できない文字が有ります｡\n2行目 ")))
        << w.boxes.shownTexts()[0].toStdString();
    EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty()) << "cancelled: nothing written";
    readForm(w)->close();
}

TEST(SplitSave, ARunningSplitKeepsItsOwnTextAndOptionsAndBlocksAnotherFace)
{
    TempHome home;
    QByteArray text;
    // 20000 small programs, so the split runs long enough to be watched while it is still writing.
    for (int i = 1; i <= 20000; ++i)
        text += "O" + QByteArray::number(i) + "\r\nX1\r\n";
    home.write("MANY.NC", text);
    const QString out = home.file("out");
    QDir().mkpath(out);
    Window w(home, {home.file("MANY.NC")});
    w.form->opSaveClick();
    TReadForm* f = readForm(w);
    w.boxes.answerFile(out);
    f->Button1Click();
    ASSERT_TRUE(f->splitRunning());
    // The dialog's menu bar stays disabled while the split runs, so its options cannot change
    // mid-split.
    EXPECT_FALSE(f->findChild<QMenuBar*>()->isEnabled()) << "the options hold during a split";
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !QDir(out).entryList(QDir::Files).isEmpty(); }, 10000));

    // A close of the program hides the dialog while files are still being
    // written (its own close waits for them); if that close is cancelled,
    // the window must not hand the dialog another text meanwhile.
    f->close();
    // The explicit hide mirrors the program's own close, which hides the dialog without ending the
    // split.
    f->hide();
    ASSERT_TRUE(f->splitRunning());
    EXPECT_TRUE(f->busy());
    // While the split is busy, the save action must not show the dialog again or hand it new text.
    w.form->opSaveClick();
    EXPECT_FALSE(f->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f->splitRunning(); }, 30000));
    EXPECT_TRUE(f->findChild<QMenuBar*>()->isEnabled());
    const QStringList written = QDir(out).entryList(QDir::Files);
    EXPECT_FALSE(written.isEmpty());
    // Fewer than 20000 files shows the close ended the split early; the first file still starts
    // with its "O" header.
    EXPECT_LT(written.size(), 20000) << "the close stopped the split";
    EXPECT_EQ(home.read("out/" + written.first().toUtf8()).left(1), "O");
}

TEST(SplitSave, AReceptionWithSplittingOffersTheReceivedPrograms)
{
    TempHome home;
    // op2=Y in kelvra.INI turns on splitting after a reception.
    home.write("kelvra.INI", "[Options]\r\nop2=Y\r\n");
    Window w(home);
    QByteArray tape(20, '\0');
    // Each character is turned into its ISO tape code between runs of 20 NUL bytes, the same way
    // isoTape does it in the reception tests.
    for (char c : QByteArray("%\nO7\nM30\nO8\nM99\n%\n"))
        tape += char(*EncodeForLine(uint8_t(c), ConversionMode::Iso));
    w.tape = tape + QByteArray(20, '\0');
    w.boxes.answerFile(home.file("R.NC"));
    w.button("SpeedButton9")->click();
    ASSERT_TRUE(w.waitForCompletion());
    ASSERT_NE(readForm(w), nullptr);
    EXPECT_TRUE(readForm(w)->isVisible());
    EXPECT_EQ(listed(readForm(w)), QStringList({"00001-O7 ✓", "00003-O8 ✓"}));
    readForm(w)->close();
}

TEST(SelectiveSend, OnlyTheTickedProgramsGoOutAndEveryCloseUnlocks)
{
    TempHome home;
    // op1=Y makes SpeedButton10 open the dialog in selective-send mode.
    home.write("kelvra.INI", "[Options]\r\nop1=Y\r\n");
    home.write("S.NC", "O1\r\nX1\r\nO2\r\nX2\r\nO2\r\nX3\r\n");
    Window w(home, {home.file("S.NC")});
    w.button("SpeedButton10")->click();
    TReadForm* f = readForm(w);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->windowTitle(), QString::fromUtf8("選択送信"));
    // In send mode the rows carry no line numbers, and both programs with the header O2 are
    // listed.
    EXPECT_EQ(listed(f), QStringList({"O1 ✓", "O2 ✓", "O2 ✓"}));
    EXPECT_TRUE(f->Button5->isVisible());
    EXPECT_FALSE(f->Button1->isVisible());
    EXPECT_TRUE(w.form->editor()->isReadOnly()) << "the list and the send read the same text";

    // Nothing ticked: told, and the dialog stays.
    f->Button3Click();
    f->Button5Click();
    EXPECT_EQ(w.boxes.shownTexts().last(),
              QString::fromUtf8("送信ﾃﾞｰﾀが見つかりません｡\n選択して送信するか中止してください｡"));
    EXPECT_TRUE(f->isVisible());

    // The second of the two programs with the same header is left out.
    f->Button4Click();
    f->CheckListBox1->item(2)->setCheckState(Qt::Unchecked);
    f->Button5Click();
    EXPECT_FALSE(f->isVisible());
    ASSERT_TRUE(w.waitForCompletion());
    ASSERT_EQ(w.sent.size(), 1);
    // The sent data uses LF line ends and begins with a bare newline.
    EXPECT_TRUE(w.sent[0].startsWith("\nO1\nX1\nO2\nX2\n"));
    EXPECT_FALSE(w.sent[0].contains("X3"));
    // The send log is CP932 text and is decoded before the Japanese text is searched for.
    EXPECT_TRUE(Cp932::decode(home.read("kelvra_S.log"))
                    .contains(QString::fromUtf8("  ﾌﾟﾛｸﾞﾗﾑ番号選択で送信\n")));

    // Escape, the close box and "中止" all end the send face and unlock.
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        w.button("SpeedButton10")->click();
        ASSERT_TRUE(f->isVisible());
        if (way == 0)
            QTest::keyClick(f->CheckListBox1, Qt::Key_Escape);
        else if (way == 1)
            f->close();
        else
            f->Button6->click();
        EXPECT_FALSE(f->isVisible());
        ASSERT_TRUE(w.waitForCompletion());
        EXPECT_TRUE(w.button("SpeedButton10")->isEnabled());
        // After each of the three ways out, the send button is enabled again and the editor can be
        // edited.
        EXPECT_FALSE(w.form->editor()->isReadOnly());
    }
    EXPECT_EQ(w.lines, 1) << "nothing else was sent";
}
