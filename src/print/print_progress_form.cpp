/*
 * A window-modal dialog that shows how many pages of a print job are done and offers "中止". Every
 * close passes through the done() override, which emits stopRequested; finish() is the only
 * exception. Call finish() to close it when the job ends by itself.
 */
#include "print/print_progress_form.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

// CustomizeWindowHint turns off the default decorations, so the window has only a title and a
// close box and no minimize or maximize button.
PrintProgressForm::PrintProgressForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("PrintProgressForm"));
    setWindowTitle(QStringLiteral("印刷"));
    // Window modality blocks only the parent window and leaves the rest of the program alone.
    setWindowModality(Qt::WindowModal);
    Label1 = new QLabel(QStringLiteral("印刷中"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setAccessibleName(QStringLiteral("印刷中"));
    ProgressBar1->setMinimumWidth(260);
    Button1 = new QPushButton(QStringLiteral("中止"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setAccessibleName(Button1->text());
    Button1->setAutoDefault(false);
    // "中止" rejects, and rejecting goes through done(), which sends stopRequested.
    connect(Button1, &QPushButton::clicked, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(ProgressBar1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    layout->addLayout(buttons);
    Button1->setFocus();
}

void PrintProgressForm::setProgress(int pagesDone, int pageCount)
{
    // A maximum of at least 1 keeps the range from being 0 to 0, which QProgressBar would show as
    // a busy bar; with pageCount 0 the range is 0 to 1.
    ProgressBar1->setRange(0, std::max(pageCount, 1));
    ProgressBar1->setValue(pagesDone);
    Label1->setText(QStringLiteral("印刷中  %1 / %2 ページ").arg(pagesDone).arg(pageCount));
}

void PrintProgressForm::finish()
{
    // The flag is set only for the length of this accept, so done() can tell the job's own end
    // from a user's close; clearing it afterwards means later closes ask for a stop again.
    m_finishing = true;
    accept();
    m_finishing = false;
}

void PrintProgressForm::done(int result)
{
    // Escape, the close box and "中止" all arrive here through reject(). The dialog is closed before
    // the stop is asked for.
    QDialog::done(result);
    if (!m_finishing)
        emit stopRequested();
}
