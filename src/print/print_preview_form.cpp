/*
 * Shows a listing's pages in a QPrintPreviewWidget that draws them through the request's paint
 * callback, with page turning, zoom, and "印刷" and "戻る" buttons. "印刷" accepts the dialog and "戻る"
 * rejects it, so its result tells the caller which one was chosen. The page label is refreshed in
 * two cases: when the widget reports that its preview changed, and after each turn of the page by
 * button. When only the first `pages` of `pageCount` pages are drawn, the label says so.
 */
#include "print/print_preview_form.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QVBoxLayout>

// The request is moved in and kept for the dialog's life, because the paint lambda calls it every
// time the widget redraws.
PrintPreviewForm::PrintPreviewForm(QPrinter& printer, PreviewRequest request, QWidget* parent)
    : QDialog(parent), m_request(std::move(request))
{
    setObjectName(QStringLiteral("PrintPreviewForm"));
    setWindowTitle(QStringLiteral("印刷プレビュー"));
    resize(720, 860);

    // The widget gets the caller's printer by address, so that printer has to stay alive as long
    // as the dialog does.
    Preview = new QPrintPreviewWidget(&printer, this);
    Preview->setObjectName(QStringLiteral("Preview"));
    Preview->setAccessibleName(QStringLiteral("印刷プレビュー"));
    Preview->setZoomMode(QPrintPreviewWidget::FitInView);
    // The widget emits paintRequested whenever it needs its pages drawn and passes the printer to
    // draw on; the request does all of the drawing.
    connect(Preview, &QPrintPreviewWidget::paintRequested, this,
            [this](QPrinter* target) { m_request.paint(target); });
    // previewChanged comes after the widget lays its pages out again, for example after the first
    // paint, so the label picks up the page count and current page then.
    connect(Preview, &QPrintPreviewWidget::previewChanged, this, &PrintPreviewForm::showPageNumber);

    // With autoDefault off, a focused button does not take Enter for itself; only the Print
    // button, made the default below, answers Enter.
    auto button = [this](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        b->setAccessibleName(caption);
        return b;
    };
    PreviousButton = button("PreviousButton", QStringLiteral("前のページ"));
    NextButton = button("NextButton", QStringLiteral("次のページ"));
    ZoomOutButton = button("ZoomOutButton", QStringLiteral("縮小"));
    ZoomInButton = button("ZoomInButton", QStringLiteral("拡大"));
    PrintButton = button("PrintButton", QStringLiteral("印刷"));
    BackButton = button("BackButton", QStringLiteral("戻る"));
    PrintButton->setDefault(true);
    PageLabel = new QLabel(this);
    PageLabel->setObjectName(QStringLiteral("PageLabel"));

    // Turning a page that fits the view tells nothing of itself: the label
    // follows here.
    connect(PreviousButton, &QPushButton::clicked, this, [this] {
        Preview->setCurrentPage(Preview->currentPage() - 1);
        showPageNumber();
    });
    connect(NextButton, &QPushButton::clicked, this, [this] {
        Preview->setCurrentPage(Preview->currentPage() + 1);
        showPageNumber();
    });
    // Preview is the context object here, so these connections go away together with the widget.
    connect(ZoomInButton, &QPushButton::clicked, Preview, [this] { Preview->zoomIn(); });
    connect(ZoomOutButton, &QPushButton::clicked, Preview, [this] { Preview->zoomOut(); });
    // The dialog only reports the choice; printing is left to whoever runs the dialog.
    connect(PrintButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(BackButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* bar = new QHBoxLayout;
    // The static casts give the initializer list a single element type; the widgets are added left
    // to right in this order.
    for (QWidget* w : {static_cast<QWidget*>(PreviousButton), static_cast<QWidget*>(PageLabel),
                       static_cast<QWidget*>(NextButton), static_cast<QWidget*>(ZoomOutButton),
                       static_cast<QWidget*>(ZoomInButton)})
        bar->addWidget(w);
    // The stretch pushes Print and Back to the right end of the bar.
    bar->addStretch(1);
    bar->addWidget(PrintButton);
    bar->addWidget(BackButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    // The stretch factor 1 gives all spare height to the preview.
    layout->addWidget(Preview, 1);
    PrintButton->setFocus();
}

void PrintPreviewForm::showPageNumber()
{
    // On page 2 of a 10-page listing this reads "2 / 10". If only 3 pages are drawn, the note
    // after it says that up to the first 3 pages are shown.
    QString text = QStringLiteral("%1 / %2").arg(Preview->currentPage()).arg(m_request.pageCount);
    if (m_request.pages < m_request.pageCount)
        text += QStringLiteral("  (先頭 %1 ページまで表示)").arg(m_request.pages);
    PageLabel->setText(text);
    // The accessible name is kept equal to the text, so a screen reader reads the same thing.
    PageLabel->setAccessibleName(text);
}
