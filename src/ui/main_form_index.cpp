// The program-number index: its bar, the rebuild and the jumps.
#include "ui/main_form.h"

#include "dnc/call_target.h"
#include "editor/nc_editor.h"
#include "nctools/index_scan.h"
#include "platform/dialog_service.h"
#include "ui/program_index_model.h"
#include "ui/status_panel_bar.h"

#include <QAction>
#include <QComboBox>
#include <QTimer>
#include <QToolButton>

namespace {

// Panel 6 shows this while numbers are being extracted.
const QString kScanning = QStringLiteral("ﾌﾟﾛｸﾞﾗﾑ番号抽出中");
const QString kSelection = QStringLiteral("選択範囲");

// The box of a jump that cannot be made; nothing when there is none.
void tellJumpFailure(DialogService& dialogs, const JumpTarget& target)
{
    using F = JumpTarget::Failure;
    // info shows one information box and returns. Each failure case below shows at most one
    // message.
    const auto info = [&dialogs](const char* text, const char* caption) {
        dialogs.systemBox(QString::fromUtf8(text), QString::fromUtf8(caption), BoxIcon::Information,
                          BoxButton::Ok);
    };
    switch (target.failure) {
    case F::None:
        return;
    case F::NothingToJumpFrom:
        return info("GOTO文､M98文,G65文を選択してください｡", "飛び先検索");
    case F::ReturnToSequence:
        return info("M99 P... は検索出来ません｡", "飛び先検索");
    case F::MacroVariable:
        return info("ﾏｸﾛ変数は検索出来ません｡", "飛び先検索");
    case F::NoProgram:
        return info("ﾒｲﾝﾌﾟﾛｸﾞﾗﾑが見当たりません！", "ﾒｲﾝﾌﾟﾛｸﾞﾗﾑ検索");
    case F::NoSequence:
        return info("飛び先が見当たりません！", "飛び先検索");
    case F::NotInProgram:
        // This one case uses showMessage and reads target.number as Latin-1.
        dialogs.showMessage(QStringLiteral("同ﾌﾟﾛｸﾞﾗﾑ内のｼｰｹﾝｽ番号") +
                            QString::fromLatin1(target.number) +
                            QStringLiteral(" は\n検索出来ませんでした｡!!"));
        return;
    }
}

} // namespace

void TMainForm::clearProgramIndex()
{
    // Each change to m_programIndex is wrapped in beginChange and endChange on the model behind
    // ComboBox1.
    m_indexModel->beginChange();
    m_programIndex.clear();
    m_indexModel->endChange();
}

void TMainForm::addProgramIndexEntry(const ProgramIndexEntry& entry)
{
    m_indexModel->beginChange();
    m_programIndex.append(entry);
    m_indexModel->endChange();
}

void TMainForm::SelectIndexEntryForLine(int line)
{
    // The line is 1-based. The combo box is set only when an entry covers the line and is not
    // already current.
    const int entry = m_programIndex.entryForLine(line);
    if (entry >= 0 && ComboBox1->currentIndex() != entry)
        ComboBox1->setCurrentIndex(entry);
}

void TMainForm::ScanProgramNumbers(int line, int column)
{
    // The plan is built from the text's line count, the line count recorded after the last scan,
    // the caret line and the first changed line.
    Q_UNUSED(column); // the caret's line is the line of caret - column
    RichEdit1->viewport()->setCursor(Qt::WaitCursor);
    const IndexScanPlan plan =
        PlanIndexScan(m_programIndex, RichEdit1->lineCount(), m_indexScan.ScanLineCount,
                      RichEdit1->caretLine(), RichEdit1->firstChangedLine());
    m_indexModel->beginChange();
    RebuildProgramIndex(m_programIndex, RichEdit1->utf8View(), plan, m_programLetter);
    m_indexModel->endChange();
    // The changed-line mark is cleared after the rebuild, so the next plan starts from later edits
    // only.
    RichEdit1->resetChangedLine();
    // Timer4Timer passes the 0-based caret line, and +1 turns it into the 1-based line the lookup
    // expects.
    SelectIndexEntryForLine(line + 1);
    StatusBar1->setPanelText(6, QString());
    BitBtn1->setEnabled(true);
    RichEdit1->viewport()->setCursor(Qt::IBeamCursor);
    m_indexScan.IndexScanDone = true;
}

void TMainForm::BitBtn1Click()
{
    // Without a program-number mark in the text, the button does nothing.
    if (!HasProgramNumberMark(RichEdit1->utf8View()))
        return;
    m_abortPending = false;
    SetScanMode(true);
    BitBtn1->setEnabled(false);
    Timer4->stop();
    StatusBar1->setPanelText(6, kScanning);
    // The repaint shows the scanning text before the scan runs on this thread and blocks it.
    StatusBar1->repaint();
    ScanProgramNumbers(1, 0);
    RichEdit1SelectionChange();
    SetTransferMode(false);
}

void TMainForm::Timer4Timer()
{
    // Stopping first makes each timeout a single rebuild attempt. ShouldRebuild can still refuse
    // it, depending on op18 and the text.
    Timer4->stop();
    if (!IndexScan::ShouldRebuild(m_config.options.op18, RichEdit1->utf8View()))
        return;
    BitBtn1->setEnabled(false);
    StatusBar1->setPanelText(6, kScanning);
    StatusBar1->repaint();
    ScanProgramNumbers(RichEdit1->caretLine(), RichEdit1->caretColumn());
    RichEdit1SelectionChange();
    // The line count after this scan is what the next PlanIndexScan compares against.
    m_indexScan.ScanLineCount = RichEdit1->lineCount();
}

void TMainForm::ComboBox1Click(int row)
{
    if (m_programIndex.isEmpty() || row < 0 || row >= m_programIndex.size())
        return;
    const ProgramIndexEntry entry = m_programIndex.at(row);
    // Entries hold 1-based lines. A line outside the text gives an empty line text for the
    // staleness check.
    const int line = entry.line - 1;
    const int lineCount = RichEdit1->lineCount();
    const QString lineText = line >= 0 && line < lineCount ? RichEdit1->lineText(line) : QString();
    // A stale entry is removed rather than jumped to, and the bar is set to the entry for the
    // caret's line.
    if (IndexScan::IsStale(entry, lineCount, lineText)) {
        m_indexModel->beginChange();
        m_programIndex.removeAt(row);
        m_indexModel->endChange();
        RichEdit1->setFocus();
        ShowCaretPosition();
        SelectIndexEntryForLine(m_caretLine);
        return;
    }
    RichEdit1->setCaretPosition(RichEdit1->lineStart(line));
    // The entry's text is selected at the line start, its length counted in UTF-8 bytes.
    ScrollCaretLine(RichEdit1->caretPosition(), entry.text.toUtf8().size());
    RichEdit1->setFocus();
    ComboBox1->setCurrentIndex(row);
    ShowCaretPosition();
}

void TMainForm::FileNukidasiClick()
{
    if (RichEdit1->isEmptyText())
        return;
    // The program around the start of the caret's line is selected.
    const TextRange range =
        ProgramRangeAt(RichEdit1->utf8View(), RichEdit1->lineStart(RichEdit1->caretLine()));
    RichEdit1->selectRange(range.from, range.to);
    if (RichEdit1->hasSelectedText() && m_insertMode) {
        StatusBar1->setPanelText(5, kSelection);
        EditMenuClick();
    }
}

void TMainForm::jumpClick()
{
    if (RichEdit1->isEmptyText())
        return;
    const int caretLine = RichEdit1->caretLine();
    // An op7 value of "N" makes the jump words read with semicolon comments.
    const bool semicolonComments = m_config.options.op7 == QLatin1String("N");
    const QByteArrayView view = RichEdit1->utf8View();
    const NcText text(view);
    const JumpWords words = ReadJumpWords(text.line(caretLine), semicolonComments);
    // The searching text appears only for P or GOTO words, and is repainted because the search
    // that follows blocks the window.
    if (words.hasP || words.hasGoto) {
        StatusBar1->setPanelText(6, words.hasP ? QStringLiteral("ﾌﾟﾛｸﾞﾗﾑ番号検索中")
                                               : QStringLiteral("GOTO 先検索中"));
        StatusBar1->repaint();
    }
    const JumpTarget target =
        FindJumpTarget(text, m_programIndex.entries(), caretLine, semicolonComments);
    StatusBar1->setPanelText(6, QString());
    if (target.failure != JumpTarget::Failure::None) {
        tellJumpFailure(*m_dialogs, target);
        return;
    }
    const qsizetype start = RichEdit1->lineStart(target.line);
    const JumpSelection selection = JumpSelectionOf(target, text.line(target.line));
    RichEdit1->setCaretPosition(start + selection.from);
    // A sequence target is selected. A program target is scrolled to instead, and the bar follows
    // only when an entry starts exactly at that line (1-based, so target.line + 1).
    if (target.kind == JumpTarget::Kind::Sequence) {
        RichEdit1->selectRange(start + selection.from, start + selection.to);
    } else {
        ScrollCaretLine(start, selection.to);
        if (!m_programIndex.isEmpty()) {
            const int entry = m_programIndex.entryForLine(target.line + 1);
            if (entry >= 0 && m_programIndex.at(entry).line == target.line + 1)
                ComboBox1->setCurrentIndex(entry);
        }
    }
    RichEdit1->setFocus();
    ShowCaretPosition();
}

bool TMainForm::CancelIndexScan()
{
    // Returns false, doing nothing, when cancelWait reports nothing to cancel. Otherwise the caret
    // goes to the top and scan mode ends.
    if (!m_indexScan.cancelWait())
        return false;
    m_dialogs->systemBox(QStringLiteral("ﾌﾟﾛｸﾞﾗﾑ番号検索を中止します｡"), QStringLiteral("中止"),
                         BoxIcon::Error, BoxButton::Ok);
    RichEdit1->setCaretPosition(0);
    ScrollCaretLine(0, 0);
    ShowCaretPosition();
    StatusBar1->setPanelText(5, QString());
    RichEdit1->setFocus();
    RichEdit1->viewport()->setCursor(Qt::IBeamCursor);
    SetScanMode(false);
    return true;
}

void TMainForm::ono_opClick()
{
    // op18 follows the menu item's check mark.
    m_config.options.op18 = action(QStringLiteral("ono_op"))->isChecked();
}
