// Find and replace: the find and replace dialogs and find-next (toolbar,
// menu, F3).
#include "ui/main_form.h"

#include "editor/find_replace.h"
#include "editor/find_replace_dialog.h"
#include "editor/nc_editor.h"
#include "nctools/index_scan.h"
#include "platform/dialog_service.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>

namespace {

// This message is used by the find, find-next, replace and replace-all boxes alike.
const QString kNotFound = QStringLiteral("検索文字列が見当たりません！");

} // namespace

void TMainForm::makeFindDialogs()
{
    // Both dialogs are created together on first use, so a non-null FindDialog1 means
    // ReplaceDialog1 exists too.
    if (FindDialog1)
        return;
    FindDialog1 = new FindReplaceDialog(FindReplaceDialog::Kind::Find, this);
    ReplaceDialog1 = new FindReplaceDialog(FindReplaceDialog::Kind::Replace, this);
    connect(FindDialog1, &FindReplaceDialog::findNextRequested, this, &TMainForm::FindDialog1Find);
    connect(ReplaceDialog1, &FindReplaceDialog::findNextRequested, this,
            &TMainForm::ReplaceDialog1Find);
    connect(ReplaceDialog1, &FindReplaceDialog::replaceRequested, this,
            &TMainForm::ReplaceDialog1Replace);
    connect(ReplaceDialog1, &FindReplaceDialog::replaceAllRequested, this,
            &TMainForm::ReplaceDialog1ReplaceAll);
    // The transfer and scan locks disable the find menu; the dialogs'
    // commands follow it.
    QAction* findMenu = m_menus.value(QStringLiteral("FindMenu"))->menuAction();
    auto followLocks = [this, findMenu] {
        FindDialog1->setLocked(!findMenu->isEnabled());
        ReplaceDialog1->setLocked(!findMenu->isEnabled());
    };
    connect(findMenu, &QAction::changed, this, followLocks);
    // followLocks runs on each change of the find menu's action, and also once now, so dialogs
    // created during a transfer or scan start out locked.
    followLocks();
}

namespace {

// The selection as the dialog's new search text; an empty selection keeps
// the text it had.
void takeSelection(NcEditor& editor, FindReplaceDialog& dialog)
{
    const qsizetype start = editor.selectionStartPosition();
    const qsizetype end = editor.selectionEndPosition();
    // Only a non-empty selection replaces the search text. Its UTF-8 bytes are trimmed to the
    // dialog's maximum search length.
    if (end > start)
        dialog.setSearchText(FindReplace::searchTextFromSelection(
            editor.utf8Range(start, end - start), dialog.maxSearchLength()));
}

// Selects a match as every found place is shown: the editor gets the focus
// and the match's line becomes the second visible line.
void selectFound(TMainForm& form, NcEditor& editor, qsizetype position, qsizetype length)
{
    editor.setFocus();
    // The order matters: ScrollCaretLine selects from the current caret, so the caret must already
    // be at the match.
    editor.setCaretPosition(position);
    form.ScrollCaretLine(position, length);
    form.ShowCaretPosition();
}

} // namespace

void TMainForm::FindDoClick()
{
    makeFindDialogs();
    takeSelection(*RichEdit1, *FindDialog1);
    m_windowGeometry = frameGeometry();
    FindDialog1->showFor(m_windowGeometry);
}

void TMainForm::ReplaceClick()
{
    makeFindDialogs();
    takeSelection(*RichEdit1, *ReplaceDialog1);
    m_windowGeometry = frameGeometry();
    ReplaceDialog1->showFor(m_windowGeometry);
}

void TMainForm::FindNextClick()
{
    // Nothing to search for yet: nothing happens.
    if (FindDialog1)
        FindDialog1Find();
}

bool TMainForm::findNextKey(QObject* watched)
{
    const QWidget* window = static_cast<QWidget*>(watched)->window();
    // The key counts as find-next, and is consumed, only when it comes from the main window or one
    // of the two dialogs. Otherwise false lets it pass. Before the dialogs exist, their null
    // pointers match no real window.
    if (window != this && window != FindDialog1 && window != ReplaceDialog1)
        return false;
    FindNextClick();
    return true;
}

void TMainForm::FindDialog1Find()
{
    if (!FindDialog1->commandsEnabled())
        return;
    const QByteArray needle = FindDialog1->searchText().toUtf8();
    const FindReplace::Direction direction = FindDialog1->direction();
    // Both ends of the current selection and the direction go to findNext. A result below 0 means
    // no match.
    const qsizetype found =
        FindReplace::findNext(RichEdit1->utf8View(), needle, RichEdit1->selectionStartPosition(),
                              RichEdit1->selectionEndPosition(), direction);
    if (found < 0) {
        m_dialogs->systemBox(kNotFound, QStringLiteral("編集"), BoxIcon::Information,
                             BoxButton::Ok);
        return;
    }
    // The match is selected by the needle's UTF-8 length, since positions count bytes.
    selectFound(*this, *RichEdit1, found, needle.size());
    // Only upward searches update the program-number bar here.
    if (direction == FindReplace::Direction::Up)
        SelectIndexEntryForLine(m_caretLine);
}

bool TMainForm::ReplaceFindNext(qsizetype position)
{
    const QByteArray needle = ReplaceDialog1->searchText().toUtf8();
    const qsizetype selected =
        RichEdit1->selectionEndPosition() - RichEdit1->selectionStartPosition();
    // Searching forward from position plus the selection's length skips the current match. A
    // selection from 5 to 8, with position 5, makes the search start at 8.
    const qsizetype found =
        FindReplace::findForward(RichEdit1->utf8View(), needle, position + selected);
    if (found < 0)
        return false;
    selectFound(*this, *RichEdit1, found, needle.size());
    return true;
}

void TMainForm::ReplaceDialog1Find()
{
    if (!ReplaceDialog1->commandsEnabled())
        return;
    if (!ReplaceFindNext(RichEdit1->selectionStartPosition()))
        m_dialogs->systemBox(kNotFound, QStringLiteral("置換"), BoxIcon::Information,
                             BoxButton::Ok);
}

void TMainForm::ReplaceDialog1Replace()
{
    if (!ReplaceDialog1->commandsEnabled() || RichEdit1->isReadOnly())
        return;
    const qsizetype start = RichEdit1->selectionStartPosition();
    const qsizetype end = RichEdit1->selectionEndPosition();
    // The replacement is made only when the selection passes selectionTakesReplacement against the
    // search text. Either way, the next match is then searched for, so Replace with nothing
    // suitable selected behaves like Find.
    if (FindReplace::selectionTakesReplacement(RichEdit1->utf8Range(start, end - start),
                                               ReplaceDialog1->searchText()))
        RichEdit1->replaceSelection(FindReplace::replacementText(ReplaceDialog1->replaceText()));
    ReplaceDialog1Find();
}

// Every occurrence from the start of the text, whatever is selected, in one
// pass and one undo step.
void TMainForm::ReplaceDialog1ReplaceAll()
{
    if (!ReplaceDialog1->commandsEnabled() || RichEdit1->isReadOnly())
        return;
    const QString caption = QStringLiteral("すべて置換");
    const QByteArray needle = ReplaceDialog1->searchText().toUtf8();
    // The wait cursor is restored on both exits, before any box opens.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // All matches are found before any text changes, and all of them are replaced with the same
    // needle length.
    const QList<qsizetype> matches = FindReplace::findAll(RichEdit1->utf8View(), needle);
    if (matches.isEmpty()) {
        QApplication::restoreOverrideCursor();
        m_dialogs->systemBox(kNotFound, caption, BoxIcon::Information, BoxButton::Ok);
        return;
    }
    // The dialog is closed before the replacement.
    ReplaceDialog1->reject();
    RichEdit1->replaceMatches(matches, needle.size(),
                              FindReplace::replacementText(ReplaceDialog1->replaceText()).toUtf8());
    QApplication::restoreOverrideCursor();
    RichEdit1->setCaretPosition(0);
    ScrollCaretLine(0, 0);
    ShowCaretPosition();
    // Program-number lines may have changed anywhere: rebuild as after a load.
    m_indexScan.IndexScanDone = false;
    // The Open delay is used with false rather than the op18 option.
    Timer4->start(IndexScan::DelayAfter(IndexScan::Trigger::Open, false));
    m_dialogs->systemBox(QStringLiteral("すべて置換しました｡"), caption, BoxIcon::Information,
                         BoxButton::Ok);
}
