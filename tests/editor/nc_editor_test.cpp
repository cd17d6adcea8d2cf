#include "editor/nc_editor.h"
#include "platform/color_value.h"

#include "editor/document_files.h"
#include "platform/cp932.h"
#include "support/scripted_dialog_service.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

#include <gtest/gtest.h>

// The widget's stock accessible text interface counts characters from the
// start of the text on each repaint and change, so large texts lag the
// further in the caret is. The editor must get its own interface, and stay
// editable while one exists.
TEST(NcEditorAccessible, NoTextScanningInterfaceAndEditingStillWorks)
{
    NcEditor editor;
    editor.setPlainText(QStringLiteral("O1000(加工)\r\nG01 X1.\r\n"));
    editor.show();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&editor);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->object(), &editor);
    EXPECT_EQ(iface->role(), QAccessible::EditableText);
    EXPECT_EQ(iface->textInterface(), nullptr);

    editor.setCaretPosition(editor.lineStart(1));
    QTest::keyClicks(&editor, QStringLiteral("N1 "));
    editor.repaint();
    EXPECT_EQ(editor.lineText(1), QStringLiteral("N1 G01 X1."));
    EXPECT_EQ(editor.lineText(0), QStringLiteral("O1000(加工)"));
    editor.undo();
    EXPECT_EQ(editor.lineText(1), QStringLiteral("G01 X1."));
}

namespace {

// The font the window gives the editor by default. Where no face of that name
// is installed (and its name is not Latin-1 anyway), Qt picks a fixed-pitch
// stand-in.
QFont defaultEditorFont()
{
    QFont font(QStringLiteral("ＭＳ ゴシック"));
    font.setPointSize(12);
    font.setStyleHint(QFont::Monospace);
    return font;
}

QString ncLine(int length)
{
    QString line;
    while (line.size() < length)
        line += QStringLiteral("G01X1.");
    line.truncate(length);
    return line;
}

long pointX(NcEditor& editor, qsizetype position)
{
    return editor.SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, long(position));
}

bool isInk(QRgb pixel)
{
    return qGreen(pixel) > 96; // green text on black
}

} // namespace

// Long lines are laid out in pieces; each piece must be drawn in the face it
// was measured in, or the pieces leave gaps ("G0   1X1.") and the caret
// stands away from its character. Every visible character is checked against
// the cell the widget reports for it: a full-height glyph has ink in the
// middle of its cell, the point has none in the upper part of its cell.
TEST(NcEditorDrawing, LongLinesDrawEachCharacterInTheCellTheWidgetReports)
{
    struct Case
    {
        int length;
        int caretColumn;
    };
    for (const Case c : {Case{350, 330}, Case{600, 590}, Case{200000, 150000}}) {
        SCOPED_TRACE(c.length);
        NcEditor editor;
        editor.setEditorFont(defaultEditorFont());
        editor.resize(700, 120);
        const QString line = ncLine(c.length);
        editor.setPlainText(line + QStringLiteral("\r\n"));
        editor.show();
        editor.setCaretPosition(c.caretColumn);
        editor.SendScintilla(QsciScintillaBase::SCI_SCROLLCARET);
        QCoreApplication::processEvents();
        const QImage image = editor.viewport()->grab().toImage();
        const int top =
            int(editor.SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, 0L));
        const int height = int(editor.SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0UL));

        int checked = 0;
        QList<int> misplaced;
        for (int column = 0; column < c.length; ++column) {
            const double left = pointX(editor, column);
            const double right = pointX(editor, column + 1);
            if (left < 0 || right >= image.width())
                continue;
            const double margin = (right - left) * 0.3;
            const bool point = line.at(column) == QLatin1Char('.');
            const int lastRow = point ? top + height * 6 / 10 : top + height - 1;
            bool ink = false;
            for (int x = int(std::ceil(left + margin)); x <= int(right - margin); ++x)
                for (int y = top; y <= lastRow; ++y)
                    ink = ink || isInk(image.pixel(x, y));
            if (ink == point)
                misplaced.append(column);
            ++checked;
        }
        EXPECT_GT(checked, 40);
        EXPECT_TRUE(misplaced.isEmpty())
            << misplaced.size() << " characters drawn away from their cells, the first at column "
            << misplaced.value(0);
    }
}

namespace {

class NcEditorLimit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The window upper-cases typed letters; that path must be limited too.
        editor.typedCharFilter = [](QChar c) { return c.toUpper(); };
        QObject::connect(&editor, &NcEditor::textEdited, [this] { ++edits; });
        editor.setPlainText(QStringLiteral("G01X1.\r\nM30\r\n"));
        editor.show();
        editor.setTextLimit(editor.byteLength());
        editor.setCaretPosition(3);
    }
    void expectUnchanged()
    {
        QCoreApplication::processEvents(); // edits are told from the event loop
        EXPECT_EQ(editor.plainText(), QStringLiteral("G01X1.\r\nM30\r\n"));
        EXPECT_FALSE(editor.isModified());
        EXPECT_FALSE(editor.isUndoAvailable());
        EXPECT_EQ(edits, 0);
    }

    NcEditor editor;
    int edits = 0;
};

} // namespace

// A key refused at the text limit changes nothing: the text is not marked
// modified ("<変更>") and no edit is reported.
TEST_F(NcEditorLimit, RefusedKeysLeaveTheTextUnmodified)
{
    struct Key
    {
        const char* name;
        Qt::Key key;
        QString text;
    };
    for (const Key& k : {Key{"letter", Qt::Key_A, QStringLiteral("a")},
                         Key{"digit", Qt::Key_1, QStringLiteral("1")},
                         Key{"two-byte letter", Qt::Key_unknown, QStringLiteral("あ")},
                         Key{"tab", Qt::Key_Tab, QStringLiteral("\t")},
                         Key{"enter", Qt::Key_Return, QStringLiteral("\r")}}) {
        SCOPED_TRACE(k.name);
        QKeyEvent press(QEvent::KeyPress, k.key, Qt::NoModifier, k.text);
        QApplication::sendEvent(&editor, &press);
        expectUnchanged();
    }
}

// The same for the other ways text is typed in; a line end is never cut to a
// lone CR.
TEST_F(NcEditorLimit, LineEndsPastesAndInputMethodTextAreRefusedAlike)
{
    editor.setTextLimit(editor.byteLength() + 1);
    QTest::keyClick(&editor, Qt::Key_Return);
    expectUnchanged();

    editor.setTextLimit(editor.byteLength() + 2);
    QInputMethodEvent composed;
    composed.setCommitString(QStringLiteral("あ")); // three bytes
    QApplication::sendEvent(&editor, &composed);
    expectUnchanged();

    editor.setTextLimit(editor.byteLength());
    QApplication::clipboard()->setText(QStringLiteral("N10"));
    editor.paste();
    QTest::keyClick(&editor, Qt::Key_V, Qt::ControlModifier);
    expectUnchanged();
}

// Typing that frees as much as it adds still works at the limit.
TEST_F(NcEditorLimit, OvertypingAndReplacingASelectionStillWorkAtTheLimit)
{
    editor.setOverwriteMode(true);
    QTest::keyClicks(&editor, QStringLiteral("x"));
    EXPECT_EQ(editor.lineText(0), QStringLiteral("G01X1."));
    EXPECT_EQ(editor.caretPosition(), 4);
    editor.setOverwriteMode(false);

    editor.selectRange(0, 3);
    QTest::keyClicks(&editor, QStringLiteral("n1"));
    QCoreApplication::processEvents();
    EXPECT_EQ(editor.lineText(0), QStringLiteral("N1X1."));
    EXPECT_TRUE(editor.isModified());
    EXPECT_GT(edits, 0);
}

// Typing over a selection leaves nothing selected: the editor must say so
// (cut and copy follow that answer) and tell that the selection changed.
TEST(NcEditorSelection, TypingOverASelectionClearsTheSelectionState)
{
    struct Typed
    {
        const char* name;
        Qt::Key key;
        QString text;
    };
    for (const Typed& t : {Typed{"upper-cased letter", Qt::Key_X, QStringLiteral("x")},
                           Typed{"digit", Qt::Key_1, QStringLiteral("1")},
                           Typed{"enter", Qt::Key_Return, QStringLiteral("\r")}}) {
        SCOPED_TRACE(t.name);
        NcEditor editor;
        editor.typedCharFilter = [](QChar c) { return c.toUpper(); };
        editor.setPlainText(QStringLiteral("G01X1.\r\n"));
        editor.show();
        editor.selectRange(0, 3);
        ASSERT_TRUE(editor.hasSelectedText());
        int changes = 0;
        bool selectedWhenTold = true;
        QObject::connect(&editor, &QsciScintilla::selectionChanged, [&] {
            ++changes;
            selectedWhenTold = editor.hasSelectedText();
        });
        bool selectedAfterKey = true;
        editor.afterKey = [&](QKeyEvent*) { selectedAfterKey = editor.hasSelectedText(); };

        QKeyEvent press(QEvent::KeyPress, t.key, Qt::NoModifier, t.text);
        QApplication::sendEvent(&editor, &press);

        EXPECT_FALSE(editor.hasSelectedText());
        EXPECT_FALSE(selectedAfterKey); // what the window's key handler sees
        EXPECT_GE(changes, 1);
        EXPECT_FALSE(selectedWhenTold);
        EXPECT_NE(editor.lineText(0), QStringLiteral("G01X1."));
    }
}

namespace {

// Stands in for the main window: takes file drops, as its dropEvent opens
// the first file.
class FileDropTarget : public QWidget
{
public:
    FileDropTarget() { setAcceptDrops(true); }
    QList<QUrl> dropped;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (event->mimeData()->hasUrls())
            event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override
    {
        dropped = event->mimeData()->urls();
        event->acceptProposedAction();
    }
};

// Sends a drag over the editor and its drop, as a drag from another program.
void dragAndDrop(QWidget* target, QMimeData* data)
{
    const QPointF at(10, 5);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

} // namespace

TEST(NcEditorDrop, LocalFilesPassToTheWindowAndTextIsInserted)
{
    FileDropTarget window;
    auto* editor = new NcEditor(&window);
    editor->setPlainText(QStringLiteral("G01X1.\r\n"));
    editor->resize(400, 200);
    window.resize(400, 200);
    window.show();
    QCoreApplication::processEvents();

    // File managers offer the paths as text as well.
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/O1000.NC"));
    QMimeData files;
    files.setUrls({file});
    files.setText(file.toLocalFile());
    dragAndDrop(editor->viewport(), &files);
    EXPECT_EQ(window.dropped, QList<QUrl>{file});
    EXPECT_EQ(editor->plainText(), QStringLiteral("G01X1.\r\n"));

    window.dropped.clear();
    QMimeData text;
    text.setText(QStringLiteral("N10"));
    dragAndDrop(editor->viewport(), &text);
    EXPECT_TRUE(window.dropped.isEmpty());
    EXPECT_TRUE(editor->plainText().contains(QStringLiteral("N10")));
}

// Colour values go from the settings through the editor and back at exit
// unchanged, whatever their high byte ("Screen Color=-1" stays -1), while the
// editor shows the colour they stand for; a colour chosen since is written as
// a plain value.
TEST(NcEditorColors, SettingsValuesComeBackUnchanged)
{
    NcEditor editor;
    const int values[] = {
        0,          65280,           0xFFFFFF,        -1,     int(0x80000005), 0x1FFFFFFF,
        0x20000000, int(0xFF000000), int(0x7F123456), INT_MIN};
    for (const int value : values) {
        editor.setTextColors(colorFromValue(value), colorFromValue(value));
        EXPECT_EQ(KeptColorValue(value, editor.backgroundColor()), value) << value;
        EXPECT_EQ(KeptColorValue(value, editor.textColor()), value) << value;
        EXPECT_EQ(editor.backgroundColor().rgba(),
                  qRgb(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF))
            << value;
    }
    EXPECT_EQ(KeptColorValue(-1, QColor(0xC0, 0xB0, 0xA0)), 0x00A0B0C0);
}

// A CP932 file goes through the editor and back to the disk byte for byte,
// stray bytes that are not CP932 text included.
TEST(NcEditorLoad, Cp932FileComesBackFromTheEditorUnchanged)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("O1.NC"));
    const QByteArray bytes =
        "%\r\nO1 (\x8A\x4F\x8C\x61 \xB6\xAF\xC0\xB0 \x85\x40)\r\nN1 \xFD\x81\r\nM30\r\n";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    NcEditor editor;
    NcEditorSink sink(editor);
    ScriptedDialogService dialogs;
    LoadDocument(sink, path, dialogs);
    EXPECT_EQ(editor.lineText(1), QStringLiteral("O1 (外径 ｶｯﾀｰ ") +
                                      QChar(Cp932::rawByteCharacter(0x85)) + QStringLiteral("@)"));
    ASSERT_TRUE(WriteDocument(path, editor.utf8View()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
}
