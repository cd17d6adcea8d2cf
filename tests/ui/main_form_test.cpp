/*
 * Tests the main window on its own, with its message boxes and file requests answered by a
 * ScriptedDialogService and its files kept in a temporary home. The MainFormTest fixture builds a
 * TMainForm on each open() call, shows it and flushes pending events. Its helpers write files,
 * find children by object name, read status-bar panels by position and run the index timer by
 * hand. The tests cover titles and the size panel, the program index and jumps, save and exit
 * questions, the transfer and scan locks, bar layout, completion, drag and drop, recovery after a
 * signal, undo tracking against the saved text, and Shift-JIS file names.
 */
#include "ui/main_form.h"

#include "editor/document_files.h"
#include "editor/nc_editor.h"
#include "platform/cp932.h"
#include "platform/native_path.h"
#include "support/scripted_dialog_service.h"
#include "support/temp_home.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

class MainFormTest : public ::testing::Test
{
protected:
    // Replacing form destroys any previous window; processEvents lets work queued during startup
    // run before the test looks.
    void open(const QStringList& arguments = {})
    {
        form = std::make_unique<TMainForm>(arguments, &dialogs);
        form->show();
        QCoreApplication::processEvents();
    }
    // Returns the absolute path of the written file.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        home.write(name, bytes);
        return home.file(name);
    }
    // A missing child is recorded as a test failure, and the lookup still returns nullptr.
    template <typename T> T* find(const char* name)
    {
        T* w = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Panels are numbered in the order findChildren returns StatusBar1's labels.
    QString panel(int n)
    {
        return form->findChild<QWidget*>(QStringLiteral("StatusBar1"))
            ->findChildren<QLabel*>()
            .value(n)
            ->text();
    }
    // The debounce timer is stopped first so it cannot fire again mid-test; the rebuild then runs
    // synchronously.
    void runIndexTimer()
    {
        form->timer4()->stop();
        form->Timer4Timer();
    }
    QByteArray programText()
    {
        QByteArray text;
        for (int n = 1; n <= 300; ++n)
            text += (n == 1 || n == 150 || n == 190 || n == 260 ? "O" + QByteArray::number(n)
                                                                : QByteArray("G01 X1.")) +
                    "\r\n";
        return text;
    }

    TempHome home;
    ScriptedDialogService dialogs;
    std::unique_ptr<TMainForm> form;
};

} // namespace

TEST_F(MainFormTest, OpenFromCommandLineShowsTitleSizeAndPrograms)
{
    const QString path = writeFile(QStringLiteral("A.NC"), programText());
    open({path});
    EXPECT_EQ(form->windowTitle(), QStringLiteral("<編集>") + path + QStringLiteral(" - Kelvra") +
                                       form->VersionSuffix());
    // Worked example: 296 lines of 9 bytes plus "O1", "O150", "O190" and "O260" with their CRLFs
    // give 2686 bytes, and 2686 / 1024 prints as "2.623KB".
    EXPECT_EQ(panel(0), QStringLiteral("ｻｲｽﾞ : ") +
                            QString::number(QFileInfo(path).size() / 1024.0, 'f', 3) +
                            QStringLiteral("KB"));
    runIndexTimer();
    auto* combo = find<QComboBox>("ComboBox1");
    // One entry per program line of programText.
    ASSERT_EQ(combo->count(), 4);
    EXPECT_EQ(combo->itemText(3), QStringLiteral("00260-O260"));
    EXPECT_EQ(form->ProgramLetter(), QStringLiteral("O"));
    EXPECT_EQ(form->config().RecentFiles.first(), path);
    EXPECT_EQ(form->config().DataFolder, home.path());
}

TEST_F(MainFormTest, TitlesPerKind)
{
    open();
    EXPECT_TRUE(form->windowTitle().startsWith(QStringLiteral("Kelvra") + form->VersionSuffix() +
                                               QStringLiteral(" (Win98/Me/2000/XP)")));
    // With op22 set to "Y", open1Click starts an untitled new document rather than opening a file.
    form->options().op22 = QStringLiteral("Y");
    form->open1Click();
    EXPECT_EQ(form->windowTitle(),
              QStringLiteral("<新規作成>無題 - Kelvra") + form->VersionSuffix());
    EXPECT_EQ(panel(0), QStringLiteral("ｻｲｽﾞ"));
    // Letters typed in lower case reach the text in upper case.
    QTest::keyClicks(form->editor(), QStringLiteral("g01x100"));
    QCoreApplication::processEvents();
    EXPECT_EQ(form->editor()->plainText(), QStringLiteral("G01X100"));
    EXPECT_EQ(form->windowTitle(),
              QStringLiteral("<編集><変更>無題 - Kelvra") + form->VersionSuffix());
    EXPECT_EQ(panel(4), QStringLiteral("<変更>"));
    EXPECT_EQ(panel(1), QStringLiteral("1 , 8"));
}

TEST_F(MainFormTest, ProgramLetterFollowsTheDocument)
{
    open();
    form->editor()->setFocus();
    // A colon typed at the start of a line becomes the program letter O; after N it stays a colon.
    QTest::keyClicks(form->editor(), QStringLiteral("o1\r:2\rN:3"));
    EXPECT_EQ(form->editor()->plainText(), QStringLiteral("O1\r\nO2\r\nN:3"));
}

TEST_F(MainFormTest, SaveOfUntitledAsksForAName)
{
    open();
    QTest::keyClicks(form->editor(), QStringLiteral("O1"));
    const QString target = home.file(QStringLiteral("B.NC"));
    dialogs.answerFile(target, 1);
    // Untitled, so a save first asks for a name through the file request scripted above.
    form->FileSaveClick();
    ASSERT_EQ(dialogs.fileRequests().size(), 1);
    EXPECT_EQ(form->DocumentName(), target);
    // Written exactly as typed, with no line end added.
    EXPECT_EQ(home.read(QStringLiteral("B.NC")), QByteArray("O1"));
    // No file is created under the untitled placeholder name.
    EXPECT_FALSE(QFile::exists(QStringLiteral("無題")));
    EXPECT_FALSE(form->editor()->isModified());
    EXPECT_EQ(form->TitleKind(), 1);
}

TEST_F(MainFormTest, ExitWithCancelKeepsTheText)
{
    open();
    QTest::keyClicks(form->editor(), QStringLiteral("N10"));
    // Cancel answers the save question, and the window stays open with its text.
    dialogs.answer(BoxButton::Cancel);
    form->FileExit1Click();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->editor()->plainText(), QStringLiteral("N10"));
    ASSERT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(dialogs.shown().first().caption, QStringLiteral("編集"));
    // No lets the window close during teardown without a further question.
    dialogs.answer(BoxButton::No); // let the fixture close it
    form->close();
}

TEST_F(MainFormTest, JumpSelectsTheProgramLineAndDropsStaleEntries)
{
    open({writeFile(QStringLiteral("A.NC"), programText())});
    runIndexTimer();
    auto* combo = find<QComboBox>("ComboBox1");
    form->ComboBox1Click(2);
    EXPECT_EQ(form->editor()->caretLine(), 189 + 0); // selection runs forward on line 190
    EXPECT_EQ(form->editor()->selectedText(), QStringLiteral("O190"));
    EXPECT_EQ(form->editor()->firstVisibleLine(), 188);

    // Edit line 150, then pick its entry: it goes, and the caret's program is selected.
    form->editor()->setCaretPosition(form->editor()->lineStart(149) + 1);
    form->editor()->replaceSelection(QStringLiteral("X"));
    form->editor()->setCaretPosition(form->editor()->lineStart(200));
    form->ComboBox1Click(1);
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->currentText(), QStringLiteral("00190-O190"));
}

TEST_F(MainFormTest, JumpFromACallOrAGotoToItsTarget)
{
    QByteArray text = "O1000 (MAIN)\r\nM98 P1234\r\nIF [#1 EQ 1] GOTO 30\r\n  N30 G01 X1.\r\n"
                      "GOTO 40\r\nM98 P#100\r\n";
    for (int i = 0; i < 60; ++i)
        text += "G01 X1.\r\n";
    text += "O1234\r\nN40 X2.\r\nM99\r\n";
    for (int i = 0; i < 60; ++i)
        text += "G01 X1.\r\n"; // room to scroll the target up
    open({writeFile(QStringLiteral("J.NC"), text)});
    NcEditor* editor = form->editor();
    const auto jumpFrom = [&](int line) {
        editor->setCaretPosition(editor->lineStart(line));
        form->jumpClick();
    };
    // Each jump must work both from a scan of the text and from the program index.
    for (bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "with the index" : "without the index");
        if (indexed)
            runIndexTimer();
        jumpFrom(1);
        EXPECT_EQ(editor->caretLine(), 66);
        EXPECT_EQ(editor->selectedText(), QStringLiteral("O1234"));
        EXPECT_EQ(editor->firstVisibleLine(), 65); // the second visible line
        if (indexed)
            EXPECT_EQ(find<QComboBox>("ComboBox1")->currentText(), QStringLiteral("00067-O1234"));
        jumpFrom(2); // the N word is selected where it stands
        EXPECT_EQ(editor->selectedText(), QStringLiteral("N30"));
        EXPECT_EQ(editor->caretLine(), 3);
        EXPECT_TRUE(dialogs.shown().isEmpty());
        EXPECT_TRUE(panel(6).isEmpty());
    }
    // What cannot be found says so and leaves the caret where it was.
    const struct
    {
        int line;
        const char* text;
        const char* caption;
    } failures[] = {
        {4, "同ﾌﾟﾛｸﾞﾗﾑ内のｼｰｹﾝｽ番号40 は\n検索出来ませんでした｡!!", nullptr},
        {5, "ﾏｸﾛ変数は検索出来ません｡", "飛び先検索"},
        {6, "GOTO文､M98文,G65文を選択してください｡", "飛び先検索"},
    };
    for (const auto& f : failures) {
        dialogs.clear();
        jumpFrom(f.line);
        EXPECT_EQ(editor->caretLine(), f.line);
        EXPECT_EQ(dialogs.shownTexts(), QStringList(QString::fromUtf8(f.text)));
        if (f.caption)
            EXPECT_EQ(dialogs.shown().first().caption, QString::fromUtf8(f.caption));
    }
    // An index entry the text no longer has is not trusted.
    editor->setCaretPosition(editor->lineStart(66));
    editor->selectRange(editor->lineStart(66), editor->lineStart(66) + 5);
    editor->replaceSelection(QStringLiteral("O7777"));
    editor->setCaretPosition(0);
    editor->replaceSelection(QStringLiteral("O1234\r\n"));
    dialogs.clear();
    jumpFrom(2); // M98 P1234 moved one line down
    EXPECT_EQ(editor->caretLine(), 0);
    EXPECT_TRUE(dialogs.shown().isEmpty());
    // The text is modified, so No answers the close question during teardown.
    dialogs.setDefaultAnswer(BoxButton::No);
}

TEST_F(MainFormTest, IncrementalRebuildAfterEnters)
{
    open({writeFile(QStringLiteral("A.NC"), programText())});
    runIndexTimer();
    form->editor()->setCaretPosition(form->editor()->lineStart(199));
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(form->editor(), Qt::Key_Return);
    QCoreApplication::processEvents();
    // The edit only starts the debounce timer; the rebuild runs once the timer is run by hand.
    EXPECT_TRUE(form->timer4()->isActive()); // debounced
    runIndexTimer();
    QList<int> lines;
    for (const ProgramIndexEntry& e : form->programIndex().entries())
        lines.append(e.line);
    EXPECT_EQ(lines, (QList<int>{1, 150, 190, 263}));
    EXPECT_EQ(find<QComboBox>("ComboBox1")->currentIndex(), 2);
}

TEST_F(MainFormTest, LocksAndEditCommandRefresh)
{
    open();
    auto* abort = find<QToolButton>("SpeedButton13");
    EXPECT_FALSE(abort->isEnabled());
    // Refreshes the edit commands: nothing is selected, so cut is off while paste stays on.
    form->EditMenuClick();
    EXPECT_FALSE(form->action(QStringLiteral("EditCut"))->isEnabled());
    EXPECT_FALSE(find<QToolButton>("SpeedButton5")->isEnabled());
    EXPECT_TRUE(form->action(QStringLiteral("EditPaste"))->isEnabled());

    // Transfer mode swaps the bars and locks sending and SpeedButton1, while abort and stop_s come
    // on.
    form->SetTransferMode(true);
    EXPECT_TRUE(abort->isEnabled());
    EXPECT_FALSE(find<QToolButton>("SpeedButton1")->isEnabled());
    EXPECT_FALSE(form->action(QStringLiteral("Send"))->isEnabled());
    EXPECT_TRUE(form->action(QStringLiteral("stop_s"))->isEnabled());
    EXPECT_TRUE(find<QWidget>("StatusBar2")->isVisible());
    // F3 and Escape abort while the abort button is enabled.
    QTest::keyClick(form->editor(), Qt::Key_F3);
    // F3 does not search here; it sets the abort request.
    EXPECT_TRUE(form->transferControl().AbortRequested);
    form->SetTransferMode(false);
    EXPECT_FALSE(abort->isEnabled());
    EXPECT_TRUE(find<QToolButton>("SpeedButton1")->isEnabled());
    EXPECT_TRUE(find<QWidget>("StatusBar1")->isVisible());

    // A bare rebuild leaves abort disabled; only a wait on an unfinished rebuild (IndexScanDone
    // false, waitingForIndexScan true) enables it.
    form->SetScanMode(true);
    EXPECT_FALSE(abort->isEnabled()) << "nobody waits for the rebuild: nothing to stop";
    EXPECT_TRUE(form->action(QStringLiteral("Send"))->isEnabled()); // the tray stays
    form->SetScanMode(false);
    form->indexScan().IndexScanDone = false;
    form->indexScan().waitingForIndexScan = true;
    form->SetScanMode(true);
    EXPECT_TRUE(abort->isEnabled()) << "a wait for the rebuild can be ended";
    form->indexScan().waitingForIndexScan = false;
    form->SetScanMode(false);
    EXPECT_FALSE(abort->isEnabled());

    // Panel 1 shows "1 , 1" here whatever text is passed.
    form->SetEditorStatus(1, QStringLiteral("anything"));
    EXPECT_EQ(panel(1), QStringLiteral("1 , 1"));
    EXPECT_EQ(form->minimumSize(), QSize(626, 400));
}

TEST_F(MainFormTest, BarFaces)
{
    open();
    form->ShowTransferBar();
    EXPECT_FALSE(find<QComboBox>("ComboBox1")->isVisible());
    EXPECT_TRUE(find<QLineEdit>("LabeledEdit1")->isVisible());
    EXPECT_TRUE(find<QLabel>("Label2")->isVisible());
    form->ShowProgramNumberBar();
    EXPECT_TRUE(find<QComboBox>("ComboBox1")->isVisible());
    EXPECT_FALSE(find<QLineEdit>("LabeledEdit2")->isVisible());

    // The list never covers its label, whatever font the label gets; every
    // control of the bar has a name an operator's tools can find it by.
    auto* label = find<QLabel>("Label1");
    // The label's end is measured in its own font, so the check holds with any font size.
    const int labelEnd = label->x() + QFontMetrics(label->font()).horizontalAdvance(label->text());
    EXPECT_GT(find<QComboBox>("ComboBox1")->x(), labelEnd);
    EXPECT_GT(find<QToolButton>("BitBtn1")->x(), find<QComboBox>("ComboBox1")->geometry().right());
    // The list takes its accessible name from the label's text.
    EXPECT_EQ(find<QComboBox>("ComboBox1")->accessibleName(), label->text());
    EXPECT_EQ(find<QLineEdit>("LabeledEdit1")->accessibleName(), "DSR");
    EXPECT_EQ(find<QLineEdit>("LabeledEdit2")->accessibleName(), "CTS");
    EXPECT_FALSE(find<QToolButton>("BitBtn1")->accessibleName().isEmpty());
}

TEST_F(MainFormTest, CompletionOnF1)
{
    // The definitions file lists the completion words; op19=Y in the settings file is set before
    // open.
    home.write(QStringLiteral("kelvra.DEF"), "GOTO\r\nG65\r\nM98\r\nM99\r\n");
    home.write(QStringLiteral("kelvra.INI"), "[Options]\r\nop19=Y\r\n");
    open();
    form->editor()->setFocus();
    QTest::keyClicks(form->editor(), QStringLiteral("m"));
    QTest::keyClick(form->editor(), Qt::Key_F1);
    // F1 completes "m" to the first word starting with M and selects the added part, "98".
    EXPECT_EQ(form->editor()->plainText(), QStringLiteral("M98"));
    EXPECT_EQ(form->editor()->selectedText(), QStringLiteral("98"));
    // A second F1 gives the next word, M99.
    QTest::keyClick(form->editor(), Qt::Key_F1);
    EXPECT_EQ(form->editor()->plainText(), QStringLiteral("M99"));
    // A letter typed after the completion goes after it, upper-cased.
    QTest::keyClicks(form->editor(), QStringLiteral("p"));
    EXPECT_EQ(form->editor()->plainText(), QStringLiteral("M99P"));
}

TEST_F(MainFormTest, CaretPanelsAndSelectProgram)
{
    open({writeFile(QStringLiteral("A.NC"),
                    Cp932::encode(QStringLiteral("%\r\nO1 (あ)\r\nN1\r\nO2\r\n")))});
    form->editor()->setCaretPosition(form->editor()->lineStart(1) + 4);
    form->ShowCaretPosition();
    // Panel 1 is 1-based line and column; panel 2 shows, in parentheses, the hex code of the
    // character after the caret as CP932 encodes it.
    EXPECT_EQ(panel(1), QStringLiteral("2 , 5"));
    EXPECT_EQ(panel(2), QStringLiteral("(82A0)"));
    form->editor()->setCaretPosition(form->editor()->lineStart(2) + 2);
    form->ShowCaretPosition();
    // At the end of a line there is no character, so panel 2 is empty.
    EXPECT_EQ(panel(2), QString()); // end of the line
    // Selects the caret's whole program, from its O line up to the line before O2.
    form->FileNukidasiClick();
    EXPECT_EQ(form->editor()->selectedText(), QStringLiteral("O1 (あ)\r\nN1\r\n"));
    EXPECT_EQ(panel(5), QStringLiteral("選択範囲"));
}

// File > 終了 with changes: one question; "いいえ" closes at once and leaves
// the file as it was. "はい" saves the text as it stands, never an emptied one.
TEST_F(MainFormTest, ExitAsksOnceAndNoLeavesTheFile)
{
    const QString path = writeFile(QStringLiteral("O1.NC"), "O1\r\nG0 X1.\r\n");
    open({path});
    QTest::keyClicks(form->editor(), QStringLiteral("N10"));
    dialogs.answer(BoxButton::No);
    // No closes the window at once, after exactly one question.
    form->FileExit1Click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(dialogs.shownTexts(),
              QStringList(path + QStringLiteral(" への変更を保存しますか？")));
    // The file is left exactly as it was loaded.
    EXPECT_EQ(home.read(QStringLiteral("O1.NC")), QByteArray("O1\r\nG0 X1.\r\n"));

    dialogs.clear();
    open({path});
    QTest::keyClicks(form->editor(), QStringLiteral("N20"));
    dialogs.answer(BoxButton::Yes);
    dialogs.answerFile(path, 1);
    // Yes saves the edited text, N20 typed at position 0, and no second box appears.
    form->FileExit1Click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(dialogs.shown().size(), 1);
    EXPECT_EQ(home.read(QStringLiteral("O1.NC")), QByteArray("N20O1\r\nG0 X1.\r\n"));
}

// Space is the step key of a step send wherever the focus is in the window,
// once per press.
TEST_F(MainFormTest, SpaceStepsOncePerPressWhereverTheFocusIs)
{
    open();
    auto* step = find<QToolButton>("SpeedButton14");
    form->SetTransferMode(true);
    // Transfer mode with a read-only editor, as a step send runs; the step button is enabled by
    // hand.
    form->editor()->setReadOnly(true);
    step->setEnabled(true);
    int clicks = 0;
    // Counts any press of the abort button, which must stay at zero even while it has the focus.
    QObject::connect(find<QToolButton>("SpeedButton13"), &QToolButton::clicked, [&] { ++clicks; });
    for (QWidget* target :
         {static_cast<QWidget*>(form->editor()), static_cast<QWidget*>(form.get()),
          static_cast<QWidget*>(find<QToolButton>("SpeedButton13"))}) {
        target->setFocus();
        // Reset before each press so each target proves its own request.
        form->transferControl().StepRequested = false;
        // Falls back to the form when the application reports no focus widget.
        QWidget* receiver = QApplication::focusWidget() ? QApplication::focusWidget() : form.get();
        QTest::keyClick(receiver, Qt::Key_Space);
        // exchange reads the flag and clears it in one step.
        EXPECT_TRUE(form->transferControl().StepRequested.exchange(false))
            << target->objectName().toStdString();
    }
    EXPECT_EQ(clicks, 0) << "a focused 中止 is not pressed by the step key";
    EXPECT_FALSE(form->transferControl().AbortRequested);
    EXPECT_EQ(form->editor()->plainText(), QString()) << "the space is not typed";
    form->SetTransferMode(false);
}

// A file dropped anywhere on the window, the editor included, opens.
TEST_F(MainFormTest, AFileDroppedOnTheEditorOpens)
{
    const QString path = writeFile(QStringLiteral("O7.NC"), "O7\r\nM30\r\n");
    open();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    // Both the URL and the path as text are offered.
    data.setText(path); // as file managers offer it
    // The events go to the editor's viewport, which receives drops in a text edit.
    QWidget* target = form->editor()->viewport();
    const QPoint at(20, 10);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // The dropped file becomes the document, replacing the empty untitled one.
    EXPECT_EQ(form->DocumentName(), path);
    EXPECT_EQ(form->editor()->plainText(), QStringLiteral("O7\r\nM30\r\n"));
}

// A close of the program (a signal, the tray's exit) that comes while an open
// asks about unsaved edits leaves them to the close's own question: the open
// does not go on and load another file over them.
TEST_F(MainFormTest, AnOpenInterruptedByACloseLeavesTheEdits)
{
    const QString first = writeFile(QStringLiteral("O1.NC"), "O1\r\n");
    const QString other = writeFile(QStringLiteral("O7.NC"), "O7\r\nM30\r\n");
    open({first});
    form->editor()->replaceSelection(QStringLiteral("G01 X1.\r\n"));
    ASSERT_TRUE(form->editor()->isModified());
    const QString edited = form->editor()->plainText();
    // Fires on the first box, the open's unsaved-edit question, and clears itself so it runs once;
    // a real modal dialog is on screen when the close request comes.
    dialogs.whenShown = [&](const BoxRequest&) {
        dialogs.whenShown = nullptr;
        QDialog question(form.get()); // on screen, as the real one is
        question.setModal(true);
        question.show();
        form->requestClose(TMainForm::CloseOrigin::Signal);
    };
    // None is what the question returns when the close dismisses it.
    dialogs.answer(BoxButton::None); // the close dismisses the question
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(other)});
    QWidget* target = form->editor()->viewport();
    QDragEnterEvent enter(QPoint(20, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(20, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // Only the open's question was shown; the interrupted open went no further.
    EXPECT_EQ(dialogs.shownTexts().size(), 1);
    EXPECT_EQ(form->DocumentName(), first);
    EXPECT_EQ(form->editor()->plainText(), edited);
    EXPECT_TRUE(form->editor()->isModified());
}

// A text Shift-JIS cannot hold ("Ø" in a comment) is never written lossily
// without the operator: UTF-8 keeps it, Cancel writes nothing.
TEST_F(MainFormTest, SavingWhatShiftJisCannotHoldAsksFirst)
{
    const QString path = writeFile(QStringLiteral("O2.NC"), "O2\r\n");
    open({path});
    form->editor()->setCaretPosition(form->editor()->byteLength());
    // "Ø" goes at the end of the text, after "O2\r\n".
    form->editor()->replaceSelection(QString::fromUtf8("(Ø10)"));
    // Cancel at the warning writes nothing, and the text stays modified.
    dialogs.answer(BoxButton::Cancel);
    form->FileSaveClick();
    EXPECT_EQ(home.read(QStringLiteral("O2.NC")), QByteArray("O2\r\n"));
    EXPECT_TRUE(form->editor()->isModified());
    ASSERT_EQ(dialogs.shown().size(), 1);
    // The warning names the character that cannot be held, between 「 and 」.
    EXPECT_TRUE(dialogs.shown().first().text.contains(QString::fromUtf8("「Ø」")));

    // Yes writes UTF-8 with a byte order mark: EF BB BF, then Ø as C3 98.
    dialogs.answer(BoxButton::Yes);
    form->FileSaveClick();
    EXPECT_EQ(home.read(QStringLiteral("O2.NC")), QByteArray("\xEF\xBB\xBFO2\r\n(\xC3\x98"
                                                             "10)"));
    EXPECT_FALSE(form->editor()->isModified());
}

// A signal with unsaved edits asks nobody: the text goes to the recovery
// file and the program closes; the next start offers it back, unsaved, under
// the document's name. "いいえ" there drops it.
TEST_F(MainFormTest, ASignalKeepsUnsavedEditsForTheNextStart)
{
    const QString file = writeFile(QStringLiteral("O1.NC"), "O1\r\n");
    open({file});
    form->editor()->replaceSelection(QStringLiteral("G01 X1.\r\n"));
    const QString edited = form->editor()->plainText();
    // Closed for a signal: no box, and the text goes to kelvra_recovered.txt as UTF-8.
    form->requestClose(TMainForm::CloseOrigin::Signal);
    EXPECT_TRUE(dialogs.shownTexts().isEmpty()) << "no question";
    EXPECT_FALSE(form->isVisible()) << "closed";
    EXPECT_EQ(home.read("O1.NC"), QByteArray("O1\r\n")) << "the file is left as it was";
    EXPECT_EQ(QString::fromUtf8(home.read("kelvra_recovered.txt")), edited);
    // Destroys the window so the next open() starts afresh.
    form.reset();

    // Yes at the next start takes the text back under its document's name, still modified, and the
    // recovery file is removed.
    dialogs.answer(BoxButton::Yes);
    open();
    QCoreApplication::processEvents();
    ASSERT_EQ(dialogs.shownTexts().size(), 1);
    EXPECT_TRUE(dialogs.shownTexts().first().contains(file));
    EXPECT_EQ(form->editor()->plainText(), edited);
    EXPECT_TRUE(form->editor()->isModified());
    EXPECT_EQ(form->DocumentName(), file);
    EXPECT_FALSE(QFileInfo::exists(home.file("kelvra_recovered.txt"))) << "taken back";
    form.reset();

    // A bare recovery text with no name file is offered too.
    home.write("kelvra_recovered.txt", "O9\r\n");
    dialogs.answer(BoxButton::No);
    open();
    QCoreApplication::processEvents();
    // Two, because the offer from the earlier start is still in the list.
    EXPECT_EQ(dialogs.shownTexts().size(), 2);
    EXPECT_TRUE(form->editor()->plainText().isEmpty());
    // No empties nothing but the offer: the editor stays empty and the recovery file is deleted.
    EXPECT_FALSE(QFileInfo::exists(home.file("kelvra_recovered.txt"))) << "declined";
}

// A signal while the recovered text is offered closes the program without
// taking the dismissal for "いいえ": the text is offered again next time.
TEST_F(MainFormTest, ASignalDuringTheRecoveryOfferKeepsTheText)
{
    home.write("kelvra_recovered.txt", "O9\r\n");
    // The close arrives while the recovery offer is on screen; the hook clears itself so it runs
    // once.
    dialogs.whenShown = [&](const BoxRequest&) {
        dialogs.whenShown = nullptr;
        form->requestClose(TMainForm::CloseOrigin::Signal);
    };
    // The scripted No is what the dismissed offer returns; it must not be taken as a refusal.
    dialogs.answer(BoxButton::No); // what the dismissed question reads as
    open();
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.shownTexts().size(), 1);
    // The file is kept, so the next start offers it again.
    EXPECT_EQ(home.read("kelvra_recovered.txt"), QByteArray("O9\r\n"));
}

// A recovered text taken back is an unsaved edit: the title and the modified
// panel say so, and the size panel shows its size as after a load.
TEST_F(MainFormTest, ARecoveredTextShowsModifiedWithItsSize)
{
    const QString file = writeFile(QStringLiteral("O9.NC"), "O9\r\n");
    home.write("kelvra_recovered.txt", "O9\r\nG01 X1.\r\nM30\r\n");
    // The name file gives the recovered text its document name.
    home.write("kelvra_recovered.name", file.toUtf8());
    dialogs.answer(BoxButton::Yes);
    open();
    QCoreApplication::processEvents();
    ASSERT_EQ(form->editor()->plainText(), QStringLiteral("O9\r\nG01 X1.\r\nM30\r\n"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("<編集><変更>") + file +
                                       QStringLiteral(" - Kelvra") + form->VersionSuffix());
    EXPECT_EQ(panel(4), QStringLiteral("<変更>"));
    // 18 bytes: "O9\r\n" is 4, "G01 X1.\r\n" 9 and "M30\r\n" 5.
    EXPECT_EQ(panel(0), QStringLiteral("ｻｲｽﾞ : ") + FormatDocumentSize(18, false));
}

// The title and the modified panel follow the editor: an undo back to the
// saved text shows it unchanged, a redo (or an undo past a save) changed.
TEST_F(MainFormTest, UndoAndRedoAcrossTheSavedTextFollowTheTitle)
{
    const QString path = writeFile(QStringLiteral("O1.NC"), "O1\r\n");
    open({path});
    const QString edited =
        QStringLiteral("<編集><変更>") + path + QStringLiteral(" - Kelvra") + form->VersionSuffix();
    const QString unchanged =
        QStringLiteral("<編集>") + path + QStringLiteral(" - Kelvra") + form->VersionSuffix();
    QTest::keyClicks(form->editor(), QStringLiteral("N1"));
    QCoreApplication::processEvents();
    ASSERT_EQ(form->windowTitle(), edited);

    // Each step's expected modified state; the title and panel 4 must agree with it after every
    // step.
    const struct
    {
        const char* step;
        std::function<void()> act;
        bool modified;
    } steps[] = {
        {"undo to the loaded text", [&] { form->EditUndoClick(); }, false},
        {"redo", [&] { form->editor()->redo(); }, true},
        {"save", [&] { form->FileSaveClick(); }, false},
        {"undo past the save", [&] { form->EditUndoClick(); }, true},
        {"redo to the saved text", [&] { form->editor()->redo(); }, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        step.act();
        // The title and the panel may update through queued events, so those are flushed before
        // checking.
        QCoreApplication::processEvents();
        ASSERT_EQ(form->editor()->isModified(), step.modified);
        EXPECT_EQ(form->windowTitle(), step.modified ? edited : unchanged);
        EXPECT_EQ(panel(4), step.modified ? QStringLiteral("<変更>") : QString());
    }
}

// A file whose name on disk is Shift-JIS (with a byte that is not even that)
// is named recognisably in the title and the recent list, is saved to that
// very file, and opens again from the recent list after the next start.
TEST_F(MainFormTest, AShiftJisFileNameShowsSavesAndComesBackFromTheRecentList)
{
    // The name is built from raw bytes through NativePath::decode; shown is how the title and
    // recent list must print it, with the byte that is not Shift-JIS escaped as \xFF.
    const QString path =
        home.path() + QLatin1Char('/') + NativePath::decode("\x83\x65\x83\x58\x83\x67\xFF.NC");
    const QString shown = home.path() + QString::fromUtf8("/テスト\\xFF.NC");
    // Reads by the native name; "(none)" when the file cannot be opened.
    const auto readBack = [&] {
        QFile file;
        return NativePath::open(file, path, QIODevice::ReadOnly, nullptr) ? file.readAll()
                                                                          : QByteArray("(none)");
    };
    // Qt could not name the file to remove it with the folder.
    const auto removeFile = qScopeGuard([&] { ::unlink(NativePath::encode(path).constData()); });
    {
        QFile file;
        ASSERT_TRUE(NativePath::open(file, path, QIODevice::WriteOnly, nullptr));
        file.write("O1\r\n");
    }
    open({path});
    EXPECT_EQ(form->windowTitle(), QStringLiteral("<編集>") + shown + QStringLiteral(" - Kelvra") +
                                       form->VersionSuffix());
    // "N1" goes in at position 0, and the save must reach the very same file.
    form->editor()->replaceSelection(QStringLiteral("N1"));
    form->FileSaveClick();
    EXPECT_EQ(readBack(), QByteArray("N1O1\r\n"));
    dialogs.answer(BoxButton::No);
    // Writing the settings on exit puts the path in the recent list for the next start.
    form->FileExit1Click(); // writes the settings
    ASSERT_FALSE(form->isVisible());

    open();
    // Compared as encoded bytes, the form the file system uses.
    ASSERT_EQ(NativePath::encode(form->config().RecentFiles.first()), NativePath::encode(path));
    // MenuFile0 is the first recent-file entry, labelled "&1 " plus the readable name.
    QAction* recent = form->findChild<QAction*>(QStringLiteral("MenuFile0"));
    ASSERT_NE(recent, nullptr);
    EXPECT_EQ(recent->text(), QStringLiteral("&1 ") + shown);
    recent->trigger();
    EXPECT_EQ(form->DocumentName(), path);
    EXPECT_EQ(form->editor()->plainText(), QStringLiteral("N1O1\r\n"));
}

// A dropped file whose name is Shift-JIS opens by its bytes, which Qt's own
// reading of the link would turn into U+FFFD.
TEST_F(MainFormTest, AShiftJisFileDroppedOpens)
{
    // The name is built from raw bytes through NativePath::decode.
    const QString path = home.path() + QLatin1Char('/') + NativePath::decode("\x83\x65.NC");
    const auto removeFile = qScopeGuard([&] { ::unlink(NativePath::encode(path).constData()); });
    {
        QFile file;
        ASSERT_TRUE(NativePath::open(file, path, QIODevice::WriteOnly, nullptr));
        file.write("O7\r\n");
    }
    open();
    QMimeData data;
    // The URL percent-encodes the raw name bytes, keeping '/', so the link carries the bytes
    // themselves.
    data.setUrls({QUrl(QStringLiteral("file://") +
                       QString::fromLatin1(NativePath::encode(path).toPercentEncoding("/")))});
    QWidget* target = form->editor()->viewport();
    QDragEnterEvent enter(QPoint(20, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(20, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    // The document name matches the decoded path built from those bytes.
    EXPECT_EQ(form->DocumentName(), path);
    EXPECT_EQ(form->editor()->plainText(), QStringLiteral("O7\r\n"));
}
