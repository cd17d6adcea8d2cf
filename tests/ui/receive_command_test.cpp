/*
 * These tests run receptions from a fake tape, w.tape, which the transfer side reads like a serial
 * line: from command-line arguments that save and then close the window, from the receive button,
 * and from a folder profile. They also cover the ways a reception ends: a stop, a close of the
 * window, and Escape. Each test checks the saved file, the document the window shows afterwards,
 * and the lines in the CP932 reception log kelvra_R.log. Incomplete data goes to a ".part" file
 * while it arrives, and is kept under an ".incomplete-" name when the reception is cut short.
 */
#include "editor/nc_editor.h"
#include "platform/cp932.h"
#include "serial/tape_code.h"
#include "support/transfer_window.h"

#include <QAction>
#include <QDir>

#include <gtest/gtest.h>

namespace {

// Wraps the ISO codes in 20 NUL bytes on each side; the dereference assumes every character has an
// ISO code.
QByteArray isoTape(const QByteArray& text)
{
    QByteArray bytes(20, '\0');
    for (char c : text)
        bytes += char(*EncodeForLine(uint8_t(c), ConversionMode::Iso));
    return bytes + QByteArray(20, '\0');
}

QString receiveLog(const TempHome& home)
{
    return Cp932::decode(home.read("kelvra_R.log"));
}

} // namespace

TEST(ReceiveCommand, CommandLineReceptionSavesAndCloses)
{
    TempHome home;
    // The arguments make the window receive into O5.NC and then close itself, so the test waits
    // for the window to become hidden.
    Window w(home, {"N=1", "R=" + home.file("O5.NC"), "END"});
    w.tape = isoTape("%\nO5\nG0X1.\nM30\n%\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.form->isVisible(); }, 15000));
    // The file has CRLF line ends, no "%" lines and no final line end, and a space is put between
    // G0 and X1.
    EXPECT_EQ(home.read("O5.NC"), QByteArray("O5\r\nG0 X1.\r\nM30"));
    EXPECT_TRUE(receiveLog(home).endsWith(QString::fromUtf8("  受信完了\n")));
    // mid(19) skips the first 19 characters of the first log line, so only the fixed text after
    // them is compared.
    EXPECT_EQ(receiveLog(home).section('\n', 0, 0).mid(19), QString::fromUtf8("  受信"));
    EXPECT_FALSE(home.read("kelvra.INI").isEmpty()) << "closed the normal way";
}

TEST(ReceiveCommand, FromTheWindowTheFileBecomesTheDocument)
{
    TempHome home;
    Window w(home);
    w.tape = isoTape("%\nO7\nM30\n%\n");
    w.boxes.answerFile(home.file("O7.NC"));
    w.button("SpeedButton9")->click();
    ASSERT_EQ(w.boxes.fileRequests().size(), 1);
    EXPECT_EQ(w.boxes.fileRequests()[0].title, QString::fromUtf8("受信ﾃﾞｰﾀ名"));
    // The file request carries no default name.
    EXPECT_TRUE(w.boxes.fileRequests()[0].fileName.isEmpty());
    ASSERT_TRUE(w.waitForCompletion());
    EXPECT_EQ(w.form->DocumentName(), home.file("O7.NC"));
    EXPECT_EQ(w.form->editor()->plainText(), QStringLiteral("O7\r\nM30"));
    EXPECT_TRUE(w.form->windowTitle().startsWith(QString::fromUtf8("<編集>") + home.file("O7.NC")));
    EXPECT_EQ(w.form->config().RecentFiles.first(), home.file("O7.NC"));
    EXPECT_FALSE(w.form->editor()->isReadOnly());
    EXPECT_TRUE(w.desktop.mails.isEmpty()) << "receptions never mail";
}

TEST(ReceiveCommand, AStopLeavesANewDocumentAndTheChosenFileUntouched)
{
    TempHome home;
    home.write("O8.NC", "kept");
    Window w(home);
    // A single NUL byte, so the reception waits and never gets a program.
    w.tape = QByteArray(1, '\0'); // a control that never starts
    w.boxes.answerFile(home.file("O8.NC"));
    w.button("SpeedButton9")->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.transferPanel(2) == QString::fromUtf8("受信待機中"); }, 5000));
    w.button("SpeedButton13")->click();
    ASSERT_TRUE(w.waitForCompletion());
    EXPECT_EQ(home.read("O8.NC"), QByteArray("kept"));
    // No ".part" file is left behind by the stop.
    EXPECT_FALSE(QFile::exists(home.file("O8.NC.part")));
    EXPECT_EQ(w.form->DocumentName(), QString::fromUtf8("無題"));
    // After the stop the window holds a new untitled document rather than the chosen file.
    EXPECT_EQ(w.form->TitleKind(), 2);
    EXPECT_TRUE(receiveLog(home).contains(QString::fromUtf8("  手動操作にて受信待機中に中止\n")));
}

TEST(ReceiveCommand, OspProfilesReceiveIntoAFolder)
{
    TempHome home;
    QDir(home.path()).mkdir("osp");
    // With a folder as the target, the name comes from the tape's "$PART1" line, giving
    // osp/PART1.MIN.
    Window w(home, {"N=11", "R=" + home.file("osp"), "END"});
    w.tape = isoTape("$PART1%\nO1\nM30\n%\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.form->isVisible(); }, 15000));
    QFile file(home.file("osp/PART1.MIN"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("O1\r\nM30"));
    EXPECT_TRUE(receiveLog(home).contains(QString::fromUtf8("  受信ﾌｧｲﾙ保存先は") +
                                          home.file("osp") + "\n"));
}

// Closing the window while a reception runs asks first: "いいえ" keeps the
// window and the reception, "はい" ends it, and what came is saved (never
// as complete) even with op10 "N".
TEST(ReceiveCommand, ACloseAsksAndThenKeepsWhatCame)
{
    TempHome home;
    Window w(home);
    w.form->config().options.op10 = QStringLiteral("N");
    // There is no closing "%", so the reception is still running when the close is asked for.
    w.tape = isoTape("%\nO9\nG0X1.\n"); // the control has not finished
    w.boxes.answerFile(home.file("O9.NC"));
    w.button("SpeedButton9")->click();
    // Waits until the second line has reached the ".part" file, so there is data to keep.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return home.read(QStringLiteral("O9.NC.part")).contains("G0 X1."); }, 5000));

    w.boxes.answer(BoxButton::No);
    w.form->requestClose();
    ASSERT_EQ(w.boxes.shownTexts().size(), 1);
    EXPECT_TRUE(w.boxes.shownTexts()[0].startsWith(QString::fromUtf8("受信中です｡")));
    EXPECT_TRUE(w.form->isVisible());
    EXPECT_TRUE(w.form->transferRunning());

    w.boxes.answer(BoxButton::Yes);
    w.form->requestClose();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.form->isVisible(); }, 10000));
    // The data is kept only under one "O9.NC.incomplete-" name with a suffix; the chosen name
    // stays unused.
    EXPECT_FALSE(QFile::exists(home.file("O9.NC"))) << "a short program takes no name";
    const QStringList kept = QDir(home.path()).entryList({"O9.NC.incomplete-*"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(home.read(kept.front()), QByteArray("O9\r\nG0 X1."));
    EXPECT_TRUE(receiveLog(home).contains(QString::fromUtf8("  ﾌﾟﾛｸﾞﾗﾑの終了にて受信中に中断\n")));
    EXPECT_FALSE(receiveLog(home).contains(QString::fromUtf8("  受信完了\n")));
}

// Escape (or F3) during a reception stops it like "中止", but a key pressed
// for something else must not throw the tape away: even with op10 "N" what
// came is kept beside the chosen file, which keeps its program, and becomes
// the document under the name that says what it is.
TEST(ReceiveCommand, EscapeKeepsWhatCame)
{
    TempHome home;
    home.write("O9.NC", "the program before");
    Window w(home);
    w.form->config().options.op10 = QStringLiteral("N");
    w.tape = isoTape("%\nO9\nG0X1.\n"); // the control has not finished
    w.boxes.answerFile(home.file("O9.NC"));
    w.button("SpeedButton9")->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return home.read(QStringLiteral("O9.NC.part")).contains("G0 X1."); }, 5000));
    // The key goes to the editor, and the reception still stops.
    QTest::keyClick(w.form->editor(), Qt::Key_Escape);
    ASSERT_TRUE(w.waitForCompletion());
    EXPECT_EQ(home.read("O9.NC"), QByteArray("the program before"));
    const QStringList kept = QDir(home.path()).entryList({"O9.NC.incomplete-*"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(home.read(kept.front()), QByteArray("O9\r\nG0 X1."));
    // The incomplete file becomes the document, while O9.NC keeps its earlier program.
    EXPECT_EQ(w.form->DocumentName(), home.file(kept.front()));
    EXPECT_EQ(w.form->editor()->plainText(), QStringLiteral("O9\r\nG0 X1."));
    EXPECT_TRUE(receiveLog(home).contains(QString::fromUtf8("  ｷｰ操作(F3/Esc)にて受信中に中断\n")));
}
