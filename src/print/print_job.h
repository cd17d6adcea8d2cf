#pragma once

#include "platform/replace_file.h"
#include "print/listing.h"

#include <QObject>
#include <QPainter>
#include <QString>
#include <QTimer>

#include <memory>

class QPrinter;

// One print job: the pages of a listing drawn onto the printer a slice at a
// time from the window's event loop, so the window keeps answering and the
// job can be stopped between any two pages. The printer is only ever used
// from the window's thread, whatever its kind (a CUPS printer or a PDF file).
//
// Output to a file is written under a temporary name beside it and renamed
// over it at the end: a stopped or failed job leaves an earlier file as it
// was and no half file behind.
class PrintJob : public QObject
{
    Q_OBJECT
public:
    enum class Outcome
    {
        Printed,
        Stopped,
        Failed
    };
    Q_ENUM(Outcome)

    PrintJob(QPrinter& printer, Listing listing, QObject* parent = nullptr);
    // A job still running is stopped.
    ~PrintJob() override;

    // Starts the job; false (and why in `error`) when the printer would not
    // start one. The pages follow from the event loop.
    bool start(QString* error);
    // Stops at once: no further page is drawn.
    void stop();

    bool running() const { return m_painter.isActive(); }
    // The pages this job prints.
    int pageCount() const { return m_listing.pages.count(); }
    // How long one slice of pages may keep the window busy.
    static constexpr int kSliceMs = 30;

signals:
    void progressed(int pagesDone, int pageCount);
    // After the job has ended and the printer is free again.
    void finished(PrintJob::Outcome outcome, const QString& error);

private:
    void paintSlice();
    // Ends the painter and puts the file in place (or throws it away).
    QString endJob(bool keep);

    QPrinter& m_printer;
    Listing m_listing;
    QPainter m_painter;
    QTimer m_slices;
    int m_pagesDone = 0;
    QString m_outputFile;                     // the file the operator chose, "" for a printer
    std::unique_ptr<ReplacingFile> m_partial; // what is written meanwhile
};
