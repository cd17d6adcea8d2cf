#pragma once

#include "app/configuration.h"

#include <QList>
#include <QString>

// What a printer tells about its sheet, in its own pixels. The printable
// area is where the printer can put ink; drawing coordinates start at its
// top-left corner.
struct PrinterGeometry
{
    int dpiX = 0;
    int dpiY = 0;
    int offsetX = 0; // printable area's left edge from the paper's left edge
    int offsetY = 0; // printable area's top edge from the paper's top edge
    int paperWidth = 0;
    int paperHeight = 0;
    int printableWidth = 0;
    int printableHeight = 0;
};

// The text area in printer pixels, from the printable area's top-left corner.
struct TextArea
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    bool operator==(const TextArea&) const = default;
};

// The margins, given in millimetres from the paper's edges, as a text area.
// A margin inside the printer's unprintable edge gives that edge.
TextArea ComputeTextArea(const PrinterGeometry& printer, const PrintSettings& settings);

// How a listing of `lineCount` lines falls onto pages.
struct PageLayout
{
    TextArea area;
    int LineHeight = 0;
    int LinesPerPage = 0; // rows between the top and bottom margins
    int headerRows = 0;   // rows the header takes on each page
    int TextLines = 0;    // rows of text on each page
    int lineCount = 0;
    int PageCount = 0;

    // Whether at least one text line fits on a page, between the margins
    // both ways. Nothing may be printed otherwise.
    bool hasRoom() const { return TextLines > 0 && area.right > area.left; }
};

PageLayout LayOutPages(const PrinterGeometry& printer, const PrintSettings& settings,
                       int lineHeight, int lineCount);

// The pages a job prints, 1-based, both ends included.
struct PageSpan
{
    int first = 1;
    int last = 0;

    bool isEmpty() const { return last < first; }
    int count() const { return isEmpty() ? 0 : last - first + 1; }
    bool operator==(const PageSpan&) const = default;
};

// The pages of a listing of `pageCount` pages that a page range from `from`
// to `to` asks for: cut to the listing's pages (the printer may have changed
// since the range was chosen), a range given backwards read from its lower
// end, 0 to 0 every page. Empty when none of the pages asked for exists.
PageSpan PagesInRange(int pageCount, int from, int to);

// One thing printed on a page, at x and at the top y of its row.
struct PrintedRow
{
    enum class Kind
    {
        FullPath,
        FileName,
        DateTime,
        Text,
        PageNumber
    };
    Kind kind = Kind::Text;
    int x = 0;
    int y = 0;
    int line = -1; // Text: the 0-based line of the listing

    bool operator==(const PrintedRow&) const = default;
};

// What page `page` (1-based) holds. `dateTimeWidth` is the printed width of
// the date and time, which end at the right margin.
QList<PrintedRow> RowsOfPage(const PageLayout& layout, const PrintSettings& settings, int page,
                             int dateTimeWidth);

// "0001: " for the first line; the numbers run on from 9999 to 0000.
QString LineNumberText(int line);
// "- 3 -"
QString PageNumberText(int page);
// A line with its tabs turned into blanks up to the next tab stop, every
// eight characters as in the editor.
QString ExpandTabs(const QString& line);
