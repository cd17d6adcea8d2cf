// DNC runs: the start dialog on the window's side and the run on the runner.
#include "ui/main_form.h"

#include "dnc/dnc_form.h"
#include "dnc/dnc_stream.h"
#include "editor/document_commands.h"
#include "editor/nc_editor.h"
#include "platform/dialog_service.h"
#include "transfer/transfer_runner.h"
#include "ui/program_index_model.h"
#include "ui/status_panel_bar.h"

#include <QFileInfo>
#include <QTimer>

void TMainForm::rebuildProgramIndexNow()
{
    Timer4->stop();
    IndexScanPlan plan;
    plan.takeLetter = m_programIndex.isEmpty();
    m_indexModel->beginChange();
    RebuildProgramIndex(m_programIndex, RichEdit1->utf8View(), plan, m_programLetter);
    m_indexModel->endChange();
    RichEdit1->resetChangedLine();
    m_indexScan.ScanLineCount = RichEdit1->lineCount();
    m_indexScan.IndexScanDone = true;
}

void TMainForm::startDnc(SendJob job)
{
    // The dialog offers the programs of the text as it is now, and the run
    // looks its calls up in the same list: a rebuild still waiting for its
    // timer is done first.
    rebuildProgramIndexNow();
    DncJob dnc;
    static_cast<SendJob&>(dnc) = std::move(job);
    dnc.buildIndexWhileSending = m_programIndex.isEmpty();
    dnc.programIndex = m_programIndex.entries();
    const LinkFactory& makeLink = m_linkFactory;
    const Clock& clock = *m_clock;
    m_trayTransfer = TrayTransfer::Dnc;
    m_runner->start([&](TransferView& view, TransferControl& control) {
        return std::make_unique<DncTransfer>(std::move(dnc), view, control, makeLink, clock);
    });
}

DncStartAnswer TMainForm::runDncStartDialog()
{
    TDncForm::Host host;
    host.programIndex = [this] { return m_programIndex.entries(); };
    host.editorText = [this] { return RichEdit1->utf8View(); };
    host.addFile = [this] { return addFileForDnc(); };
    host.semicolonComments = m_config.options.op7 == QLatin1String("N");
    const DncStartAnswer answer = DncForm->run(frameGeometry(), host);
    if (answer.started && answer.startLine > 0)
        RichEdit1->setFocus();
    return answer;
}

// "ﾌｧｲﾙ追加": a file that holds called programs is appended to the text.
bool TMainForm::addFileForDnc()
{
    FileDialogRequest request =
        OpenDialogRequest(QString(), m_config.DataFolder, m_fileTypeFilter, m_config.FileTypeIndex)
            .request;
    const FileDialogAnswer answer = m_dialogs->fileDialog(request);
    if (!answer.accepted)
        return false;
    if (!QFileInfo::exists(answer.path)) {
        m_dialogs->messageDialog(QStringLiteral("呼出ﾃﾞｰﾀ\n") + answer.path +
                                     QStringLiteral("が見つかりません｡"),
                                 BoxIcon::Error, BoxButton::Ok);
        return false;
    }
    RichEdit2->clearText();
    if (!LoadDocument(RichEdit2, answer.path, false))
        return false; // reported by the load
    Timer4->stop();   // the index is rebuilt below, from the whole text
    m_config.FileTypeIndex = answer.filterIndex;
    QByteArray added = "\n";
    added += RichEdit2->utf8View();
    RichEdit2->clearText();
    // The text is no longer what its file holds: the addition is an edit
    // the operator can undo, and the document counts as modified.
    RichEdit1->appendShown(added, true);
    setTitle(4);
    StatusBar1->setPanelText(4, QStringLiteral("<変更>"));
    rebuildProgramIndexNow();
    return true;
}
