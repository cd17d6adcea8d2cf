#pragma once

#include "filesearch/file_search.h"

#include <QDialog>

class DialogService;
class FileSearchRunner;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QToolButton;

// The file search dialog "ﾌｧｲﾙ検索": a text, a folder and file masks (each
// with its history), the results as "<path>(<line>): <text>", and a result
// opened in the editor by double-click or Enter. The search runs on its own
// thread; the dialog takes its results in batches and stays live, and
// "中止" stops it at once. Modal to the application while shown.
class TSearchFiles : public QDialog
{
    Q_OBJECT
public:
    explicit TSearchFiles(DialogService& dialogs, QWidget* parent = nullptr);
    ~TSearchFiles() override;

    // Shows the dialog where it was left (else at the main window's left +
    // 10, top + 10) with an empty result list and the histories loaded.
    // `profileFolder` is where the folder browser starts when the folder
    // box names none.
    void showFor(const QRect& mainWindow, const QString& profileFolder);
    bool searching() const;
    int resultCount() const;

    void OKBtnClick();
    void CancelBtnClick();
    void therDirClick();
    void ListBox1DblClick();

signals:
    // A result to open: the file and the 1-based line of the hit.
    void openRequested(const QString& path, qint64 line);
    // The search has ended (finished, cancelled or stopped) and the inputs
    // are enabled again.
    void searchFinished();

protected:
    void done(int result) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class ResultModel;
    void setInputsEnabled(bool enabled);
    void showSearching(bool searching);
    void loadHistories();
    void takeResults(const QList<FileSearchHit>& hits);
    void searchEnded(const FileSearchOutcome& outcome);

    DialogService& m_dialogs;
    FileSearchRunner* m_runner = nullptr;
    ResultModel* m_results = nullptr;
    QString m_profileFolder;
    int WidestResult = 300;
    bool m_opening = false; // a result is being opened: the end of a search tells nothing

    QFrame* Bevel1 = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* ComboBoxStr = nullptr;
    QLabel* Label2 = nullptr;
    QComboBox* ComboBoxDir = nullptr;
    QToolButton* therDir = nullptr;
    QLabel* Label3 = nullptr;
    QComboBox* ComboBoxFile = nullptr;
    QCheckBox* CheckBoxSubDir = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QProgressBar* Animate1 = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QListView* ListBox1 = nullptr;
};
