/*
 * Drives the real Qt print dialog and the preview form against a printer that writes a PDF into a
 * temporary folder, then reads their widgets back. SetUpPrintDialog gets a page count and whether
 * a selection exists, and the first test checks the options, default range and spin box limits it
 * leaves before a page range is entered through the dialog's own child widgets. The second test
 * builds a PreviewRequest whose paint callback draws three numbered pages and steps through them
 * with the form's buttons, comparing the page shown with the label's text and accessible name.
 */
#include "print/print_dialogs.h"
#include "print/print_preview_form.h"

#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// The dialog offers a range of the document's pages, with or without a
// selection, and the range chosen reaches the printer for the program to
// print: a range left to the printing system is lost on a PDF file.
TEST(PrintDialogs, ThePrintDialogOffersARangeOfTheDocumentsPages)
{
    QTemporaryDir folder;
    for (bool selection : {false, true}) {
        SCOPED_TRACE(selection);
        QPrinter printer;
        // A .pdf output file name turns the printer into a PDF printer, so accept() has no
        // printing system to hand the range to and must store it in the QPrinter itself.
        printer.setOutputFileName(folder.filePath("out.pdf"));
        QPrintDialog dialog(&printer);
        // Seven pages: the spin boxes are expected to span 1 to 7, and with a selection the dialog
        // starts on Selection rather than AllPages.
        SetUpPrintDialog(dialog, 7, selection);
        EXPECT_TRUE(dialog.testOption(QAbstractPrintDialog::PrintPageRange));
        EXPECT_EQ(dialog.testOption(QAbstractPrintDialog::PrintSelection), selection);
        EXPECT_EQ(dialog.printRange(),
                  selection ? QAbstractPrintDialog::Selection : QAbstractPrintDialog::AllPages);
        dialog.show();
        // The object names are those of Qt's own dialog widgets, and the ASSERT ends the case
        // before any of them is dereferenced if one is missing.
        auto* range = dialog.findChild<QRadioButton*>("printRange");
        auto* from = dialog.findChild<QSpinBox*>("from");
        auto* to = dialog.findChild<QSpinBox*>("to");
        ASSERT_TRUE(range && from && to);
        EXPECT_TRUE(range->isEnabled());
        EXPECT_EQ(from->minimum(), 1);
        EXPECT_EQ(to->maximum(), 7);
        // Checking the range button and entering 2 to 3 is the operator's choice, and accept() has
        // to leave PageRange 2 to 3 on the printer on both passes, whether or not a selection was
        // offered.
        range->setChecked(true);
        from->setValue(2);
        to->setValue(3);
        dialog.accept();
        EXPECT_EQ(printer.printRange(), QPrinter::PageRange);
        EXPECT_EQ(printer.fromPage(), 2);
        EXPECT_EQ(printer.toPage(), 3);
    }
}

// The label names the page shown as the operator turns the pages.
TEST(PrintDialogs, ThePreviewLabelFollowsThePageShown)
{
    QTemporaryDir folder;
    QPrinter printer;
    printer.setOutputFileName(folder.filePath("out.pdf"));
    PreviewRequest request;
    // Both counts are 3, matching the three pages the callback draws, and the form must report 3
    // pages before any button is pressed.
    request.pages = 3;
    request.pageCount = 3;
    request.paint = [](QPrinter* device) {
        QPainter painter(device);
        for (int page = 1; page <= 3; ++page) {
            // newPage comes between pages and never before the first, so exactly three pages are
            // drawn.
            if (page > 1)
                device->newPage();
            painter.drawText(100, 100, QString::number(page));
        }
    };
    PrintPreviewForm form(printer, request);
    form.show();
    ASSERT_EQ(form.Preview->pageCount(), 3);
    EXPECT_EQ(form.PageLabel->text(), "1 / 3");
    // The third Next is pressed on the last page and must leave it on 3 / 3; the two Previous
    // presses then walk back to page 1.
    const std::pair<QPushButton*, const char*> steps[] = {
        {form.NextButton, "2 / 3"},     {form.NextButton, "3 / 3"},     {form.NextButton, "3 / 3"},
        {form.PreviousButton, "2 / 3"}, {form.PreviousButton, "1 / 3"},
    };
    for (const auto& [button, expected] : steps) {
        button->click();
        // The page expected is read from the label's first character, which works only for
        // single-digit page counts such as these.
        EXPECT_EQ(form.Preview->currentPage(), QString(expected).left(1).toInt());
        EXPECT_EQ(form.PageLabel->text(), expected);
        EXPECT_EQ(form.PageLabel->accessibleName(), expected);
    }
    form.close();
}
