/*
 * Turns a printer's geometry and a document's text into a measured Listing and paints its pages.
 * GeometryOf reads the printer's paper and printable rectangles in device pixels. MeasureListing
 * builds the font, measures ascent, line height and the date's width against the given printer and
 * lays out the pages once. PaintListingPage then draws one page from that Listing: it asks
 * RowsOfPage for the rows and fills each one by its kind (path, file name, date, text line or page
 * number).
 */
#include "print/listing.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>

PrinterGeometry GeometryOf(const QPrinter& printer)
{
    const int resolution = printer.resolution();
    const QPageLayout page = printer.pageLayout();
    const QRect paper = page.fullRectPixels(resolution);
    // Full-page mode draws from the paper's corner: no unprintable edge.
    const QRect printable = printer.fullPage() ? paper : page.paintRectPixels(resolution);
    PrinterGeometry g;
    g.dpiX = printer.logicalDpiX();
    g.dpiY = printer.logicalDpiY();
    // The printable area's corner measured from the paper's corner; both offsets are zero in
    // full-page mode.
    g.offsetX = printable.left() - paper.left();
    g.offsetY = printable.top() - paper.top();
    g.paperWidth = paper.width();
    g.paperHeight = paper.height();
    g.printableWidth = printable.width();
    g.printableHeight = printable.height();
    return g;
}

Listing MeasureListing(QPrinter& printer, std::shared_ptr<const PrintText> text,
                       const PrintSettings& settings, const QFont& editorFont,
                       const QString& documentPath, const QString& dateTime)
{
    Listing listing;
    listing.settings = settings;
    // The editor's face and size; not its colour or style. A face the
    // machine lacks is stood in for as in the editor (fixed pitch).
    listing.font = QFont(editorFont.family());
    listing.font.setStyleHint(editorFont.styleHint());
    // A font sized in pixels reports a point size of -1, so its pixel size is carried over
    // instead.
    if (editorFont.pointSizeF() > 0)
        listing.font.setPointSizeF(editorFont.pointSizeF());
    else
        listing.font.setPixelSize(editorFont.pixelSize());
    const QFontMetrics metrics(listing.font, &printer);
    listing.ascent = metrics.ascent();
    listing.fullPath = documentPath;
    listing.fileName = QFileInfo(documentPath).fileName();
    listing.dateTime = dateTime;
    listing.dateTimeWidth = metrics.horizontalAdvance(dateTime);
    // A null text counts as no lines; the count is taken before the pointer moves into the
    // listing.
    const int lines = text ? text->lineCount() : 0;
    listing.text = std::move(text);
    // The line height comes from the printer's metrics, so rows are laid out at the printer's
    // resolution.
    listing.layout = LayOutPages(GeometryOf(printer), settings, metrics.height(), lines);
    // Every page is selected at first, 1 through PageCount.
    listing.pages = {1, listing.layout.PageCount};
    return listing;
}

void PaintListingPage(QPainter& painter, const Listing& listing, int page)
{
    painter.setFont(listing.font);
    painter.setPen(Qt::black);
    const bool numbered = listing.settings.LineNo;
    for (const PrintedRow& row :
         RowsOfPage(listing.layout, listing.settings, page, listing.dateTimeWidth)) {
        QString text;
        switch (row.kind) {
        case PrintedRow::Kind::FullPath:
            text = listing.fullPath;
            break;
        case PrintedRow::Kind::FileName:
            text = listing.fileName;
            break;
        case PrintedRow::Kind::DateTime:
            text = listing.dateTime;
            break;
        case PrintedRow::Kind::Text:
            // Tabs are expanded before the number is prepended, so tab stops count from the text's
            // own start.
            text = ExpandTabs(listing.text->line(row.line));
            if (numbered)
                text.prepend(LineNumberText(row.line));
            break;
        case PrintedRow::Kind::PageNumber:
            text = PageNumberText(page);
            break;
        }
        // Rows with no text are skipped; row.y plus the ascent is the baseline that drawText
        // takes.
        if (!text.isEmpty())
            painter.drawText(row.x, row.y + listing.ascent, text);
    }
}
