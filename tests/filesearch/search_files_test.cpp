/*
 * Drives the file search dialog as a user or an accessibility client would: controls are found by
 * their accessible names, text is typed with key clicks, and OK is pressed through the
 * accessibility interface. TempHome gives each test its own home folder, and Window a main form
 * whose message boxes and beeps are recorded and can be answered. The tests check input
 * upper-casing, the boxes for a malformed mask and for unreadable files, the result texts, opening
 * a hit at its line after the question about unsaved edits, the histories written to Sub.ini,
 * buttons that do not move while a search runs, and non-UTF-8 file names opened from the results
 * and from the command line.
 */
#include "editor/nc_editor.h"
#include "filesearch/search_files.h"
#include "platform/cp932.h"
#include "platform/native_path.h"
#include "support/accessible_press.h"
#include "support/transfer_window.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Depth-first over the accessibility tree; the first node whose Name equals the text wins, and a
// null node gives null.
QAccessibleInterface* findNamed(QAccessibleInterface* node, const QString& name)
{
    if (!node)
        return nullptr;
    if (node->text(QAccessible::Name) == name)
        return node;
    for (int i = 0; i < node->childCount(); ++i) {
        if (QAccessibleInterface* found = findNamed(node->child(i), name))
            return found;
    }
    return nullptr;
}

// The widget an accessibility client finds under `name`.
template <typename T> T* control(QWidget* dialog, const QString& name)
{
    // qobject_cast gives null when the named control is of another widget type, so a type mismatch
    // fails like a missing name.
    QAccessibleInterface* found = findNamed(QAccessible::queryAccessibleInterface(dialog), name);
    return found ? qobject_cast<T*>(found->object()) : nullptr;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(SearchFilesDialog, SearchesATreeByItsAccessibleControlsAndOpensAHitAtItsLine)
{
    TempHome home;
    const QString root = home.file("NC Data");
    const QString hitFile = root + "/dir (1)/O100(a).nc";
    writeFile(hitFile, "%\r\nO100\r\n" + Cp932::encode(QString::fromUtf8("(表面)\r\n")) +
                           "M98 P2000\r\nM30\r\n%\r\n");
    writeFile(root + "/other.nc", "M98 P2000\r\n");
    writeFile(root + "/skip.txt", "M98 P2000\r\n");
    // The dangling link is the one entry that cannot be read, which the box at the end must name.
    ASSERT_EQ(symlink("nowhere", QFile::encodeName(root + "/gone.nc").constData()), 0);
    Window w(home);
    // Typing makes the document modified, so opening a hit later has to ask about the edits first.
    QTest::keyClicks(w.form->editor(), "G01"); // edits not saved yet

    w.form->action("FileSearch1")->trigger();
    auto* dialog = w.form->findChild<TSearchFiles*>("SearchFiles");
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("ﾌｧｲﾙ検索"));

    auto* text = control<QComboBox>(dialog, QString::fromUtf8("検索文字"));
    auto* folder = control<QComboBox>(dialog, QString::fromUtf8("対象ﾌｫﾙﾀﾞ"));
    auto* masks = control<QComboBox>(dialog, QString::fromUtf8("対象ﾌｧｲﾙ"));
    auto* subfolders = control<QCheckBox>(dialog, QString::fromUtf8("ｻﾌﾞﾌｫﾙﾀﾞも検索を行う"));
    auto* list = control<QListView>(dialog, QString::fromUtf8("検索結果"));
    ASSERT_TRUE(text && folder && masks && subfolders && list);
    EXPECT_TRUE(
        control<QCheckBox>(dialog, QString::fromUtf8("検索文字が１つでも有れば次ﾌｧｲﾙに進む")));
    EXPECT_TRUE(control<QWidget>(dialog, QString::fromUtf8("検索ﾌｫﾙﾀﾞ")));
    EXPECT_TRUE(control<QWidget>(dialog, QString::fromUtf8("戻る")));
    EXPECT_EQ(dialog->focusWidget(), text);

    // Empty inputs: a beep and nothing else.
    ASSERT_TRUE(PressAccessible(dialog, "OK"));
    // With the text and the folder both empty, OK only beeps: no box appears and no search runs.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.boxes.beeps() == 1; }, 2000));

    // The text and the masks are upper-cased as typed; the folder is not
    // (Linux names are case-sensitive). A malformed mask is told once.
    QTest::keyClicks(text->lineEdit(), "m98 p2000");
    QTest::keyClicks(folder->lineEdit(), root);
    QTest::keyClicks(masks->lineEdit(), "*.nc;*[a");
    EXPECT_EQ(text->currentText(), "M98 P2000");
    EXPECT_EQ(folder->currentText(), root);
    EXPECT_EQ(masks->currentText(), "*.NC;*[A");
    subfolders->setFocus();
    QTest::keyClick(subfolders, Qt::Key_Space);
    EXPECT_TRUE(subfolders->isChecked());

    QSignalSpy finished(dialog, &TSearchFiles::searchFinished);
    ASSERT_TRUE(PressAccessible(dialog, "OK"));
    ASSERT_TRUE(finished.wait(10000));
    // One box for the malformed mask, one at the end for what could not be read.
    ASSERT_EQ(w.boxes.shownTexts().size(), 2);
    EXPECT_EQ(w.boxes.shownTexts().at(0), QString::fromUtf8("*[A：不適切なﾌｧｲﾙ名です"));
    EXPECT_TRUE(w.boxes.shownTexts().at(1).contains(root + "/gone.nc"))
        << w.boxes.shownTexts().at(1).toStdString();

    // The results as an accessibility client reads them.
    QAccessibleInterface* results = QAccessible::queryAccessibleInterface(list);
    QStringList shown;
    for (int i = 0; i < results->childCount(); ++i)
        shown.append(results->child(i)->text(QAccessible::Name));
    // skip.txt is left out by the masks and the dangling link gives no result, so only the two .nc
    // files are listed.
    EXPECT_EQ(shown, QStringList({hitFile + "(4): M98 P2000", root + "/other.nc(1): M98 P2000"}));

    // From the keyboard: the list has the focus on its first result, and
    // Enter opens it after asking about the unsaved edits.
    EXPECT_EQ(dialog->focusWidget(), list);
    w.boxes.clear();
    // Answering No to the question about unsaved edits discards them and lets the hit open.
    w.boxes.answer(BoxButton::No);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_EQ(w.boxes.shown().size(), 1);
    EXPECT_EQ(w.boxes.shown().at(0).caption, QString::fromUtf8("編集"));
    EXPECT_EQ(w.form->DocumentName(), hitFile);
    EXPECT_EQ(w.form->editor()->lineText(0), "%");
    // The caret line counts from 0, so 3 is the fourth line shown as "(4)" in the result.
    EXPECT_EQ(w.form->editor()->caretLine(), 3);
    EXPECT_EQ(w.form->editor()->lineText(3), "M98 P2000");

    // The histories and the dialog's place are written to Sub.ini once a hit is opened.
    const QByteArray sub = home.read("Sub.ini");
    EXPECT_TRUE(sub.contains("FSStr0=M98 P2000")) << sub.constData();
    EXPECT_TRUE(sub.contains("FSDir0=" + root.toUtf8())) << sub.constData();
    EXPECT_TRUE(sub.contains("FSFile0=*.NC;*[A")) << sub.constData();
    EXPECT_TRUE(sub.contains("[FileSearchPos]")) << sub.constData();

    // Shown again: the histories are back and the old results gone.
    w.form->action("FileSearch1")->trigger();
    EXPECT_EQ(text->currentText(), "M98 P2000");
    EXPECT_EQ(folder->currentText(), root);
    EXPECT_EQ(dialog->resultCount(), 0);
    dialog->reject();
}

TEST(SearchFilesDialog, AMaskBoxClosedWithTheProgramStartsNoSearch)
{
    TempHome home;
    writeFile(home.file("nc/a.nc"), "G01\r\n");
    Window w(home);
    w.form->action("FileSearch1")->trigger();
    auto* dialog = w.form->findChild<TSearchFiles*>("SearchFiles");
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->findChild<QComboBox*>("ComboBoxStr")->lineEdit(), "G01");
    QTest::keyClicks(dialog->findChild<QComboBox*>("ComboBoxDir")->lineEdit(), home.file("nc"));
    QTest::keyClicks(dialog->findChild<QComboBox*>("ComboBoxFile")->lineEdit(), "*[a");
    // The program's close dismisses the box and then the dialog.
    w.boxes.whenShown = [&](const BoxRequest&) { dialog->reject(); };
    dialog->OKBtnClick();
    w.boxes.whenShown = nullptr;
    EXPECT_EQ(w.boxes.shownTexts().size(), 1);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(dialog->searching());
}

// The buttons keep their places while a search runs (the busy bar beside
// them takes no room from them).
TEST(SearchFilesDialog, TheButtonsStayPutAsASearchStarts)
{
    TempHome home;
    writeFile(home.file("nc/a.nc"), "G01\r\n");
    Window w(home);
    w.form->action("FileSearch1")->trigger();
    auto* dialog = w.form->findChild<TSearchFiles*>("SearchFiles");
    ASSERT_NE(dialog, nullptr);
    auto* ok = dialog->findChild<QPushButton*>("OKBtn");
    auto* cancel = dialog->findChild<QPushButton*>("CancelBtn");
    QTest::keyClicks(dialog->findChild<QComboBox*>("ComboBoxStr")->lineEdit(), "G01");
    QTest::keyClicks(dialog->findChild<QComboBox*>("ComboBoxDir")->lineEdit(), home.file("nc"));
    QTest::keyClicks(dialog->findChild<QComboBox*>("ComboBoxFile")->lineEdit(), "*.NC");
    // Activating the layout makes the geometries current before they are taken as the reference.
    dialog->layout()->activate();
    const QRect okPlace = ok->geometry(), cancelPlace = cancel->geometry();
    QSignalSpy finished(dialog, &TSearchFiles::searchFinished);
    dialog->OKBtnClick();
    // The busy animation is shown as soon as the search starts, which is when the buttons could be
    // pushed aside.
    ASSERT_TRUE(dialog->findChild<QWidget*>("Animate1")->isVisible());
    dialog->layout()->activate();
    EXPECT_EQ(ok->geometry(), okPlace);
    EXPECT_EQ(cancel->geometry(), cancelPlace);
    ASSERT_TRUE(finished.wait(10000));
    dialog->layout()->activate();
    EXPECT_EQ(ok->geometry(), okPlace);
    dialog->reject();
}

// A file named in Shift-JIS bytes opens from the search and from the
// command line, under the very name it has.
TEST(SearchFilesDialog, ANameThatIsNotUtf8OpensFromTheSearchAndTheCommandLine)
{
    TempHome home;
    QDir().mkpath(home.file("nc"));
    const QByteArray name =
        QFile::encodeName(home.file("nc")) + "/" + Cp932::encode(QString::fromUtf8("テスト.NC"));
    // Created with raw CP932 bytes, so the name on disk is not valid UTF-8.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "%\r\nO1\r\nG01 X1.\r\n", 16), 16);
    ::close(fd);

    {
        // Each Window lives in its own block, so the first is gone before the second opens the
        // file from the command line.
        Window w(home);
        w.form->action("FileSearch1")->trigger();
        auto* dialog = w.form->findChild<TSearchFiles*>("SearchFiles");
        ASSERT_NE(dialog, nullptr);
        QTest::keyClicks(dialog->findChild<QComboBox*>("ComboBoxStr")->lineEdit(), "G01");
        QTest::keyClicks(dialog->findChild<QComboBox*>("ComboBoxDir")->lineEdit(), home.file("nc"));
        QTest::keyClicks(dialog->findChild<QComboBox*>("ComboBoxFile")->lineEdit(), "*.NC");
        QSignalSpy finished(dialog, &TSearchFiles::searchFinished);
        ASSERT_TRUE(PressAccessible(dialog, "OK"));
        ASSERT_TRUE(finished.wait(10000));
        auto* list = dialog->findChild<QListView*>("ListBox1");
        QAccessibleInterface* results = QAccessible::queryAccessibleInterface(list);
        ASSERT_EQ(results->childCount(), 1);
        EXPECT_EQ(results->child(0)->text(QAccessible::Name),
                  home.file("nc") + QString::fromUtf8("/テスト.NC(3): G01 X1."));
        QTest::keyClick(list, Qt::Key_Return);
        // No edits were made, so opening the hit asks nothing and no box appears.
        EXPECT_TRUE(w.boxes.shown().isEmpty()) << w.boxes.shownTexts().join("\n").toStdString();
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(NativePath::encode(w.form->DocumentName()), name);
        EXPECT_EQ(w.form->editor()->lineText(2), "G01 X1.");
    }
    {
        const char* argv[] = {"kelvra", name.constData()};
        // The raw bytes of the name are passed as a command line argument and turned into the
        // form's arguments by NativePath::arguments.
        Window w(home, NativePath::arguments(2, argv));
        EXPECT_TRUE(w.boxes.shown().isEmpty()) << w.boxes.shownTexts().join("\n").toStdString();
        EXPECT_EQ(NativePath::encode(w.form->DocumentName()), name);
        EXPECT_EQ(w.form->editor()->lineText(1), "O1");
    }
    ::unlink(name.constData()); // the temporary home is removed by Qt's names, which miss it
}
