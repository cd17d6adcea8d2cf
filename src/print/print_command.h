#pragma once

#include "print/print_job.h"

#include <QByteArray>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <memory>

class DialogService;
class PrintDialogService;
class PrintProgressForm;
class QPrinter;
class QWidget;
class TPrintCtrlDlg;
struct PrintSettings;

// What "印刷" prints: the editor's text as it is when the command starts.
struct PrintRequest
{
    QByteArray text; // UTF-8
    qsizetype selectionStart = 0;
    qsizetype selectionLength = 0; // 0: nothing selected
    QString documentPath;          // the header's full path; its name is the file name
    QString jobTitle;              // the print job's name
    QFont font;                    // the editor's
};

// Printing for the main window: the one printer of the program's life (so
// the set-up chosen is kept), "印刷設(ﾌﾟﾘﾝﾀ)" and "印刷" with its dialogs, and
// the job that runs.
class PrintCommand : public QObject
{
    Q_OBJECT
public:
    PrintCommand(PrintSettings& settings, DialogService& boxes, QWidget* window);
    ~PrintCommand() override;

    QPrinter& printer() { return *m_printer; }
    // Tests answer the print dialogs from a script; null: the real ones.
    void setDialogs(PrintDialogService* dialogs);

    // "印刷設(ﾌﾟﾘﾝﾀ)": the settings dialog, centred on the window.
    void showSettings(const QRect& windowGeometry);
    // "印刷": the print dialog, a preview, then the job. The job runs on
    // from the event loop after this returns.
    void print(const PrintRequest& request);
    bool running() const { return m_job != nullptr; }
    PrintJob* job() const { return m_job; }

    // A preview shows at most this many pages: a long listing's preview
    // would otherwise hold the window while every page is drawn.
    static constexpr int kPreviewPages = 50;

signals:
    void jobFinished(PrintJob::Outcome outcome);

private:
    PrintDialogService& dialogs();
    void tellNoRoom();
    void startJob(Listing listing);
    void jobEnded(PrintJob::Outcome outcome, const QString& error);

    PrintSettings& m_settings;
    DialogService& m_boxes;
    QWidget* m_window;
    std::unique_ptr<QPrinter> m_printer;
    std::unique_ptr<PrintDialogService> m_ownDialogs;
    PrintDialogService* m_dialogs = nullptr;
    TPrintCtrlDlg* m_settingsDialog = nullptr; // made at its first use
    PrintJob* m_job = nullptr;
    QPointer<PrintProgressForm> m_progress;
};
