// Closing: one sequence for the close button, File > 終了, the tray's exit
// and the termination signals, whatever is showing or running.
#include "ui/main_form.h"

#include "editor/document_files.h"
#include "editor/nc_editor.h"
#include "editor/recovery_file.h"
#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/color_value.h"
#include "platform/desktop_services.h"
#include "platform/ini_file.h"
#include "platform/port_map.h"
#include "platform/qt_dialog_service.h"
#include "serial/port_discovery.h"
#include "transfer/receive_command.h"
#include "transfer/transfer_runner.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>

namespace {
constexpr int kMailWaitMs = 15000;
}

void TMainForm::requestClose(CloseOrigin origin)
{
    if (origin == CloseOrigin::Signal)
        m_closeBySignal = true;
    continueClose();
}

void TMainForm::FileExit1Click()
{
    requestClose();
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // The window manager's close (and Qt's own, at a session's end) takes the
    // same sequence; the window goes only when the sequence has finished.
    if (!m_closeSequence.finished()) {
        m_insideCloseEvent = true;
        requestClose();
        m_insideCloseEvent = false;
    }
    event->setAccepted(m_closeSequence.finished());
    if (event->isAccepted()) {
        if (m_trayIcon)
            m_trayIcon->hide();
        emit closedForGood();
    }
}

void TMainForm::continueClose()
{
    CloseSequence::Situation now;
    now.boxOpen = QApplication::activeModalWidget() != nullptr;
    now.transferRunning = transferRunning();
    now.modified = isModified();
    now.receptionRunning = now.transferRunning && m_trayTransfer == TrayTransfer::Receive;
    now.bySignal = m_closeBySignal;
    switch (m_closeSequence.next(now)) {
    case CloseSequence::Step::DismissBoxes:
        // A transfer waiting for its box gets "cancelled" and goes on to its
        // stop; a command waiting for a dialog returns as if cancelled.
        DismissOpenDialogs();
        QTimer::singleShot(0, this, &TMainForm::continueClose);
        return;
    case CloseSequence::Step::AskToStopReception:
        m_closeSequence.answeredStop(askBox(StopReceptionQuestion()) == BoxButton::Yes);
        if (m_closeSequence.pending())
            continueClose();
        else
            closeCancelled();
        return;
    case CloseSequence::Step::StopTransfer:
        // transferFinished() goes on with the close. Not the operator's
        // "中止": a reception keeps what came.
        m_runner->requestStop(m_closeSequence.bySignal()
                                  ? TransferControl::StopCause::Signal
                                  : TransferControl::StopCause::WindowClosed);
        return;
    case CloseSequence::Step::AskToSave:
        m_closeSequence.answered(!askToSaveBeforeClosing());
        if (m_closeSequence.pending())
            continueClose();
        else
            closeCancelled();
        return;
    case CloseSequence::Step::SaveRecovery:
        saveRecoveryText();
        continueClose();
        return;
    case CloseSequence::Step::Finish:
        FormClose();
        if (!m_insideCloseEvent)
            close();
        return;
    case CloseSequence::Step::Nothing:
        return;
    }
}

void TMainForm::closeCancelled()
{
    // A transfer that ended while the close's question showed still gets
    // its completion (its file loaded, the window unlocked).
    if (m_completionHeld && !transferRunning()) {
        m_completionHeld = false;
        Timer1->start(m_clock->waitMs(2000));
    }
}

void TMainForm::saveRecoveryText()
{
    // Nobody is there to answer the save question: the text is kept where
    // the next start finds it, and the terminal says where.
    QString error;
    const QString name = m_documentName == kUntitledName ? QString() : m_documentName;
    QString aside;
    const bool saved = RecoveryFile::save(RichEdit1->utf8View(), name, &error, &aside);
    if (!aside.isEmpty())
        std::fprintf(stderr, "kelvra: an earlier unsaved text was kept as %s\n",
                     qUtf8Printable(aside));
    if (saved)
        std::fprintf(stderr, "kelvra: unsaved changes of %s were written to %s\n",
                     qUtf8Printable(name.isEmpty() ? kUntitledName : name),
                     qUtf8Printable(RecoveryFile::textPath()));
    else
        std::fprintf(stderr, "kelvra: unsaved changes could not be kept: %s\n",
                     qUtf8Printable(error));
}

void TMainForm::offerRecoveredText()
{
    const std::optional<RecoveryFile::Recovered> recovered = RecoveryFile::load();
    if (!recovered)
        return;
    const QString name =
        recovered->documentName.isEmpty() ? kUntitledName : recovered->documentName;
    const int answer = askBox(RecoveryFile::OfferQuestion(name));
    if (m_closeSequence.pending() || m_closeSequence.finished())
        return; // dismissed by a close: offered again next time
    if (answer != BoxButton::Yes) {
        RecoveryFile::remove();
        return;
    }
    emptyEditor();
    RichEdit1->appendShown(recovered->utf8, true); // unsaved, as it was
    RichEdit1->setCaretPosition(0);
    m_documentName = name;
    SaveDialog1.fileName = name;
    setTitle(name == kUntitledName ? 2 : 1);
    clearProgramIndex();
    RecoveryFile::remove();
}

bool TMainForm::askToSaveBeforeClosing()
{
    const int answer = askBox(SaveChangesQuestion(SaveDialog1.fileName, true));
    if (answer == BoxButton::Yes)
        return saveDocumentAs(QStringLiteral("ﾃﾞｰﾀ保存")); // still changed: stay open
    return answer == BoxButton::No;
}

void TMainForm::FormClose()
{
    Timer4->stop();
    Timer1->stop();
    setTitle(3);

    m_config.Left = x();
    m_config.Top = y();
    m_config.Width = width();
    m_config.Height = height();
    m_config.FontName = RichEdit1->editorFont().family();
    m_config.FontSize = RichEdit1->editorFont().pointSize();
    m_config.FontColor = KeptColorValue(m_config.FontColor, RichEdit1->textColor());
    m_config.ScreenColor = KeptColorValue(m_config.ScreenColor, RichEdit1->backgroundColor());

    IniFile ini(AppPaths::iniFile());
    ConfigurationFile::write(ini, m_config);
    // The window closes even when the settings cannot be written: the
    // operator is told (on the terminal as well, for a close that no one
    // watches), and keeping the window open would not help a read-only
    // folder.
    if (!ini.save()) {
        const QString message =
            QFileInfo(ini.path()).fileName() + QStringLiteral(" に書き込めません");
        std::fprintf(stderr, "kelvra: %s (%s: %s)\n", qUtf8Printable(message),
                     qUtf8Printable(ini.path()), qUtf8Printable(ini.errorString()));
        if (!m_closeBySignal)
            m_dialogs->messageDialog(message, BoxIcon::Error, BoxButton::Ok);
    }
    SaveDialog1.fileName = kUntitledName;
    desktop().setScreenSaverActive(true);
    // Ports this run opened are released once more; no other device is
    // touched.
    const PortMap ports = PortMap::load();
    PortDiscovery(ports, m_config.options).SweepPorts();
    // A mail still with its command (an unattended run's) goes before the
    // program ends or powers off; a command that hangs holds it only so long.
    desktop().waitForMails(kMailWaitMs);
    if (m_powerOffAfterClose)
        desktop().powerOff();
}
