// The editing window: its events, the edit commands, fonts and colours, F1
// completion.
#include "ui/main_form.h"

#include "editor/editing_rules.h"
#include "editor/nc_editor.h"
#include "nctools/index_scan.h"
#include "platform/color_value.h"
#include "platform/dialog_service.h"
#include "transfer/transfer_runner.h"
#include "ui/glyphs.h"
#include "ui/status_panel_bar.h"
#include "ui/window_title.h"

#include <QAction>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QTimer>
#include <QToolButton>

namespace {

// Status text for panel 5 while text is selected. The index file keeps its own copy, and both
// files write it to the same panel, so the two strings are meant to match.
const QString kSelection = QStringLiteral("選択範囲");

} // namespace

// Gives the pixel height of one line in the editor's current font. The side margins and the caret
// height both come from it, so both follow a font change once they are recomputed.
int TMainForm::fontPixelHeight() const
{
    return QFontMetrics(RichEdit1->editorFont()).height();
}

void TMainForm::setFormattingRectangle()
{
    // The margins are half a line: a font whose lines are 20 pixels tall gives 10-pixel side
    // margins. The font dialog calls this last, so the margins follow the new font.
    RichEdit1->setSideMargins(fontPixelHeight() / 2);
}

void TMainForm::applyEditorAppearance()
{
    QFont font(m_config.FontName);
    // A stored size of zero or less falls back to 12 points. The monospace hint lets Qt pick a
    // fixed-pitch face when the named family is not available.
    font.setPointSize(m_config.FontSize > 0 ? m_config.FontSize : 12);
    font.setStyleHint(QFont::Monospace);
    RichEdit1->setEditorFont(font);
    // The stored colours are integer values and are converted to colours for the editor's text and
    // background.
    RichEdit1->setTextColors(colorFromValue(m_config.FontColor),
                             colorFromValue(m_config.ScreenColor));
}

void TMainForm::updateMenuFont()
{
    const QFont font = RichEdit1->editorFont();
    // The menu item shows the current family, two spaces and the point size, so it names the font
    // actually in use rather than the configured one.
    action(QStringLiteral("MenuFont"))
        ->setText(font.family() + QStringLiteral("  ") + QString::number(font.pointSize()));
}

void TMainForm::ShowCaretPosition()
{
    m_caretLine = RichEdit1->caretLine() + 1;
    m_caretColumn = RichEdit1->caretColumn() + 1;
    StatusBar1->setPanelText(1, CaretPanelText(m_caretLine, m_caretColumn));
    // Panel 2 shows the code of the character at the caret, but it is emptied while text is
    // selected in insert mode.
    if (RichEdit1->hasSelectedText() && m_insertMode)
        StatusBar1->setPanelText(2, QString());
    else
        StatusBar1->setPanelText(2, CharacterCodeText(RichEdit1->characterAtCaret()));
}

void TMainForm::ScrollCaretLine(qsizetype position, qsizetype length)
{
    const qsizetype caret = RichEdit1->caretPosition();
    // The selection starts at the current caret, not at position. Callers therefore move the caret
    // to position first, and a length of 0 leaves an empty selection.
    RichEdit1->selectRange(caret, caret + length);
    // Scrolls so that the line holding position becomes the second visible line.
    RichEdit1->scrollLineToSecond(RichEdit1->lineOfPosition(position));
}

QChar TMainForm::RichEdit1KeyPress(QChar typed)
{
    QChar c = typed;
    // Lowercase ASCII letters are typed as capitals: 'g' becomes 'G'.
    if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
        c = c.toUpper();
    // Characters for which TypedCharStopsRebuild is false go through unchanged and leave a pending
    // index rebuild on Timer4 running.
    if (!TypedCharStopsRebuild(c))
        return c;
    Timer4->stop();
    // A carriage return (13) stops the rebuild timer but is not filtered. Every other character
    // goes to FilterTypedChar with the 1-based caret column and the program letter, and what it
    // returns is inserted instead.
    if (c == QChar(13))
        return c;
    return FilterTypedChar(c, RichEdit1->caretColumn() + 1, m_programLetter);
}

void TMainForm::RichEdit1KeyDown(QKeyEvent* event, bool afterHandling)
{
    const int key = event->key();
    // Runs before the editor handles the key (afterHandling false) and again after it. The first
    // pass only settles an active F1 completion; F1 itself keeps the completion going, so repeated
    // F1 presses step through the offers.
    if (!afterHandling) {
        if (m_completion.isActive() && key != Qt::Key_F1) {
            m_completion.end();
            // Any key but these accepts the offer: the caret goes behind it.
            if (key != Qt::Key_Backspace && key != Qt::Key_Escape && RichEdit1->hasSelectedText())
                RichEdit1->setCaretPosition(RichEdit1->selectionEndPosition());
        }
        return;
    }
    // While an abort is pending, the status bar, the index bar and the menus are not refreshed
    // after keys.
    if (m_abortPending)
        return;
    ShowCaretPosition();
    SelectIndexEntryForLine(m_caretLine);
    StatusBar1->setPanelText(5, RichEdit1->hasSelectedText() ? kSelection : QString());
    // Insert mode is read back after the key, so a press of Insert is already reflected when
    // RichEdit1SelectionChange redraws the caret and panel 3.
    m_insertMode = !RichEdit1->overwriteMode();
    RichEdit1SelectionChange();
    EditMenuClick();
}

void TMainForm::RichEdit1MouseDown()
{
    if (m_abortPending || m_runner->control().TransferActive)
        return;
    ShowCaretPosition();
    SelectIndexEntryForLine(m_caretLine);
    StatusBar1->setPanelText(5, RichEdit1->hasSelectedText() ? kSelection : QString());
    EditMenuClick();
}

void TMainForm::RichEdit1MouseWheel(int delta)
{
    const int line = RichEdit1->caretLine();
    const int target =
        delta < 1 ? std::min(line + 1, RichEdit1->lineCount() - 1) : std::max(line - 1, 0);
    RichEdit1->setCaretPosition(RichEdit1->lineStart(target));
    ScrollCaretLine(RichEdit1->caretPosition(), 0);
    RichEdit1->viewport()->update();
    ShowCaretPosition();
}

void TMainForm::RichEdit1SelectionChange()
{
    // The caret's width and height come from the insert mode and the line height, so a font change
    // needs this call to resize the caret.
    const CaretShape shape = CaretShapeFor(m_insertMode, fontPixelHeight());
    StatusBar1->setPanelText(3, m_insertMode ? QStringLiteral("挿入") : QStringLiteral("上書"));
    RichEdit1->setCaretShape(shape.width, shape.height);
}

void TMainForm::RichEdit1Change()
{
    // A change by a command (a replace, a paste from the menu) comes with no
    // key: "戻す" follows it here (a transfer's lock is left alone).
    if (!RichEdit1->isReadOnly())
        EditMenuClick();
    // An undo back to the saved text changes the text too: the index follows
    // it, though the document no longer counts as modified.
    const int delay = IndexScan::DelayAfter(IndexScan::Trigger::Edit, m_config.options.op18);
    // A negative delay leaves Timer4 alone, so this change schedules no index rebuild. Otherwise
    // each change restarts the timer, and the rebuild waits until the edits pause for that long.
    if (delay >= 0)
        Timer4->start(delay);
    // The title and the modified panel follow the editor's own state: an
    // undo back to the saved text shows it unchanged again, a redo changed.
    const bool modified = isModified();
    // An unmodified text only updates the title and the panel when the title kind is 4. Any other
    // kind is left as it is.
    if (!modified && m_titleKind != 4)
        return;
    const int kind = m_modifiedTitle.kindFor(modified);
    // The title is set again only when its kind actually changes.
    if (m_titleKind != kind)
        setTitle(kind);
    StatusBar1->setPanelText(4, modified ? QStringLiteral("<変更>") : QString());
}

void TMainForm::completeWord()
{
    const bool wasActive = m_completion.isActive();
    // The completion sees only the text before the caret on the caret's line.
    const QString before =
        RichEdit1->lineText(RichEdit1->caretLine()).left(RichEdit1->caretColumn());
    const WordCompletion::Step step = m_completion.press(before);
    if (step.kind == WordCompletion::Step::Beep) {
        m_dialogs->beep();
        return;
    }
    qsizetype start = RichEdit1->caretPosition();
    if (wasActive) {
        // When an offer was already showing, it is still selected, so the next offer replaces it
        // from the selection start. Otherwise the selection collapses to the caret and the offer
        // is inserted there.
        start = RichEdit1->selectionStartPosition();
    } else {
        RichEdit1->setCaretPosition(start);
    }
    RichEdit1->replaceSelection(step.text);
    // Editor positions count UTF-8 bytes, so the inserted offer is selected by its UTF-8 size.
    // Three ASCII letters cover 3 positions, and a single kana covers 3.
    RichEdit1->selectRange(start, start + step.text.toUtf8().size());
    // A Withdraw step still puts its text in and then beeps.
    if (step.kind == WordCompletion::Step::Withdraw)
        m_dialogs->beep();
}

void TMainForm::EditMenuClick()
{
    // Refreshes the commands after keys, clicks, pastes and text changes. Undo, its _s twin and
    // speed button 7 follow the undo history; cut, copy and delete, their twins, and speed buttons
    // 4 and 5 follow the selection.
    action(QStringLiteral("EditUndo"))->setIcon(ImageListImage(7));
    const bool canUndo = RichEdit1->isUndoAvailable();
    action(QStringLiteral("EditUndo"))->setEnabled(canUndo);
    action(QStringLiteral("EditUndo_s"))->setEnabled(canUndo);
    speedButton(7)->setEnabled(canUndo);
    const bool selected = RichEdit1->hasSelectedText();
    for (const char* name :
         {"EditCut", "EditCut_s", "EditCopy", "EditCopy_s", "EditDelete", "EditDelete_s"})
        action(QString::fromLatin1(name))->setEnabled(selected);
    speedButton(4)->setEnabled(selected);
    speedButton(5)->setEnabled(selected);
}

void TMainForm::FindMenuClick()
{
    action(QStringLiteral("FindDo"))->setIcon(ImageListImage(9));
}

void TMainForm::EditUndoClick()
{
    if (RichEdit1->isUndoAvailable())
        RichEdit1->undo();
}

void TMainForm::EditCutClick()
{
    RichEdit1->cut();
}

void TMainForm::EditCopyClick()
{
    RichEdit1->copy();
}

void TMainForm::EditPasteClick()
{
    RichEdit1->paste();
    // The undo entry is refreshed right away, without waiting for the next key or click.
    EditMenuClick();
}

void TMainForm::EditDeleteClick()
{
    RichEdit1->removeSelectedText();
}

void TMainForm::EditAllClick()
{
    RichEdit1->selectAll(true);
    // An empty text selects nothing, and in overwrite mode panel 5 and the menus are not updated
    // here.
    if (RichEdit1->hasSelectedText() && m_insertMode) {
        StatusBar1->setPanelText(5, kSelection);
        EditMenuClick();
    }
}

void TMainForm::EditDateTimeClick()
{
    RichEdit1->replaceSelection(DateTimeCommentText(QDateTime::currentDateTime()));
}

void TMainForm::EditDateClick()
{
    RichEdit1->replaceSelection(DateCommentText(QDateTime::currentDateTime()));
}

void TMainForm::EditFontClick()
{
    // The modified state is taken before anything is applied. If the text was unmodified, it is
    // marked unmodified again afterwards and the title and panel 4 are reset.
    const bool wasModified = isModified();
    FontChoice choice{RichEdit1->editorFont().family(), RichEdit1->editorFont().pointSize(),
                      valueFromColor(RichEdit1->textColor())};
    if (m_dialogs->fontDialog(choice)) {
        QFont font(choice.family);
        // As at startup, a size of zero or less becomes 12 points.
        font.setPointSize(choice.pointSize > 0 ? choice.pointSize : 12);
        RichEdit1->setEditorFont(font);
        RichEdit1->setCaretPosition(0);
        RichEdit1->viewport()->update();
        updateMenuFont();
        RichEdit1->setTextColors(colorFromValue(choice.color), RichEdit1->backgroundColor());
    }
    // Runs whether or not a font was chosen, and cancels any pending index rebuild.
    Timer4->stop();
    if (!wasModified) {
        setModifiedOff();
        showUnchangedEditTitle(SaveDialog1.fileName);
        StatusBar1->setPanelText(4, QString());
    }
    RichEdit1SelectionChange();
    setFormattingRectangle();
}

void TMainForm::screen_colorClick()
{
    const bool wasModified = isModified();
    int color = valueFromColor(RichEdit1->backgroundColor());
    if (m_dialogs->colorDialog(color))
        RichEdit1->setTextColors(RichEdit1->textColor(), colorFromValue(color));
    if (!wasModified)
        showUnchangedEditTitle(m_documentName);
}

void TMainForm::font_colorClick()
{
    const bool wasModified = isModified();
    int color = valueFromColor(RichEdit1->textColor());
    if (m_dialogs->colorDialog(color))
        RichEdit1->setTextColors(colorFromValue(color), RichEdit1->backgroundColor());
    if (!wasModified) {
        showUnchangedEditTitle(m_documentName);
        StatusBar1->setPanelText(4, QString());
    }
}

// The font and colour commands leave an unchanged text unchanged: the title
// shows it as being edited, always with the full path.
void TMainForm::showUnchangedEditTitle(const QString& path)
{
    // Title kind 1 is shown, not modified, with the version suffix.
    setWindowTitle(BuildWindowTitle(1, path, false, m_versionSuffix));
}
