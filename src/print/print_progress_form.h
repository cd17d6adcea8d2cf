#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

// Shown while a print job runs; every way of closing it ("中止", Escape, the
// close box, the program's close) asks the job to stop.
class PrintProgressForm : public QDialog
{
    Q_OBJECT
public:
    explicit PrintProgressForm(QWidget* parent = nullptr);

    void setProgress(int pagesDone, int pageCount);
    // Closes without asking for a stop: the job has ended.
    void finish();

    QLabel* Label1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* Button1 = nullptr; // 中止

signals:
    void stopRequested();

protected:
    void done(int result) override;

private:
    bool m_finishing = false;
};
