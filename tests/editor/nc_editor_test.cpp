#include "editor/nc_editor.h"
#include "platform/color_value.h"

#include "editor/document_files.h"
#include "platform/cp932.h"
#include "support/scripted_dialog_service.h"

#include <QAccessible>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class EditorSink : public DocumentSink
{
public:
    explicit EditorSink(NcEditor& editor) : m_editor(editor) {}
    void beginText(qsizetype expectedBytes) override { m_editor.beginLoad(expectedBytes); }
    void appendText(const char* utf8, qsizetype size) override { m_editor.appendUtf8(utf8, size); }
    void endText() override { m_editor.endLoad(); }
    bool isTextEmpty() const override { return m_editor.isEmptyText(); }

private:
    NcEditor& m_editor;
};

} // namespace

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

// Colour values go from the settings through the editor and back at exit
// unchanged, whatever their high byte ("Screen Color=-1" stays -1); the
// editor shows the low three bytes, opaque.
TEST(NcEditorColors, SettingsValuesComeBackUnchanged)
{
    NcEditor editor;
    const int values[] = {
        0,          65280,           0xFFFFFF,        -1,     int(0x80000005), 0x1FFFFFFF,
        0x20000000, int(0xFF000000), int(0x7F123456), INT_MIN};
    for (const int value : values) {
        editor.setTextColors(colorFromValue(value), colorFromValue(value));
        EXPECT_EQ(valueFromColor(editor.backgroundColor()), value) << value;
        EXPECT_EQ(valueFromColor(editor.textColor()), value) << value;
        const QColor shown = editor.backgroundColor();
        EXPECT_EQ(shown.rgba(), qRgb(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF))
            << value;
    }
    for (int high = 0; high < 256; ++high) {
        const int value = int(quint32(high) << 24 | 0x00A0B0C0);
        ASSERT_EQ(valueFromColor(colorFromValue(value)), value) << high;
    }
    // A colour chosen in the dialog is a plain value.
    EXPECT_EQ(valueFromColor(QColor(0xC0, 0xB0, 0xA0)), 0x00A0B0C0);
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
    EditorSink sink(editor);
    ScriptedDialogService dialogs;
    LoadDocument(sink, path, dialogs);
    EXPECT_EQ(editor.lineText(1), QStringLiteral("O1 (外径 ｶｯﾀｰ ") +
                                      QChar(Cp932::rawByteCharacter(0x85)) + QStringLiteral("@)"));
    ASSERT_TRUE(WriteDocument(path, editor.utf8View()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
}
