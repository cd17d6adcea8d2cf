#pragma once

#include "editor/document_files.h"

#include <Qsci/qsciscintilla.h>

#include <QByteArrayView>

#include <functional>

class QMenu;

// The NC text editor widget. The rest of the program talks to this class, not
// to the widget underneath. The text is held as UTF-8 bytes without style
// bytes, so a large NC text costs about its own size; positions are byte
// positions, lines and columns are 0-based here.
class NcEditor : public QsciScintilla
{
    Q_OBJECT
public:
    explicit NcEditor(QWidget* parent = nullptr);

    // Text -----------------------------------------------------------------
    void clearText();
    void setPlainText(const QString& text);
    QString plainText() const;
    bool isEmptyText() const { return byteLength() == 0; }
    qsizetype byteLength() const;
    // A view of the whole text; valid until the next change.
    QByteArrayView utf8View();
    // A view of `length` bytes from `position`; valid until the next change.
    QByteArrayView utf8Range(qsizetype position, qsizetype length) const;

    // Bulk load into a fresh document: no undo history, no notifications.
    void beginLoad(qsizetype expectedBytes);
    void appendUtf8(const char* data, qsizetype size);
    void endLoad();
    // Appends text as a load does (no edit reported), read-only or not, and
    // shows the end: a reception's lines as they come. Without an undo step,
    // unless `undoable`: the text then also counts as modified.
    void appendShown(QByteArrayView utf8, bool undoable = false);

    int lineCount() const;
    QString lineText(int line) const; // without its line end
    qsizetype lineStart(int line) const;
    int lineOfPosition(qsizetype position) const;

    // Caret and selection ---------------------------------------------------
    qsizetype caretPosition() const;
    void setCaretPosition(qsizetype position); // also drops the selection
    int caretLine() const;
    int caretColumn() const; // in characters from the line start
    // The character at the caret, empty at the end of a line.
    QString characterAtCaret() const;
    qsizetype selectionStartPosition() const;
    qsizetype selectionEndPosition() const;
    void selectRange(qsizetype anchor, qsizetype caret);
    void replaceSelection(const QString& text);
    // Replaces `matchLength` bytes at each of `matches` (ascending, none
    // overlapping) by `replacement`: one undo step, told as one change, and
    // not cut short by the text limit (a replacement is never half done).
    void replaceMatches(const QList<qsizetype>& matches, qsizetype matchLength,
                        QByteArrayView replacement);

    // Scrolls so that `line` is the second visible line.
    void scrollLineToSecond(int line);
    int firstVisibleLine() const;

    // Limits what typing and pasting can add; loads are not limited. A key,
    // paste or input-method text of which not even the first character fits
    // is refused whole: the text stays unmodified.
    void setTextLimit(qsizetype characters) { m_textLimit = characters; }

    // The lowest line touched since the last reset, -1 when none.
    int firstChangedLine() const { return m_firstChangedLine; }
    void resetChangedLine() { m_firstChangedLine = -1; }

    // Caret of `width` pixels (0: the thin system caret), or a block.
    void setCaretShape(int width, int height);

    // Half a character height of margin left and right.
    void setSideMargins(int pixels);

    void setTextColors(const QColor& text, const QColor& background);
    QColor textColor() const { return m_textColor; }
    QColor backgroundColor() const { return m_background; }
    void setEditorFont(const QFont& font);
    QFont editorFont() const { return m_font; }

    void setPopupMenu(QMenu* menu) { m_popup = menu; }
    void setPopupEnabled(bool enabled) { m_popupEnabled = enabled; }

    // Called for each typed character before it is inserted; returns the
    // character to insert.
    std::function<QChar(QChar)> typedCharFilter;
    // Called before a key is handled (returns nothing) and after it was.
    std::function<void(QKeyEvent*)> beforeKey;
    std::function<void(QKeyEvent*)> afterKey;

public slots:
    // Refused whole when not even its first character fits under the limit.
    void paste() override;

signals:
    // The text was changed by the user or a command (not by a load); sent
    // from the event loop right after the change.
    void textEdited();
    void mouseButtonEvent();
    void wheelTurned(int delta);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void onModified(int position, int type, const char* text, int length, int linesAdded, int line,
                    int, int, int, int);
    // Records a change from `line` on and tells it once the command is done.
    void noteChange(int line);
    void newDocument(qsizetype bytes);
    void applyStyle();
    qsizetype roomAfterRemoving(qsizetype removedBytes) const;
    qsizetype selectedBytes() const;
    // Whether what the key would insert fits under the limit as a whole.
    bool keyFitsLimit(const QKeyEvent& event) const;
    bool pasteFitsLimit() const;
    void syncSelectionState();

    qsizetype m_textLimit = 150000000;
    int m_firstChangedLine = -1;
    QColor m_textColor = Qt::green;
    QColor m_background = Qt::black;
    QFont m_font;
    QMenu* m_popup = nullptr;
    bool m_popupEnabled = true;
    bool m_loading = false;
    bool m_editPending = false;
};

// The editor as the target of LoadDocument.
class NcEditorSink : public DocumentSink
{
public:
    explicit NcEditorSink(NcEditor& editor) : m_editor(editor) {}
    void beginText(qsizetype expectedBytes) override { m_editor.beginLoad(expectedBytes); }
    void appendText(const char* utf8, qsizetype size) override { m_editor.appendUtf8(utf8, size); }
    void endText() override { m_editor.endLoad(); }
    bool isTextEmpty() const override { return m_editor.isEmptyText(); }

private:
    NcEditor& m_editor;
};
