#pragma once

#include "print/print_dialogs.h"
#include "print/print_preview_form.h"

#include <QLabel>
#include <QPrinter>
#include <QPrintPreviewWidget>

#include <functional>

// Answers the print dialogs from a script. The preview is the real one,
// shown without its own event loop and read back.
struct ScriptedPrintDialogs : PrintDialogService
{
    bool printDialog(QPrinter& printer, int pageCount, bool offerSelection, QWidget*) override
    {
        ++printAsked;
        pagesShown = pageCount;
        selectionOffered = offerSelection;
        printer.setPrintRange(offerSelection && chooseSelection ? QPrinter::Selection
                                                                : QPrinter::AllPages);
        if (inPrintDialog)
            inPrintDialog(printer);
        return acceptPrint;
    }
    bool previewDialog(QPrinter& printer, const PreviewRequest& request, QWidget* parent) override
    {
        ++previewAsked;
        PrintPreviewForm form(printer, request, parent);
        form.show();
        previewPages = form.Preview->pageCount();
        previewLabel = form.PageLabel->text();
        form.close();
        return acceptPreview;
    }
    bool pageSetupDialog(QPrinter&, QWidget*) override
    {
        ++pageSetupAsked;
        return true;
    }

    bool acceptPrint = true;
    bool chooseSelection = true; // when a selection is offered
    bool acceptPreview = true;
    std::function<void(QPrinter&)> inPrintDialog; // what the operator changes there
    int printAsked = 0;
    int previewAsked = 0;
    int pageSetupAsked = 0;
    int pagesShown = 0;
    bool selectionOffered = false;
    int previewPages = 0;
    QString previewLabel;
};
