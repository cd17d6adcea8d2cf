/*
 * Turns printer geometry and print settings into the text area, page count and rows of a listing,
 * all in printer pixels, and makes the texts of line and page numbers. ComputeTextArea gives the
 * area inside the margins; LayOutPages divides it into rows and pages; RowsOfPage places the
 * header, text and page-number rows of one page; PagesInRange fits a requested range to the page
 * count.
 */
#include "print/print_layout.h"

#include <algorithm>
#include <cmath>

namespace {

// Millimetres per inch as the listing has always been laid out.
constexpr double kMillimetresPerInch = 25.39999;

int Round(double value)
{
    // Halves round up, including negatives: 2.5 gives 3 and -2.5 gives -2.
    return int(std::floor(value + 0.5));
}

// A margin in printer pixels less the printer's own edge. Margins come from
// a file anyone may edit: out-of-range values are held to what paper allows.
int Inset(int millimetres, int dpi, int printerEdge)
{
    const int mm = std::clamp(millimetres, 0, 9999);
    // For example, 20 mm at 600 dpi is 472.44 pixels; less a 100-pixel edge, that rounds to 372.
    return Round(mm / kMillimetresPerInch * dpi - printerEdge);
}

} // namespace

TextArea ComputeTextArea(const PrinterGeometry& p, const PrintSettings& s)
{
    // The unprinted strip on the right is the paper width less the printable width and the left
    // strip.
    const int offsetRight = p.paperWidth - p.printableWidth - p.offsetX;
    const int offsetBottom = p.paperHeight - p.printableHeight - p.offsetY;
    TextArea area;
    // Coordinates are relative to the printable area; a margin narrower than the printer's edge
    // gives 0 or the full printable edge.
    area.left = std::max(0, Inset(s.LeftMargin, p.dpiX, p.offsetX));
    area.top = std::max(0, Inset(s.TopMargin, p.dpiY, p.offsetY));
    area.right = p.printableWidth - std::max(0, Inset(s.RightMargin, p.dpiX, offsetRight));
    area.bottom = p.printableHeight - std::max(0, Inset(s.BottomMargin, p.dpiY, offsetBottom));
    return area;
}

PageLayout LayOutPages(const PrinterGeometry& printer, const PrintSettings& settings,
                       int lineHeight, int lineCount)
{
    PageLayout layout;
    layout.area = ComputeTextArea(printer, settings);
    layout.LineHeight = lineHeight;
    layout.lineCount = lineCount;
    if (lineHeight <= 0 || layout.area.bottom <= layout.area.top)
        return layout; // no room: nothing more to work out
    // For example, a 6000-pixel area with 100-pixel lines holds 60 rows; with both header lines
    // and page numbers, 4 and 1 rows go, leaving 55 text lines, and 120 lines make (120 + 54) / 55
    // = 3 pages.
    layout.LinesPerPage = (layout.area.bottom - layout.area.top) / lineHeight;
    layout.headerRows = (settings.FullPath ? 2 : 0) + (settings.FileName ? 2 : 0);
    layout.TextLines = layout.LinesPerPage - layout.headerRows - (settings.Page ? 1 : 0);
    if (layout.hasRoom())
        layout.PageCount = (lineCount + layout.TextLines - 1) / layout.TextLines;
    else
        layout.TextLines = std::min(layout.TextLines, 0);
    return layout;
}

PageSpan PagesInRange(int pageCount, int from, int to)
{
    // No range asked for means every page; a range past the last page comes back with its first
    // page beyond its last, as 5 to 3 for pages 5 to 7 of 3.
    if (from <= 0 && to <= 0)
        return {1, pageCount};
    if (to <= 0)
        to = pageCount; // from a page on
    if (from > to)
        std::swap(from, to);
    return {std::max(from, 1), std::min(to, pageCount)};
}

QList<PrintedRow> RowsOfPage(const PageLayout& layout, const PrintSettings& settings, int page,
                             int dateTimeWidth)
{
    QList<PrintedRow> rows;
    if (!layout.hasRoom() || page < 1 || page > layout.PageCount)
        return rows;
    const TextArea& a = layout.area;
    int row = 0;
    auto add = [&](PrintedRow::Kind kind, int x, int line = -1) {
        rows.append({kind, x, a.top + row * layout.LineHeight, line});
    };
    if (settings.FullPath) {
        add(PrintedRow::Kind::FullPath, a.left);
        ++row;
        add(PrintedRow::Kind::DateTime, a.right - dateTimeWidth);
        ++row;
    }
    if (settings.FileName) {
        add(PrintedRow::Kind::FileName, a.left);
        ++row;
        add(PrintedRow::Kind::DateTime, a.right - dateTimeWidth);
        ++row;
    }
    const qint64 first = qint64(page - 1) * layout.TextLines;
    const qint64 end = std::min<qint64>(first + layout.TextLines, layout.lineCount);
    for (qint64 line = first; line < end; ++line, ++row)
        add(PrintedRow::Kind::Text, a.left, int(line));
    if (settings.Page) {
        // The number begins at the middle; it is not centred on its width.
        row = layout.headerRows + layout.TextLines;
        add(PrintedRow::Kind::PageNumber, a.left + (a.right - a.left) / 2);
    }
    return rows;
}

QString LineNumberText(int line)
{
    // Numbers wrap at four digits: line index 9999 prints as "0000: ".
    return QStringLiteral("%1: ").arg((line + 1) % 10000, 4, 10, QLatin1Char('0'));
}

QString PageNumberText(int page)
{
    return QStringLiteral("- %1 -").arg(page);
}

QString ExpandTabs(const QString& line)
{
    if (!line.contains(QLatin1Char('\t')))
        return line;
    constexpr int kTabWidth = 8;
    QString expanded;
    expanded.reserve(line.size() + kTabWidth);
    for (const QChar c : line) {
        if (c == QLatin1Char('\t'))
            expanded.append(QString(kTabWidth - expanded.size() % kTabWidth, QLatin1Char(' ')));
        else
            expanded.append(c);
    }
    return expanded;
}
