/*
 * Runs the print commands for the main window on one high-resolution printer kept for the
 * program's life. print() measures the listing, asks the print dialog, measures again on what the
 * operator chose, shows a preview, then hands the listing to a PrintJob that draws from the event
 * loop. While m_job is set, running() is true and both print() and showSettings() return at once.
 * jobEnded() learns the outcome from the job's finished signal, clears the job and the progress
 * form, tells the operator, then emits jobFinished.
 */
#include "print/print_command.h"

#include "app/configuration.h"
#include "common/log_line.h"
#include "platform/dialog_service.h"
#include "print/print_ctrl_dlg.h"
#include "print/print_dialogs.h"
#include "print/print_progress_form.h"

#include <QPainter>
#include <QPrinter>
#include <QTimer>

// The window is the QObject parent, so the command is deleted along with the window.
PrintCommand::PrintCommand(PrintSettings& settings, DialogService& boxes, QWidget* window)
    : QObject(window), m_settings(settings), m_boxes(boxes), m_window(window),
      m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
}

PrintCommand::~PrintCommand()
{
    // A job still running ends here, before the printer it draws on.
    delete m_job;
    m_job = nullptr;
}

void PrintCommand::setDialogs(PrintDialogService* dialogs)
{
    m_dialogs = dialogs;
}

// Dialogs set by setDialogs() win; otherwise the Qt dialogs are made on first use and kept.
PrintDialogService& PrintCommand::dialogs()
{
    if (m_dialogs)
        return *m_dialogs;
    if (!m_ownDialogs)
        m_ownDialogs = std::make_unique<QtPrintDialogService>();
    return *m_ownDialogs;
}

void PrintCommand::showSettings(const QRect& windowGeometry)
{
    if (running())
        return; // the printer is busy with a job
    // The settings dialog is made once and reused; its printer set-up button opens the page set-up
    // on this same printer, with the settings dialog as parent.
    if (!m_settingsDialog)
        m_settingsDialog = new TPrintCtrlDlg(
            m_settings, [this] { dialogs().pageSetupDialog(printer(), m_settingsDialog); },
            m_window);
    m_settingsDialog->showFor(windowGeometry);
}

void PrintCommand::tellNoRoom()
{
    m_boxes.messageDialog(QStringLiteral("余白とフォントの大きさのため、用紙に1行も入りません。\n"
                                         "印刷設定の余白か、フォントの大きさを見直してください。"),
                          BoxIcon::Warning, BoxButton::Ok);
}

void PrintCommand::print(const PrintRequest& request)
{
    if (running() || request.text.isEmpty())
        return;
    QPrinter& target = printer();
    target.setDocName(request.jobTitle);
    auto whole = std::make_shared<const PrintText>(request.text);
    // The first measuring only supplies the page count for the print dialog's range, and catches a
    // page with no room before any dialog opens.
    Listing listing = MeasureListing(target, whole, m_settings, request.font, request.documentPath,
                                     SystemDateTimeText());
    if (!listing.layout.hasRoom()) {
        tellNoRoom();
        return;
    }
    const bool hasSelection = request.selectionLength > 0;
    if (!dialogs().printDialog(target, listing.layout.PageCount, hasSelection, m_window))
        return;

    // The printer may have changed: measure again, on what is to be printed.
    // A selection comes straight from the text; the clipboard is not used.
    std::shared_ptr<const PrintText> text = whole;
    // A selection is printed only when the operator kept the dialog's Selection range; the page
    // count offered then was that of the whole text.
    if (hasSelection && target.printRange() == QPrinter::Selection)
        text = std::make_shared<const PrintText>(request.text, request.selectionStart,
                                                 request.selectionLength);
    listing = MeasureListing(target, text, m_settings, request.font, request.documentPath,
                             SystemDateTimeText());
    if (!listing.layout.hasRoom()) {
        tellNoRoom();
        return;
    }
    if (target.printRange() == QPrinter::PageRange) {
        // For example, pages 3 to 7 of a 5-page listing give 3 to 5; a range wholly past the end
        // gives no pages and the message below.
        listing.pages = PagesInRange(listing.layout.PageCount, target.fromPage(), target.toPage());
        if (listing.pages.isEmpty()) {
            m_boxes.messageDialog(QStringLiteral("指定されたページ (%1～%2) はありません。\n"
                                                 "文書は %3 ページです。")
                                      .arg(target.fromPage())
                                      .arg(target.toPage())
                                      .arg(listing.layout.PageCount),
                                  BoxIcon::Warning, BoxButton::Ok);
            return;
        }
    }

    PreviewRequest preview;
    // pageCount is every page the job will print; pages is how many the preview draws, so a
    // 120-page job previews 50.
    preview.pageCount = listing.pages.count();
    preview.pages = std::min(preview.pageCount, kPreviewPages);
    // The painter holds `listing` by reference: this function must not be called once print() has
    // returned and `listing` has been moved into the job.
    preview.paint = [&listing, pages = preview.pages](QPrinter* device) {
        QPainter painter;
        if (!painter.begin(device))
            return;
        for (int i = 0; i < pages; ++i) {
            if (i > 0)
                device->newPage();
            // Preview pages keep their own numbers: a job from page 3 previews pages 3, 4 and so
            // on.
            PaintListingPage(painter, listing, listing.pages.first + i);
        }
    };
    if (!dialogs().previewDialog(target, preview, m_window))
        return;
    startJob(std::move(listing));
}

void PrintCommand::startJob(Listing listing)
{
    const int pages = listing.pages.count();
    m_job = new PrintJob(printer(), std::move(listing), this);
    QString error;
    // On failure the job never began painting, so it is deleted at once and the failure is
    // reported like any other outcome.
    if (!m_job->start(&error)) {
        delete m_job;
        m_job = nullptr;
        m_boxes.messageDialog(error, BoxIcon::Error, BoxButton::Ok);
        emit jobFinished(PrintJob::Outcome::Failed);
        return;
    }
    m_progress = new PrintProgressForm(m_window);
    m_progress->setProgress(0, pages);
    // The form's stop button reaches PrintJob::stop, which ends the job between two pages.
    connect(m_job, &PrintJob::progressed, m_progress, &PrintProgressForm::setProgress);
    connect(m_progress, &PrintProgressForm::stopRequested, m_job, &PrintJob::stop);
    connect(m_job, &PrintJob::finished, this, &PrintCommand::jobEnded);
    m_progress->show();
}

void PrintCommand::jobEnded(PrintJob::Outcome outcome, const QString& error)
{
    const bool toPrinter = printer().outputFileName().isEmpty();
    // The job emitted the signal that called this method, so it is deleted later rather than while
    // it is still emitting.
    m_job->deleteLater();
    m_job = nullptr;
    // m_progress is a QPointer and is null when the form is already gone.
    if (m_progress) {
        m_progress->finish();
        m_progress->deleteLater();
    }
    if (outcome == PrintJob::Outcome::Failed)
        m_boxes.messageDialog(error, BoxIcon::Error, BoxButton::Ok);
    else if (outcome == PrintJob::Outcome::Stopped && toPrinter)
        // Qt's CUPS printing cannot take a job back: what was drawn goes out.
        // Told from the event loop: a stop may come from the program's
        // close, which closes this box in turn.
        QTimer::singleShot(0, this, [this] {
            m_boxes.messageDialog(QStringLiteral("印刷を中止しました。\n"
                                                 "中止までのページはプリンタに送られます。"),
                                  BoxIcon::Information, BoxButton::Ok);
        });
    // m_job is already null here, so a listener sees running() false and may start another print.
    emit jobFinished(outcome);
}
