#include "editor/nc_editor.h"
#include "print/print_command.h"
#include "print/print_progress_form.h"
#include "print/scripted_print_dialogs.h"
#include "support/accessible_press.h"
#include "support/transfer_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

bool HavePoppler()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty();
}

#define REQUIRE_POPPLER()                                                                          \
    do {                                                                                           \
        if (!HavePoppler())                                                                        \
            GTEST_SKIP() << "pdftotext and pdfinfo are missing: install poppler-utils "            \
                            "(scripts/setup.sh does)";                                             \
    } while (false)

QString Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

int PdfPages(const QString& pdf)
{
    const QString info = Run(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
            .match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The text of each page, as laid out on it.
QStringList PdfPageTexts(const QString& pdf)
{
    QStringList pages =
        Run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")})
            .split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// The numbered lines of a page: number and text.
QList<QPair<QString, QString>> NumberedLines(const QString& page)
{
    QList<QPair<QString, QString>> lines;
    static const QRegularExpression numbered(QStringLiteral("^\\s*(\\d{4}): (.*?)\\s*$"));
    for (const QString& line : page.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = numbered.match(line);
        if (m.hasMatch())
            lines.append({m.captured(1), m.captured(2)});
    }
    return lines;
}

QStringList NcLines(int count)
{
    QStringList lines{QStringLiteral("O1234 (PRINT TEST)")};
    for (int i = 1; lines.size() < count - 2; ++i)
        lines.append(QStringLiteral("N%1 G01 X%2.0 Y-%3.5 F1200").arg(i * 10).arg(i).arg(i % 97));
    lines << QStringLiteral("M30") << QStringLiteral("%");
    return lines;
}

// A window with a document opened from a file and a printer that writes a
// PDF file: the real print path, with the dialogs answered by a script.
struct PrintWindow
{
    explicit PrintWindow(const QStringList& lines, const QString& name = "PRINT TEST.NC")
    {
        documentPath = home.file(name);
        home.write(name, (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
        window = std::make_unique<Window>(home);
        window->boxes.answerFile(documentPath);
        form()->action(QStringLiteral("FileOpen"))->trigger();
        form()->printing().setDialogs(&dialogs);
        pdf = home.file(QStringLiteral("listing.pdf"));
        form()->printing().printer().setOutputFileName(pdf);
    }
    TMainForm* form() const { return window->form.get(); }
    // Presses "印刷" and waits until the job has ended.
    std::optional<PrintJob::Outcome> print()
    {
        QSignalSpy ended(&form()->printing(), &PrintCommand::jobFinished);
        form()->action(QStringLiteral("FilePrint"))->trigger();
        if (ended.isEmpty() && !ended.wait(60000))
            return std::nullopt;
        return ended.first().first().value<PrintJob::Outcome>();
    }
    QStringList partialFiles() const
    {
        return QDir(home.path())
            .entryList({QStringLiteral(".kelvra-*.tmp")}, QDir::Files | QDir::Hidden);
    }

    TempHome home;
    std::unique_ptr<Window> window;
    ScriptedPrintDialogs dialogs;
    QString documentPath;
    QString pdf;
};

} // namespace

// The whole text through the printer to a PDF: every page carries the full
// path, the date and time and its number; the lines are numbered in order
// from 0001, each page holds as many as the first, and the line break that
// ends the text makes no extra numbered line.
TEST(Printing, TheTextPrintsToPdfWithHeaderLineNumbersAndPageNumbers)
{
    REQUIRE_POPPLER();
    const QStringList lines = NcLines(150);
    PrintWindow w(lines);
    ASSERT_EQ(w.print(), PrintJob::Outcome::Printed);
    EXPECT_FALSE(w.dialogs.selectionOffered);
    EXPECT_EQ(w.dialogs.previewAsked, 1);

    const QStringList pages = PdfPageTexts(w.pdf);
    ASSERT_GE(pages.size(), 2);
    EXPECT_EQ(PdfPages(w.pdf), pages.size());
    EXPECT_EQ(w.dialogs.pagesShown, pages.size()); // the dialog's range
    EXPECT_EQ(w.dialogs.previewPages, pages.size());

    QList<QPair<QString, QString>> printed;
    const int perPage = NumberedLines(pages.first()).size();
    static const QRegularExpression dateTime(
        QStringLiteral("\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}"));
    for (int p = 0; p < pages.size(); ++p) {
        const QStringList rows = pages[p].split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_GE(rows.size(), 3);
        EXPECT_EQ(rows.first().trimmed(), w.documentPath) << "page " << p + 1;
        EXPECT_TRUE(dateTime.match(rows[1]).hasMatch()) << rows[1].toStdString();
        EXPECT_EQ(rows.last().trimmed(), QStringLiteral("- %1 -").arg(p + 1));
        const auto numbered = NumberedLines(pages[p]);
        if (p + 1 < pages.size()) {
            EXPECT_EQ(numbered.size(), perPage) << "page " << p + 1;
        }
        printed += numbered;
    }
    ASSERT_EQ(printed.size(), lines.size());
    for (int i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(printed[i].first, QStringLiteral("%1").arg(i + 1, 4, 10, QLatin1Char('0')));
        EXPECT_EQ(printed[i].second, lines[i]);
    }
    EXPECT_EQ(pages.size(), (lines.size() + perPage - 1) / perPage);
    EXPECT_TRUE(w.partialFiles().isEmpty());
}

// A selection prints on its own, numbered from 0001, and the clipboard keeps
// what it held.
TEST(Printing, TheSelectionPrintsAloneWithoutTouchingTheClipboard)
{
    REQUIRE_POPPLER();
    const QStringList lines = NcLines(40);
    PrintWindow w(lines);
    QApplication::clipboard()->setText(QStringLiteral("what the operator copied"));
    NcEditor* editor = w.form()->editor();
    // Lines 5 to 7, with the line break that ends line 7.
    editor->selectRange(editor->lineStart(4), editor->lineStart(7));
    ASSERT_EQ(w.print(), PrintJob::Outcome::Printed);
    EXPECT_TRUE(w.dialogs.selectionOffered);

    ASSERT_EQ(PdfPages(w.pdf), 1);
    const auto printed = NumberedLines(PdfPageTexts(w.pdf).first());
    const QList<QPair<QString, QString>> expected = {
        {"0001", lines[4]}, {"0002", lines[5]}, {"0003", lines[6]}};
    EXPECT_EQ(printed, expected);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("what the operator copied"));

    // The whole text when the dialog is answered so, selection or not.
    w.dialogs.chooseSelection = false;
    ASSERT_EQ(w.print(), PrintJob::Outcome::Printed);
    int all = 0;
    for (const QString& page : PdfPageTexts(w.pdf))
        all += NumberedLines(page).size();
    EXPECT_EQ(all, lines.size());
}

// A range of pages chosen in the print dialog prints those pages alone, each
// with its own number and lines; a range beyond the last page is cut to it,
// and one wholly beyond prints nothing and says so.
TEST(Printing, APageRangePrintsThosePagesWithTheirOwnNumbers)
{
    REQUIRE_POPPLER();
    // How many lines a page holds on this printer.
    int perPage = 0;
    {
        PrintWindow probe(NcLines(150));
        ASSERT_EQ(probe.print(), PrintJob::Outcome::Printed);
        perPage = NumberedLines(PdfPageTexts(probe.pdf).first()).size();
        ASSERT_GT(perPage, 0);
    }
    const QStringList lines = NcLines(6 * perPage + perPage / 2); // seven pages
    struct Case
    {
        const char* what;
        int from, to;
        QList<int> pages; // empty: nothing printed
    };
    const Case cases[] = {
        {"pages 2 to 3", 2, 3, {2, 3}},
        {"the end beyond the last page", 6, 99, {6, 7}},
        {"the last page alone", 7, 7, {7}},
        {"the start beyond the last page", 9, 12, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrintWindow w(lines);
        w.dialogs.inPrintDialog = [&](QPrinter& printer) {
            printer.setPrintRange(QPrinter::PageRange);
            printer.setFromTo(c.from, c.to);
        };
        if (c.pages.isEmpty()) {
            w.form()->action(QStringLiteral("FilePrint"))->trigger();
            EXPECT_EQ(w.dialogs.previewAsked, 0);
            EXPECT_FALSE(w.form()->printing().running());
            EXPECT_FALSE(QFile::exists(w.pdf));
            ASSERT_EQ(w.window->boxes.shown().size(), 1);
            EXPECT_TRUE(w.window->boxes.shown().first().text.contains(QStringLiteral("7 ページ")))
                << w.window->boxes.shown().first().text.toStdString();
            continue;
        }
        ASSERT_EQ(w.print(), PrintJob::Outcome::Printed);
        EXPECT_EQ(w.dialogs.pagesShown, 7);
        EXPECT_EQ(w.dialogs.previewPages, c.pages.size());
        const QStringList pages = PdfPageTexts(w.pdf);
        ASSERT_EQ(PdfPages(w.pdf), c.pages.size());
        ASSERT_EQ(pages.size(), c.pages.size());
        for (int i = 0; i < pages.size(); ++i) {
            const int page = c.pages[i];
            const QStringList rows = pages[i].split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            EXPECT_EQ(rows.first().trimmed(), w.documentPath);
            EXPECT_EQ(rows.last().trimmed(), QStringLiteral("- %1 -").arg(page));
            const auto numbered = NumberedLines(pages[i]);
            ASSERT_FALSE(numbered.isEmpty());
            const int first = (page - 1) * perPage;
            EXPECT_EQ(numbered.first().first,
                      QStringLiteral("%1").arg(first + 1, 4, 10, QLatin1Char('0')));
            EXPECT_EQ(numbered.first().second, lines[first]);
            EXPECT_EQ(numbered.size(), std::min<int>(perPage, lines.size() - first));
        }
        EXPECT_TRUE(w.window->boxes.shown().isEmpty());
    }
}

// Margins and a paper that leave no room for a line: a box, and no job.
TEST(Printing, NoRoomForALineShowsABoxAndStartsNoJob)
{
    struct Case
    {
        const char* what;
        int topAndBottom;
        QPageSize::PageSizeId paper;
        QPageSize::PageSizeId chosenInDialog;
        int printDialogs;
    };
    const Case cases[] = {
        {"the margins leave no height", 99, QPageSize::A6, QPageSize::A6, 0},
        {"the paper chosen in the dialog is too small", 70, QPageSize::A4, QPageSize::A6, 1},
    };
    for (const Case& c : cases) {
        PrintWindow w(NcLines(20));
        PrintSettings& settings = w.form()->config().print;
        settings.TopMargin = settings.BottomMargin = c.topAndBottom;
        w.form()->printing().printer().setPageSize(QPageSize(c.paper));
        w.dialogs.inPrintDialog = [&](QPrinter& printer) {
            printer.setPageSize(QPageSize(c.chosenInDialog));
        };
        w.form()->action(QStringLiteral("FilePrint"))->trigger();
        EXPECT_EQ(w.dialogs.printAsked, c.printDialogs) << c.what;
        EXPECT_EQ(w.dialogs.previewAsked, 0) << c.what;
        ASSERT_EQ(w.window->boxes.shown().size(), 1) << c.what;
        EXPECT_TRUE(
            w.window->boxes.shown().first().text.contains(QString::fromUtf8("1行も入りません")))
            << c.what;
        EXPECT_FALSE(w.form()->printing().running()) << c.what;
        EXPECT_FALSE(QFile::exists(w.pdf)) << c.what;
    }
}

// Going back from the print dialog or the preview prints nothing.
TEST(Printing, CancellingADialogPrintsNothing)
{
    for (bool inPreview : {false, true}) {
        PrintWindow w(NcLines(20));
        w.dialogs.acceptPrint = inPreview;
        w.dialogs.acceptPreview = false;
        w.form()->action(QStringLiteral("FilePrint"))->trigger();
        EXPECT_EQ(w.dialogs.previewAsked, inPreview ? 1 : 0);
        EXPECT_FALSE(w.form()->printing().running());
        EXPECT_FALSE(QFile::exists(w.pdf));
        EXPECT_TRUE(w.window->boxes.shown().isEmpty());
    }
}

// A long job shows its progress and stops at "中止" (pressed as an
// accessibility client does) or when the window closes: the PDF that was
// there stays as it was, and no half file is left behind.
TEST(Printing, ALongJobStopsAndLeavesTheEarlierFileAsItWas)
{
    for (bool byClosing : {false, true}) {
        PrintWindow w(NcLines(30000));
        {
            QFile earlier(w.pdf);
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
            earlier.write("the listing printed yesterday");
        }
        QSignalSpy ended(&w.form()->printing(), &PrintCommand::jobFinished);
        w.form()->action(QStringLiteral("FilePrint"))->trigger();
        ASSERT_TRUE(w.form()->printing().running());
        QSignalSpy progressed(w.form()->printing().job(), &PrintJob::progressed);
        ASSERT_TRUE(progressed.wait(30000));
        auto* progress = w.form()->findChild<PrintProgressForm*>();
        ASSERT_TRUE(progress && progress->isVisible());
        EXPECT_GT(progress->ProgressBar1->value(), 0);
        ASSERT_EQ(w.partialFiles().size(), 1);
        if (byClosing) {
            w.form()->requestClose();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !w.form()->isVisible(); }, 10000));
        } else {
            ASSERT_TRUE(PressAccessible(progress, QStringLiteral("中止")));
            ASSERT_TRUE(ended.wait(10000)); // the press comes as a click a moment later
        }
        ASSERT_EQ(ended.size(), 1);
        EXPECT_EQ(ended.first().first().value<PrintJob::Outcome>(), PrintJob::Outcome::Stopped);
        EXPECT_FALSE(w.form()->printing().running());
        QFile earlier(w.pdf);
        ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
        EXPECT_EQ(earlier.readAll(), QByteArray("the listing printed yesterday"));
        EXPECT_TRUE(w.partialFiles().isEmpty());
        EXPECT_TRUE(w.window->boxes.shown().isEmpty()); // a file job stopped: nothing to tell
    }
}

// The preview draws the pages the job will print, up to its limit.
TEST(Printing, ThePreviewShowsTheFirstPagesOfALongListing)
{
    PrintWindow w(NcLines(8000));
    w.dialogs.acceptPreview = false;
    w.form()->action(QStringLiteral("FilePrint"))->trigger();
    ASSERT_EQ(w.dialogs.previewAsked, 1);
    ASSERT_GT(w.dialogs.pagesShown, PrintCommand::kPreviewPages);
    EXPECT_EQ(w.dialogs.previewPages, PrintCommand::kPreviewPages);
    EXPECT_TRUE(w.dialogs.previewLabel.contains(QString::number(w.dialogs.pagesShown)))
        << w.dialogs.previewLabel.toStdString();
}

// An output file that cannot be written is reported once and leaves nothing.
TEST(Printing, AnUnwritableOutputIsReported)
{
    PrintWindow w(NcLines(20));
    const QString pdf = w.home.file(QStringLiteral("no such folder/listing.pdf"));
    w.form()->printing().printer().setOutputFileName(pdf);
    ASSERT_EQ(w.print(), PrintJob::Outcome::Failed);
    ASSERT_EQ(w.window->boxes.shown().size(), 1);
    EXPECT_TRUE(w.window->boxes.shown().first().text.contains(pdf));
    EXPECT_EQ(w.form()->printing().printer().outputFileName(), pdf); // the choice is kept
}

// A PDF printed over an earlier one through a link: the link stays, and the
// file it points at gets the listing with its mode as it was.
TEST(Printing, AnEarlierFileKeepsItsModeAndItsLink)
{
    PrintWindow w(NcLines(20));
    const QString real = w.home.file(QStringLiteral("kept.pdf"));
    w.home.write(QStringLiteral("kept.pdf"), "the listing printed yesterday");
    ASSERT_TRUE(
        QFile::setPermissions(real, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    ASSERT_TRUE(QFile::link(QStringLiteral("kept.pdf"), w.pdf));
    ASSERT_EQ(w.print(), PrintJob::Outcome::Printed);
    EXPECT_TRUE(QFileInfo(w.pdf).isSymLink());
    EXPECT_TRUE(w.home.read(QStringLiteral("kept.pdf")).startsWith("%PDF"));
    EXPECT_EQ(QFileInfo(real).permissions() &
                  (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                   QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther |
                   QFile::ExeOther),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    EXPECT_TRUE(w.partialFiles().isEmpty());
}
