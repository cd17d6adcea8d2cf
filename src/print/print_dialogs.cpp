/*
 * Provides Qt's print, preview and page set-up dialogs behind PrintDialogService, each run modally
 * on the caller's QPrinter so the choices stay on that printer. SetUpPrintDialog fixes which print
 * ranges the print dialog offers.
 */
#include "print/print_dialogs.h"

#include "print/print_preview_form.h"

#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>

bool QtPrintDialogService::printDialog(QPrinter& printer, int pageCount, bool offerSelection,
                                       QWidget* parent)
{
    QPrintDialog dialog(&printer, parent);
    SetUpPrintDialog(dialog, pageCount, offerSelection);
    return dialog.exec() == QDialog::Accepted;
}

void SetUpPrintDialog(QPrintDialog& dialog, int pageCount, bool offerSelection)
{
    // The range fields accept only 1 to pageCount and start on the whole text.
    dialog.setMinMax(1, pageCount);
    dialog.setFromTo(1, pageCount);
    dialog.setOption(QAbstractPrintDialog::PrintToFile, true);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    // A listing has no current page, so that choice is turned off.
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, offerSelection);
    // The selection, when there is one, is what the dialog offers first.
    dialog.setPrintRange(offerSelection ? QAbstractPrintDialog::Selection
                                        : QAbstractPrintDialog::AllPages);
}

// The preview form draws the request's pages; exec() returns Accepted when the operator goes on to
// print.
bool QtPrintDialogService::previewDialog(QPrinter& printer, const PreviewRequest& request,
                                         QWidget* parent)
{
    PrintPreviewForm form(printer, request, parent);
    return form.exec() == QDialog::Accepted;
}

bool QtPrintDialogService::pageSetupDialog(QPrinter& printer, QWidget* parent)
{
    QPageSetupDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}
