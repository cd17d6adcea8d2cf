#pragma once

#include <functional>

class QPrintDialog;
class QPrinter;
class QWidget;

// What a preview shows: `paint` draws `pages` pages on the printer it is
// given (the first of `pageCount`).
struct PreviewRequest
{
    std::function<void(QPrinter*)> paint;
    int pages = 0;
    int pageCount = 0;
};

// The dialogs of printing, behind an interface so tests answer them from a
// script instead of blocking.
class PrintDialogService
{
public:
    virtual ~PrintDialogService() = default;

    // The print dialog: the printer and its options, and the whole text,
    // a range of its `pageCount` pages or the selection (left in
    // printer.printRange(), the range in fromPage() and toPage()). False
    // when cancelled.
    virtual bool printDialog(QPrinter& printer, int pageCount, bool offerSelection,
                             QWidget* parent) = 0;
    // The pages as they will come out; true when the operator prints them.
    virtual bool previewDialog(QPrinter& printer, const PreviewRequest& request,
                               QWidget* parent) = 0;
    // Paper, orientation and the printer's margins. False when cancelled.
    virtual bool pageSetupDialog(QPrinter& printer, QWidget* parent) = 0;
};

// Sets up a print dialog: the whole text, a range of its pages printed by
// the program itself (a PDF file knows no range of the printing system) or,
// when `offerSelection`, the selection (chosen first).
void SetUpPrintDialog(QPrintDialog& dialog, int pageCount, bool offerSelection);

// The real dialogs: Qt's print and page set-up dialogs and a preview.
class QtPrintDialogService : public PrintDialogService
{
public:
    bool printDialog(QPrinter& printer, int pageCount, bool offerSelection,
                     QWidget* parent) override;
    bool previewDialog(QPrinter& printer, const PreviewRequest& request, QWidget* parent) override;
    bool pageSetupDialog(QPrinter& printer, QWidget* parent) override;
};
