// The window's side of a reception: the receive command, the received lines
// as they come, and what the window does when a reception has ended.
#include "ui/main_form.h"
#include "ui/main_form_transfer.h"

#include "editor/document_commands.h"
#include "editor/document_files.h"
#include "editor/nc_editor.h"
#include "nctools/index_scan.h"
#include "platform/clock.h"
#include "platform/desktop_services.h"
#include "platform/dialog_service.h"
#include "profiles/profile_numbers.h"
#include "transfer/receive_command.h"
#include "transfer/transfer_runner.h"
#include "ui/status_panel_bar.h"

#include <QFileInfo>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>

// "受信": the toolbar button and the tray's item.
void TMainForm::SpeedButton9Click()
{
    // Refused during the log view or a running transfer. Declining the save prompt ends the
    // command.
    if (m_logViewActive || transferRunning())
        return;
    SaveDialog1.filter = m_fileTypeFilter;
    SaveDialog1.filterIndex = m_config.FileTypeIndex;
    if (isModified() && !SaveChangesPrompt(m_documentName, QStringLiteral("ﾃﾞｰﾀ保存")))
        return;
    // Holding Shift when the command starts marks the window to exit after the transfer.
    if (desktop().shiftHeld())
        m_exitAfterTransfer = true;
    SetTransferStatus(6, QString());

    const OpenDialogPlan folders =
        OpenDialogRequest(m_activeProfile.general.DirPath_Sub, m_config.DataFolder, QString(), 1);
    // A missing folder is reported, but the reception still goes ahead.
    if (!folders.missingFolderMessage.isEmpty())
        m_dialogs->messageDialog(folders.missingFolderMessage, BoxIcon::Error, BoxButton::Yes);

    // For an OSP profile the operator picks a folder, which becomes DataFolder. The received
    // file's path comes from ReceptionPartPath, and the title takes kind 7.
    if (ProfileNumbers::isOsp(m_config.SetNo)) {
        // The control names the file; the operator chooses where it goes.
        FileDialogRequest request;
        request.mode = FileDialogRequest::Mode::Folder;
        request.title = QStringLiteral("現ﾃﾞｨﾚｸﾄﾘ ") + m_config.DataFolder;
        request.folder = m_config.DataFolder;
        const FileDialogAnswer answer = m_dialogs->fileDialog(request);
        if (!answer.accepted)
            return;
        m_config.DataFolder = answer.path;
        SaveDialog1.fileName = ReceptionPartPath(answer.path, true);
        setDocumentTitle(7, QString());
        setModifiedOff();
        startReception(answer.path, true);
        return;
    }
    SaveDialog1.title = QStringLiteral("受信ﾃﾞｰﾀ名");
    SaveDialog1.fileName.clear();
    FileDialogRequest request = SaveDialogRequest(SaveDialog1, folders.request.folder);
    request.fileName.clear();
    const FileDialogAnswer answer = m_dialogs->fileDialog(request);
    // A cancelled dialog restores the file name to the current document's.
    if (!answer.accepted) {
        SaveDialog1.fileName = m_documentName;
        return;
    }
    SaveDialog1.fileName = answer.path;
    setTitle(6);
    setModifiedOff();
    m_config.FileTypeIndex = answer.filterIndex;
    startReception(answer.path, false);
}

void TMainForm::startReception(const QString& target, bool osp)
{
    SetTransferMode(true);
    RichEdit1->setReadOnly(true); // the editor shows the lines as they come
    RichEdit1->setPopupEnabled(false);
    Timer4->stop();
    // The editor is emptied, and the block start -1 matches no real block, so the first batch of
    // lines also clears it.
    emptyEditor();
    m_receivedBlockStart = -1;

    ReceiveJob job;
    job.target = target;
    job.SetNo = m_config.SetNo;
    job.profile = m_activeProfile;
    job.options = m_config.options;
    job.logOpening = ReceiveLogOpening(osp, osp ? m_config.DataFolder : target);
    const LinkFactory& makeLink = m_linkFactory;
    const Clock& clock = *m_clock;
    m_trayTransfer = TrayTransfer::Receive;
    m_runner->start([&](TransferView& view, TransferControl& control) {
        return std::make_unique<ReceiveTransfer>(std::move(job), view, control, makeLink, clock);
    });
}

void TMainForm::showReceivedLines(const QList<QByteArray>& lines, qint64 total)
{
    // The editor holds the newest block of up to 1000 lines; the file has
    // them all.
    const qint64 blockStart =
        total > 0 ? (total - 1) / kReceivedLinesShown * kReceivedLinesShown : 0;
    const qint64 firstGiven = total - lines.size();
    if (blockStart != m_receivedBlockStart) {
        emptyEditor();
        m_receivedBlockStart = blockStart;
    }
    QByteArray text;
    for (qint64 i = std::max<qint64>(0, blockStart - firstGiven); i < lines.size(); ++i) {
        if (firstGiven + i > blockStart)
            text += "\r\n";
        text += lines[int(i)];
    }
    RichEdit1->appendShown(text);
    if (auto* bar = StatusBar2->findChild<QProgressBar*>(QStringLiteral("TransferProgress"))) {
        bar->setMaximum(int(kReceivedLinesShown));
        // The bar counts lines within the block: 500 of 1000 for a total of 2500.
        bar->setValue(int(total - blockStart));
    }
}

void TMainForm::endStoppedReception(const TransferOutcome& outcome)
{
    // Only a receive (direction 2) with no data pending clears the editor, resets the title and
    // opens the file dialog.
    if (outcome.TransferDirection != 2 || outcome.ReceivedDataPending)
        return;
    emptyEditor();
    setModifiedOff();
    setTitle(5);
    SetEditorStatus(4, QString());
    open1Click();
}

// The completion's part for a reception that saved its data: the file
// becomes the document, split by program number with op2, then indexed.
void TMainForm::loadReceivedFile(const CompletionSteps& steps)
{
    // The size panel is set only when the file loads.
    if (const std::optional<quint64> size = LoadDocument(RichEdit1, steps.receivedFile, true))
        SetEditorStatus(0, FormatDocumentSize(double(*size)));
    SaveDialog1.fileName = steps.receivedFile;
    m_documentName = steps.receivedFile;
    setTitle(1);
    SetEditorStatus(4, QString());
    SetEditorStatus(1, QString());
    setModifiedOff();
    AddRecentFile(steps.receivedFile);
    // With op2 (splitReceivedFile), the split dialog opens on the loaded text before the index
    // rebuild is scheduled.
    if (steps.splitReceivedFile)
        opSaveClick();
    ShowProgramNumberBar();
    m_indexScan.IndexScanDone = false;
    Timer4->start(IndexScan::DelayAfter(IndexScan::Trigger::Open, false));
}
