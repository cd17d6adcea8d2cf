#pragma once

#include "print/print_layout.h"
#include "print/print_text.h"

#include <QFont>
#include <QString>

#include <memory>

class QPainter;
class QPrinter;

// A listing measured on one printer: what each page holds and how it is
// drawn. Measuring changes nothing on the printer.
struct Listing
{
    std::shared_ptr<const PrintText> text;
    PrintSettings settings;
    PageLayout layout;
    // What a job prints: every page unless a range was asked for. A page
    // keeps its own number and lines wherever the job begins.
    PageSpan pages;
    QFont font;
    int ascent = 0;
    QString fullPath;
    QString fileName;
    QString dateTime; // taken once for the whole job
    int dateTimeWidth = 0;
};

// What the printer tells of its sheet, in its own pixels.
PrinterGeometry GeometryOf(const QPrinter& printer);

// The editor's font name and size in the printer's pixels, the header
// texts, and the layout of `text` on the printer's pages.
Listing MeasureListing(QPrinter& printer, std::shared_ptr<const PrintText> text,
                       const PrintSettings& settings, const QFont& editorFont,
                       const QString& documentPath, const QString& dateTime);

// Draws page `page` (1-based) on a painter that is active on the printer
// the listing was measured on: one text output per row.
void PaintListingPage(QPainter& painter, const Listing& listing, int page);
