/*
 * Runs one print job on the caller's QPrinter, drawing pages in slices from a zero-interval
 * single-shot timer. start() opens a replacing file for file output and begins the painter; each
 * paintSlice() draws pages until its time is up and rearms the timer, and stop() or the last page
 * ends the job through endJob(). Each ended job emits finished once with its outcome, except when
 * the destructor ends it.
 */
#include "print/print_job.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QPrinter>

PrintJob::PrintJob(QPrinter& printer, Listing listing, QObject* parent)
    : QObject(parent), m_printer(printer), m_listing(std::move(listing))
{
    m_slices.setSingleShot(true);
    m_slices.setInterval(0);
    connect(&m_slices, &QTimer::timeout, this, &PrintJob::paintSlice);
}

PrintJob::~PrintJob()
{
    // Ending here emits no finished signal; the owner is deleting the job itself.
    if (running())
        endJob(false);
}

bool PrintJob::start(QString* error)
{
    m_outputFile = m_printer.outputFileName();
    if (!m_outputFile.isEmpty()) {
        m_partial = std::make_unique<ReplacingFile>(m_outputFile);
        if (!m_partial->open()) {
            m_partial.reset();
            *error = m_outputFile + QStringLiteral(" に書き込めません");
            return false;
        }
        // No ".pdf" at its end, so the printer keeps its output format.
        m_printer.setOutputFileName(m_partial->temporaryPath());
    }
    if (!m_painter.begin(&m_printer)) {
        if (!m_outputFile.isEmpty()) {
            // The operator's file name is put back so the printer shows it next time.
            m_printer.setOutputFileName(m_outputFile);
            m_partial.reset();
            *error = m_outputFile + QStringLiteral(" に書き込めません");
        } else {
            *error = QStringLiteral("印刷を開始できません (") + m_printer.printerName() +
                     QLatin1Char(')');
        }
        return false;
    }
    m_pagesDone = 0;
    m_slices.start();
    return true;
}

void PrintJob::paintSlice()
{
    const QDeadlineTimer slice(kSliceMs);
    while (m_pagesDone < pageCount()) {
        // Each page after the first starts a new sheet; a printer that refuses ends the job as
        // Failed.
        if (m_pagesDone > 0 && !m_printer.newPage()) {
            const QString error = endJob(false);
            emit finished(Outcome::Failed,
                          error.isEmpty() ? QStringLiteral("印刷できません") : error);
            return;
        }
        PaintListingPage(m_painter, m_listing, m_listing.pages.first + m_pagesDone);
        ++m_pagesDone;
        // The deadline is checked after a page is drawn, so every slice draws at least one page
        // however slow the printer.
        if (slice.hasExpired())
            break;
    }
    emit progressed(m_pagesDone, pageCount());
    if (m_pagesDone < pageCount()) {
        m_slices.start();
        return;
    }
    const QString error = endJob(true);
    emit finished(error.isEmpty() ? Outcome::Printed : Outcome::Failed, error);
}

void PrintJob::stop()
{
    if (!running())
        return;
    // A printer that cannot take its job back gets the pages drawn so far.
    m_printer.abort();
    endJob(false);
    emit finished(Outcome::Stopped, QString());
}

QString PrintJob::endJob(bool keep)
{
    m_slices.stop();
    m_painter.end();
    // For a printer, the only failure seen is the printer's error state after the painter ends.
    if (m_outputFile.isEmpty())
        return m_printer.printerState() == QPrinter::Error ? QStringLiteral("印刷できません")
                                                           : QString();
    m_printer.setOutputFileName(m_outputFile);
    // Going out of scope throws away what was not put in place.
    const std::unique_ptr<ReplacingFile> partial = std::move(m_partial);
    // A stopped or failed job gets no file error: its temporary file is simply thrown away.
    if (!keep || !partial)
        return QString();
    // An empty temporary file means nothing reached it, so nothing replaces the operator's file.
    if (QFileInfo(partial->temporaryPath()).size() == 0)
        return m_outputFile + QStringLiteral(" に書き込めません");
    if (!partial->commit())
        return m_outputFile + QStringLiteral(" に書き込めません\n") + partial->errorString();
    return QString();
}
