#include "print/print_job.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QPrinter>

#include <cerrno>
#include <cstdio>
#include <cstring>

PrintJob::PrintJob(QPrinter& printer, Listing listing, QObject* parent)
    : QObject(parent), m_printer(printer), m_listing(std::move(listing))
{
    m_slices.setSingleShot(true);
    m_slices.setInterval(0);
    connect(&m_slices, &QTimer::timeout, this, &PrintJob::paintSlice);
}

PrintJob::~PrintJob()
{
    if (running())
        endJob(false);
}

bool PrintJob::start(QString* error)
{
    m_outputFile = m_printer.outputFileName();
    if (!m_outputFile.isEmpty()) {
        // No ".pdf" at its end, so the printer keeps its output format.
        m_partialFile =
            QStringLiteral("%1.%2.part").arg(m_outputFile).arg(QCoreApplication::applicationPid());
        m_printer.setOutputFileName(m_partialFile);
    }
    if (!m_painter.begin(&m_printer)) {
        if (!m_outputFile.isEmpty()) {
            m_printer.setOutputFileName(m_outputFile);
            QFile::remove(m_partialFile);
            *error = m_outputFile + QStringLiteral(" に書き込めません");
        } else {
            *error = QStringLiteral("印刷を開始できません (") + m_printer.printerName() +
                     QLatin1Char(')');
        }
        m_partialFile.clear();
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
        if (m_pagesDone > 0 && !m_printer.newPage()) {
            const QString error = endJob(false);
            emit finished(Outcome::Failed,
                          error.isEmpty() ? QStringLiteral("印刷できません") : error);
            return;
        }
        PaintListingPage(m_painter, m_listing, m_pagesDone + 1);
        ++m_pagesDone;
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
    if (m_outputFile.isEmpty())
        return m_printer.printerState() == QPrinter::Error ? QStringLiteral("印刷できません")
                                                           : QString();
    m_printer.setOutputFileName(m_outputFile);
    const QString partial = std::exchange(m_partialFile, QString());
    if (!keep) {
        QFile::remove(partial);
        return QString();
    }
    if (QFile(partial).size() == 0) {
        QFile::remove(partial);
        return m_outputFile + QStringLiteral(" に書き込めません");
    }
    // rename() replaces an earlier file in one step.
    if (std::rename(QFile::encodeName(partial).constData(),
                    QFile::encodeName(m_outputFile).constData()) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(partial);
        return m_outputFile + QStringLiteral(" に書き込めません\n") + reason;
    }
    return QString();
}
