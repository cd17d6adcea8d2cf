#pragma once

#include "print/print_dialogs.h"

#include <QDialog>

class QLabel;
class QPrintPreviewWidget;
class QPushButton;

// "印刷プレビュー": the pages of a listing as the printer will get them, with
// "印刷" to print them and "戻る" to go back without printing.
class PrintPreviewForm : public QDialog
{
    Q_OBJECT
public:
    PrintPreviewForm(QPrinter& printer, PreviewRequest request, QWidget* parent = nullptr);

    QPrintPreviewWidget* Preview = nullptr;
    QPushButton* PrintButton = nullptr;
    QPushButton* BackButton = nullptr;
    QPushButton* PreviousButton = nullptr;
    QPushButton* NextButton = nullptr;
    QPushButton* ZoomInButton = nullptr;
    QPushButton* ZoomOutButton = nullptr;
    QLabel* PageLabel = nullptr;

private:
    void showPageNumber();

    PreviewRequest m_request;
};
