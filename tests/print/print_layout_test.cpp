#include "print/print_layout.h"
#include "print/print_text.h"
#include "support/qt_print.h"

#include <gtest/gtest.h>

namespace {

// A sheet of `widthMm` × `heightMm` at `dpi`, with an unprintable edge of
// `edgePx` pixels all round.
PrinterGeometry Sheet(double widthMm, double heightMm, int dpi, int edgePx = 0)
{
    PrinterGeometry g;
    g.dpiX = g.dpiY = dpi;
    g.paperWidth = int(widthMm / 25.4 * dpi);
    g.paperHeight = int(heightMm / 25.4 * dpi);
    g.offsetX = g.offsetY = edgePx;
    g.printableWidth = g.paperWidth - 2 * edgePx;
    g.printableHeight = g.paperHeight - 2 * edgePx;
    return g;
}

PrintSettings Margins(int left, int top, int right, int bottom)
{
    PrintSettings s;
    s.LeftMargin = left;
    s.TopMargin = top;
    s.RightMargin = right;
    s.BottomMargin = bottom;
    return s;
}

PrintSettings Header(bool fullPath, bool fileName, bool page)
{
    PrintSettings s;
    s.FullPath = fullPath;
    s.FileName = fileName;
    s.Page = page;
    return s;
}

QStringList Lines(const PrintText& text)
{
    QStringList lines;
    for (int i = 0; i < text.lineCount(); ++i)
        lines.append(text.line(i));
    return lines;
}

} // namespace

// Margins are measured from the paper's edges; the printer's own edge is
// taken off, and a margin inside it gives the printable area's edge.
TEST(PrintLayout, MarginsBecomeATextAreaInPrinterPixels)
{
    struct Case
    {
        const char* what;
        PrinterGeometry printer;
        PrintSettings margins;
        TextArea area;
    };
    const PrinterGeometry a4 = Sheet(210, 297, 600); // 4960 × 7015
    // 6.35 mm at 600 dpi: 150 pixels the printer cannot reach.
    const PrinterGeometry a4Edge = Sheet(210, 297, 600, 150);
    const Case cases[] = {
        // floor(10 ÷ 25.39999 × 600 + 0.5) = 236
        {"600 dpi, no edge", a4, Margins(15, 10, 10, 10), {354, 236, 4960 - 236, 7015 - 236}},
        {"edge taken off", a4Edge, Margins(15, 10, 10, 10), {204, 86, 4660 - 86, 6715 - 86}},
        {"margin inside the edge", a4Edge, Margins(5, 5, 5, 5), {0, 0, 4660, 6715}},
        {"no margins", a4, Margins(0, 0, 0, 0), {0, 0, 4960, 7015}},
        {"negative margins held at 0", a4, Margins(-5, -5, -5, -5), {0, 0, 4960, 7015}},
        {"300 dpi, wide margins",
         Sheet(210, 297, 300),
         Margins(99, 99, 99, 99),
         {1169, 1169, 2480 - 1169, 3507 - 1169}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputeTextArea(c.printer, c.margins), c.area) << c.what;
}

// Lines per page, text lines per page and pages, for paper, margins, the
// font's line height and what the header and footer take.
TEST(PrintLayout, PagesFollowFromPaperMarginsFontAndHeader)
{
    struct Case
    {
        const char* what;
        PrinterGeometry printer;
        PrintSettings settings;
        int lineHeight;
        int lines;
        int linesPerPage;
        int textLines;
        int pages;
    };
    const PrinterGeometry a4 = Sheet(210, 297, 600);
    PrintSettings both = Header(true, true, true);
    PrintSettings bare = Header(false, false, false);
    PrintSettings usual; // full path and page number, 10 mm top and bottom
    const Case cases[] = {
        // (7015 − 472) ÷ 100 = 65 rows; 65 − 2 − 1 = 62 text lines
        {"usual header", a4, usual, 100, 1000, 65, 62, 17},
        {"exactly two pages", a4, usual, 100, 124, 65, 62, 2},
        {"one line more", a4, usual, 100, 125, 65, 62, 3},
        {"one line", a4, usual, 100, 1, 65, 62, 1},
        {"both headers", a4, both, 100, 1000, 65, 60, 17},
        {"nothing but text", a4, bare, 100, 1000, 65, 65, 16},
        {"larger font", a4, usual, 233, 1000, 28, 25, 40},
        {"letter at 300 dpi", Sheet(215.9, 279.4, 300), usual, 50, 100000, 61, 58, 1725},
    };
    for (const Case& c : cases) {
        const PageLayout l = LayOutPages(c.printer, c.settings, c.lineHeight, c.lines);
        EXPECT_TRUE(l.hasRoom()) << c.what;
        EXPECT_EQ(l.LinesPerPage, c.linesPerPage) << c.what;
        EXPECT_EQ(l.TextLines, c.textLines) << c.what;
        EXPECT_EQ(l.PageCount, c.pages) << c.what;
    }
}

// Margins or a font that leave no row for text give no pages at all, never
// a division by zero or a page without text.
TEST(PrintLayout, NoRoomForALineGivesNoPages)
{
    struct Case
    {
        const char* what;
        PrinterGeometry printer;
        PrintSettings settings;
        int lineHeight;
    };
    const PrinterGeometry a6 = Sheet(105, 148, 600);
    PrintSettings tall = Margins(15, 75, 10, 75);
    PrintSettings wide = Margins(55, 10, 55, 10);
    PrintSettings tight = Margins(15, 60, 10, 60); // about 28 mm of height left
    const Case cases[] = {
        {"top and bottom margins meet", a6, tall, 100},
        {"left and right margins meet", a6, wide, 100},
        {"font taller than the page", a6, PrintSettings(), 5000},
        {"header and footer take every row", a6, tight, 200},
        {"no line height", a6, PrintSettings(), 0},
        {"a printer that tells nothing", PrinterGeometry(), PrintSettings(), 100},
        {"absurd margins", a6, Margins(2000000000, 2000000000, 0, 0), 100},
    };
    for (const Case& c : cases) {
        const PageLayout l = LayOutPages(c.printer, c.settings, c.lineHeight, 500);
        EXPECT_FALSE(l.hasRoom()) << c.what;
        EXPECT_EQ(l.PageCount, 0) << c.what;
        EXPECT_TRUE(RowsOfPage(l, c.settings, 1, 10).isEmpty()) << c.what;
    }
}

// Where each header, text line and page number goes on a page.
// A range from the print dialog, cut to the pages the listing has when it
// is printed.
TEST(PrintLayout, APageRangeIsCutToTheListingsPages)
{
    struct Case
    {
        const char* what;
        int pageCount, from, to;
        PageSpan pages; // empty: nothing to print
    };
    const Case cases[] = {
        {"no range: every page", 7, 0, 0, {1, 7}},
        {"inside the listing", 7, 2, 3, {2, 3}},
        {"one page", 7, 7, 7, {7, 7}},
        {"the end beyond the last page", 7, 6, 99, {6, 7}},
        {"the start before the first page", 7, 0, 2, {1, 2}},
        {"given backwards", 7, 5, 2, {2, 5}},
        {"backwards and beyond", 7, 12, 6, {6, 7}},
        {"only a first page: from it on", 7, 4, 0, {4, 7}},
        {"the start beyond the last page", 7, 9, 12, {9, 7}},
        {"an empty listing", 0, 1, 1, {1, 0}},
    };
    for (const Case& c : cases) {
        const PageSpan pages = PagesInRange(c.pageCount, c.from, c.to);
        EXPECT_EQ(pages.isEmpty(), c.pages.isEmpty()) << c.what;
        if (!c.pages.isEmpty()) {
            EXPECT_EQ(pages, c.pages) << c.what;
            EXPECT_EQ(pages.count(), c.pages.last - c.pages.first + 1) << c.what;
        } else {
            EXPECT_EQ(pages.count(), 0) << c.what;
        }
    }
}

TEST(PrintLayout, RowsPlaceHeaderTextAndPageNumber)
{
    PrinterGeometry g = Sheet(210, 297, 600);
    const PrintSettings s = Header(true, true, true);
    // Ten rows of 100 pixels: 4 header rows, 5 text lines, the page number.
    PrintSettings margins = s;
    margins.TopMargin = 0;
    margins.BottomMargin = 0;
    g.printableHeight = g.paperHeight = 1000;
    const PageLayout l = LayOutPages(g, margins, 100, 7);
    ASSERT_EQ(l.TextLines, 5);
    ASSERT_EQ(l.PageCount, 2);
    const int left = l.area.left;
    const int right = l.area.right;
    using K = PrintedRow::Kind;
    const QList<PrintedRow> first = {
        {K::FullPath, left, 0, -1},   {K::DateTime, right - 300, 100, -1},
        {K::FileName, left, 200, -1}, {K::DateTime, right - 300, 300, -1},
        {K::Text, left, 400, 0},      {K::Text, left, 500, 1},
        {K::Text, left, 600, 2},      {K::Text, left, 700, 3},
        {K::Text, left, 800, 4},      {K::PageNumber, left + (right - left) / 2, 900, -1},
    };
    EXPECT_EQ(RowsOfPage(l, margins, 1, 300), first);
    // The last page: its two lines, then empty rows, the number where it
    // always is.
    const QList<PrintedRow> last = RowsOfPage(l, margins, 2, 300);
    ASSERT_EQ(last.size(), 7);
    EXPECT_EQ(last[4], (PrintedRow{K::Text, left, 400, 5}));
    EXPECT_EQ(last[5], (PrintedRow{K::Text, left, 500, 6}));
    EXPECT_EQ(last[6], (PrintedRow{K::PageNumber, left + (right - left) / 2, 900, -1}));
    EXPECT_TRUE(RowsOfPage(l, margins, 3, 300).isEmpty());
}

TEST(PrintLayout, LineNumbersHaveFourDigitsAndRunOnPastNineThousandNineHundredNinetyNine)
{
    EXPECT_EQ(LineNumberText(0), QStringLiteral("0001: "));
    EXPECT_EQ(LineNumberText(41), QStringLiteral("0042: "));
    EXPECT_EQ(LineNumberText(9998), QStringLiteral("9999: "));
    EXPECT_EQ(LineNumberText(9999), QStringLiteral("0000: "));
    EXPECT_EQ(LineNumberText(10000), QStringLiteral("0001: "));
    EXPECT_EQ(PageNumberText(12), QStringLiteral("- 12 -"));
}

TEST(PrintLayout, TabsPrintAsBlanksToTheEditorsTabStops)
{
    EXPECT_EQ(ExpandTabs(QStringLiteral("N10 G01")), QStringLiteral("N10 G01"));
    EXPECT_EQ(ExpandTabs(QStringLiteral("N10\tG01\tX1.")), QStringLiteral("N10     G01     X1."));
    EXPECT_EQ(ExpandTabs(QStringLiteral("\tN12345678\tM30")),
              QStringLiteral("        N12345678       M30"));
}

// The listing's lines: every kind of line break, and a break at the very
// end that ends the last line without opening another.
TEST(PrintText, SplitsAtLineBreaksWithoutAnExtraLastLine)
{
    struct Case
    {
        QByteArray text;
        QStringList lines;
    };
    const Case cases[] = {
        {"", {}},
        {"O1234", {"O1234"}},
        {"O1234\r\n", {"O1234"}},
        {"O1234\r\nN10\r\nM30\r\n", {"O1234", "N10", "M30"}},
        {"O1\nN10\rN20\r\nM30", {"O1", "N10", "N20", "M30"}},
        {"O1\r\n\r\nM30\n\n", {"O1", "", "M30", ""}},
        {"\n", {""}},
        {"(\xe5\x8a\xa0\xe5\xb7\xa5)\n", {QString::fromUtf8("(加工)")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Lines(PrintText(c.text)), c.lines) << c.text.toStdString();
}

TEST(PrintText, APartOfTheTextIsItsOwnListing)
{
    const QByteArray text = "O1\r\nN10 G00\r\nN20 G01\r\nN30 M30\r\n%\r\n";
    // From the start of the second line to the start of the fourth.
    const qsizetype from = text.indexOf("N10");
    EXPECT_EQ(Lines(PrintText(text, from, text.indexOf("N30") - from)),
              (QStringList{"N10 G00", "N20 G01"}));
    // Ending inside a line, and running past the end of the text.
    EXPECT_EQ(Lines(PrintText(text, from, 5)), (QStringList{"N10 G"}));
    EXPECT_EQ(Lines(PrintText(text, text.indexOf("%"), 1000)), (QStringList{"%"}));
}
