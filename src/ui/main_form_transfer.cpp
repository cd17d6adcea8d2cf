// The window's side of the transfers: the send command, what a transfer
// shows while it runs on its own thread, and the completion after its end.
#include "ui/main_form_transfer.h"
#include "ui/main_form.h"

#include "editor/nc_editor.h"
#include "platform/clock.h"
#include "platform/dialog_service.h"
#include "platform/port_map.h"
#include "platform/system_desktop_services.h"
#include "serial/auto_form.h"
#include "transfer/completion.h"
#include "transfer/send_command.h"
#include "transfer/serial_transfer_link.h"
#include "transfer/transfer_runner.h"
#include "ui/status_panel_bar.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>

// ---------------------------------------------------------------- the view

void TMainForm::WindowTransferView::setTransferStatus(int panel, const QString& text)
{
    m_form.SetTransferStatus(panel, text);
    if (m_form.m_hiddenInTray)
        if (const std::optional<QString> tip = TrayTipAfter(m_form.m_trayTransfer, panel, text))
            m_form.setTrayTip(*tip);
}

void TMainForm::WindowTransferView::setEditorStatus(int panel, const QString& text)
{
    m_form.SetEditorStatus(panel, text);
}

void TMainForm::WindowTransferView::showTransferBar()
{
    m_form.ShowTransferBar();
}

void TMainForm::WindowTransferView::setProgramLabel(const QString& text)
{
    m_form.Label2->setText(text);
}

void TMainForm::WindowTransferView::setDsrLamp(bool on)
{
    QPalette palette = m_form.LabeledEdit1->palette();
    palette.setColor(QPalette::Text, on ? Qt::blue : Qt::red);
    m_form.LabeledEdit1->setPalette(palette);
}

void TMainForm::WindowTransferView::setCtsLamp(bool on)
{
    m_form.LabeledEdit2->setText(on ? QStringLiteral(" ●") : QStringLiteral(" ○"));
}

void TMainForm::WindowTransferView::setProgress(int maximum, int position)
{
    if (auto* bar =
            m_form.StatusBar2->findChild<QProgressBar*>(QStringLiteral("TransferProgress"))) {
        bar->setMaximum(qMax(maximum, 1));
        bar->setValue(qBound(0, position, qMax(maximum, 1)));
    }
}

void TMainForm::WindowTransferView::highlightLine(int line)
{
    NcEditor* editor = m_form.RichEdit1;
    if (line < 1 || line > editor->lineCount())
        return;
    const qsizetype start = editor->lineStart(line - 1);
    editor->setCaretPosition(start);
    m_form.ScrollCaretLine(start, editor->lineText(line - 1).toUtf8().size());
}

void TMainForm::WindowTransferView::appendReceivedLines(const QList<QByteArray>& lines,
                                                        qint64 total)
{
    m_form.showReceivedLines(lines, total);
}

void TMainForm::WindowTransferView::setDocumentTitle(int kind, const QString& name)
{
    m_form.setDocumentTitle(kind, name);
}

void TMainForm::WindowTransferView::addProgramIndexEntry(int line, const QString& programLine)
{
    ProgramIndexEntry entry;
    entry.line = line;
    entry.separator = QLatin1Char(':');
    entry.text = programLine;
    m_form.addProgramIndexEntry(entry);
}

void TMainForm::WindowTransferView::setStepButtonEnabled(bool enabled)
{
    m_form.speedButton(14)->setEnabled(enabled);
}

void TMainForm::WindowTransferView::setScreenSaverActive(bool active)
{
    m_form.desktop().setScreenSaverActive(active);
}

void TMainForm::WindowTransferView::markDocumentSent()
{
    m_form.setModifiedOff();
    m_form.setTitle(1);
    m_form.SetEditorStatus(4, QString());
}

int TMainForm::WindowTransferView::ask(const BoxRequest& box)
{
    return m_form.askBox(box);
}

std::optional<QString> TMainForm::WindowTransferView::askSelectionNumber()
{
    return RunAutoForm(&m_form, m_form.frameGeometry(), m_form.dialogs());
}

DncStartAnswer TMainForm::WindowTransferView::askDncStart()
{
    return m_form.runDncStartDialog();
}

LinkFactory DefaultLinkFactory()
{
    return [](TransferState& state, TransferView& view, const ActiveProfile& profile,
              const Options& options) {
        return std::unique_ptr<TransferLink>(
            std::make_unique<SerialTransferLink>(state, options, profile, PortMap::load(), view));
    };
}

// ---------------------------------------------------------------- window

DesktopServices& TMainForm::desktop()
{
    if (!m_desktop) {
        const QString mail = m_config.MailCommand.isEmpty()
                                 ? SystemDesktopServices::defaultMailCommand()
                                 : m_config.MailCommand;
        const QString powerOff = m_config.PowerOffCommand.isEmpty()
                                     ? SystemDesktopServices::defaultPowerOffCommand()
                                     : m_config.PowerOffCommand;
        m_ownDesktop = std::make_unique<SystemDesktopServices>(mail, powerOff);
        m_desktop = m_ownDesktop.get();
    }
    return *m_desktop;
}

void TMainForm::setClock(const Clock* clock)
{
    m_clock = clock ? clock : &Clock::system();
}

bool TMainForm::transferRunning() const
{
    return m_runner && m_runner->isRunning();
}

TransferControl& TMainForm::transferControl()
{
    return m_runner->control();
}

// ---------------------------------------------------------------- commands

// The send command: "送信" (Tag 1) and "ﾘﾋﾟｰﾄ" (any other Tag).
void TMainForm::SpeedButton10Click()
{
    const QObject* button = sender();
    runSendCommand(PressOfSendButton(button ? button->property("Tag").toInt() : 1), false);
}

void TMainForm::runSendCommand(const SendButtonPress& press, bool askForFile)
{
    SetTransferStatus(6, press.passPanel);
    if (m_logViewActive || transferRunning())
        return;
    if (askForFile || RichEdit1->isEmptyText()) {
        // The document is replaced only by a file the operator picks: a
        // cancelled open leaves it as it was, edits and all, so nothing
        // declined here can reach the disk later.
        if (isModified() && !SaveChangesPrompt(m_documentName, QStringLiteral("ﾃﾞｰﾀ保存")))
            return; // a close of the program came meanwhile
        m_indexScan.IndexScanDone = false;
        if (!openChosenDocument() || RichEdit1->isEmptyText()) {
            m_dialogs->messageDialog(QStringLiteral("送信ﾃﾞｰﾀが有りません｡"), BoxIcon::Error,
                                     BoxButton::Ok);
            return;
        }
    }
    SetTransferMode(true);
    RichEdit1->setReadOnly(true);
    RichEdit1->setPopupEnabled(false); // no context menu while the text goes out
    if (desktop().shiftHeld())
        m_exitAfterTransfer = true;

    const SendMode mode = ChooseSendMode(m_config.options.op1, m_activeProfile.send.DNC_Send);
    SendJob job;
    // The send works on a snapshot: the editor is read-only meanwhile.
    job.takeEditorText(RichEdit1->utf8View());
    job.documentName = SaveDialog1.fileName;
    job.logOpening = SendLogOpening(mode, SaveDialog1.fileName);
    job.buildIndexWhileSending = m_programIndex.isEmpty();
    job.profile = m_activeProfile;
    job.SetNo = m_config.SetNo;
    job.options = m_config.options;
    job.hiddenInTray = m_hiddenInTray;
    job.RepeatSend = press.RepeatSend;
    job.RepeatCount = press.RepeatCount;
    job.StepSendEnabled = m_config.options.op11;
    if (mode == SendMode::Selective)
        chooseProgramsToSend(std::move(job));
    else if (mode == SendMode::Dnc)
        startDnc(std::move(job));
    else
        startSend(std::move(job));
}

void TMainForm::startSend(SendJob job)
{
    m_trayTransfer = TrayTransfer::Send;
    const LinkFactory& makeLink = m_linkFactory;
    const Clock& clock = *m_clock;
    m_runner->start([&](TransferView& view, TransferControl& control) {
        return std::make_unique<SendTransfer>(std::move(job), view, control, makeLink, clock);
    });
}

// The transfer's thread has ended; what follows a successful one, then the
// completion 2 s later.
void TMainForm::transferFinished(const TransferOutcome& outcome)
{
    m_lastOutcome = outcome;
    m_completionMailSent = false;
    if (m_unattendedTransfer) {
        m_unattendedTransfer = false;
        m_runner->control().Unattended = false;
        m_exitCode = outcome.TransferSucceeded ? 0 : 1;
    }
    endStoppedReception(outcome);
    if (m_closeSequence.pending()) {
        // The window was asked to close while the transfer ran; should the
        // close be cancelled, the completion still comes. The mail of a
        // send that the close stopped goes now: the close waits for it.
        sendCompletionMail(PlanCompletion(outcome, m_activeProfile.send, m_config.options,
                                          m_hiddenInTray, m_clock->now())
                               .mail);
        m_completionHeld = true;
        continueClose();
        return;
    }
    if (outcome.TransferSucceeded && m_exitAfterTransfer) {
        // The program ends before the completion would run, and an
        // unattended run is where the mail matters most: it goes now, and
        // the close waits for it.
        sendCompletionMail(PlanCompletion(outcome, m_activeProfile.send, m_config.options,
                                          m_hiddenInTray, m_clock->now())
                               .mail);
        m_powerOffAfterClose = Options::isYes(m_config.options.Power_Off);
        requestClose();
        if (m_closeSequence.finished())
            return;
        m_powerOffAfterClose = false; // the operator kept the window open
    }
    Timer1->start(m_clock->waitMs(2000));
}

// Completion, 2000 ms after every transfer.
void TMainForm::Timer1Timer()
{
    SetTransferStatus(6, QString());
    SetTransferStatus(2, QString());
    Timer1->stop();
    SetTransferMode(false);
    EditMenuClick();
    const CompletionSteps steps = PlanCompletion(m_lastOutcome, m_activeProfile.send,
                                                 m_config.options, m_hiddenInTray, m_clock->now());
    if (steps.loadReceivedFile)
        loadReceivedFile(steps);
    desktop().setScreenSaverActive(true);
    ShowProgramNumberBar();
    if (!m_completionMailSent)
        sendCompletionMail(steps.mail);
    if (steps.trayMessage) {
        askBox(*steps.trayMessage);
        setTrayTip(TrayTip());
    } else if (!m_lastOutcome.Warning.isEmpty()) {
        m_dialogs->messageDialog(m_lastOutcome.Warning, BoxIcon::Warning, BoxButton::Ok);
    }
    m_trayTransfer = TrayTransfer::None;
    speedButton(14)->setEnabled(false);
    m_runner->control().TransferActive = false;
    RichEdit1->setPopupEnabled(true);
    if (auto* bar = StatusBar2->findChild<QProgressBar*>(QStringLiteral("TransferProgress")))
        delete bar;
}

void TMainForm::sendCompletionMail(const std::optional<NotificationMail>& mail)
{
    if (!mail)
        return;
    desktop().sendMail(mail->address, mail->subject, mail->body);
    m_completionMailSent = true; // once per transfer
}

// "中止", the tray's "中止", and F3 or Escape while it is enabled.
void TMainForm::SpeedButton13Click()
{
    m_runner->requestStop();
    m_abortPending = true;
    desktop().setScreenSaverActive(true);
    CancelIndexScan();
}

// The step key of a step send: the send goes on by one line.
void TMainForm::SpeedButton14Click()
{
    m_runner->requestStep();
}

// The tray's send: always a file chosen now, whatever the editor holds.
void TMainForm::SendClick()
{
    runSendCommand(PressOfSendButton(1), true);
}
