#pragma once

#include "nctools/nc_text.h"
#include "nctools/split_save.h"

#include <QDialog>
#include <QSet>

#include <atomic>
#include <memory>
#include <thread>

class DialogService;
class QAction;
class QLabel;
class QMenuBar;
class QListWidget;
class QProgressBar;
class QPushButton;

// The program list with check marks, in two faces: "分割保存" writes the
// ticked programs into one file each; "選択送信" sends only the ticked ones.
// The window behind waits while it is open (it is modal to that window), and
// every way of closing it ends its job: a cancelled send face unlocks the
// window as "中止" does.
class TReadForm : public QDialog
{
    Q_OBJECT
public:
    // One program of the list: what it shows and the 0-based line it begins on.
    struct Entry
    {
        QString text;
        int line = 0;
    };
    // What a split works on: a snapshot of the editor text.
    struct SplitSource
    {
        QByteArray utf8Text;
        QString documentName; // its file, "" when untitled
    };

    TReadForm(DialogService& dialogs, QWidget* parent = nullptr);
    ~TReadForm() override;

    // Neither face opens while the dialog is busy.
    void openSplit(const QList<Entry>& entries, const QRect& mainGeometry, SplitSource source);
    void openSend(const QList<Entry>& entries, const QRect& mainGeometry);
    bool splitRunning() const { return m_worker != nullptr; }
    // Shown, or still writing a split after it was hidden (a close of the
    // program that was then cancelled).
    bool busy() const;

    QListWidget* CheckListBox1 = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* Button1 = nullptr; // 選択保存
    QPushButton* Button2 = nullptr; // 中止 (split)
    QPushButton* Button3 = nullptr; // 選択解除
    QPushButton* Button4 = nullptr; // 全選択
    QPushButton* Button5 = nullptr; // 選択送信
    QPushButton* Button6 = nullptr; // 中止 (send)
    QProgressBar* ProgressBar1 = nullptr;
    QAction* op_f = nullptr;
    QAction* op_b = nullptr;
    QAction* op_n = nullptr;

    void Button1Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();

signals:
    // "選択送信" with at least one program ticked: the start lines of the
    // programs not to send.
    void sendChosen(const QSet<int>& excludedStarts);
    // The send face closed without sending.
    void sendCancelled();
    // The split face closed; `written` files were written.
    void splitClosed(int written);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    enum class Face
    {
        Split,
        Send
    };
    void showFace(Face face, const QList<Entry>& entries, const QRect& mainGeometry);
    QSet<int> uncheckedLines(int* checked) const;
    void splitDone();
    void finishWorker();

    DialogService& m_dialogs;
    Face m_face = Face::Split;
    QString m_folder;
    // What a split's thread works on, apart from the window's state.
    struct SplitJob
    {
        QByteArray bytes;
        NcText text; // on `bytes`
        SplitPlan plan;
        SplitOptions options;
        QString folder;
        DocumentEncoding encoding = DocumentEncoding::Cp932;
        SplitResult result; // the thread's, read once it has ended
    };

    QMenuBar* m_menuBar = nullptr;
    SplitSource m_source;
    SplitOptions m_options;
    std::shared_ptr<SplitJob> m_job; // of the running split
    bool m_sendChosen = false;
    int m_written = 0;
    std::unique_ptr<std::thread> m_worker;
    std::atomic<bool> m_stop{false};
    bool m_closeAfterSplit = false;
};
