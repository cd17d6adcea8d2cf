#pragma once

#include "common/transfer_view.h"
#include "nctools/program_index.h"

#include <QDialog>

#include <functional>

class DialogService;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

// "ＤＮＣ設定画面": the operator chooses the main program of a DNC run, may
// check that every called program is in the text ("ﾃﾞｰﾀﾁｪｯｸ") and may add
// files that hold missing ones ("ﾌｧｲﾙ追加").
class TDncForm : public QDialog
{
    Q_OBJECT
public:
    // What the dialog needs of the main window.
    struct Host
    {
        std::function<QList<ProgramIndexEntry>()> programIndex;
        std::function<QByteArrayView()> editorText; // UTF-8
        // Asks for a file and appends it to the editor text; true when text
        // was added (the index then holds its programs too).
        std::function<bool()> addFile;
        bool semicolonComments = false; // option op7 "N"
    };

    TDncForm(DialogService& dialogs, QWidget* parent = nullptr);

    // Shows the dialog modally, placed from the main window's geometry as it
    // stood, and returns the answer.
    DncStartAnswer run(const QRect& mainGeometry, const Host& host);

    // The dialog's parts, named as the rest of the program knows them.
    QComboBox* ComboBox1 = nullptr;
    QPushButton* Button1 = nullptr; // 開始
    QPushButton* Button2 = nullptr; // 中止
    QPushButton* Button3 = nullptr; // ﾃﾞｰﾀﾁｪｯｸ
    QPushButton* Button4 = nullptr; // ﾌｧｲﾙ追加
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label2 = nullptr;
    QListWidget* CheckListBox1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;

    void FormShow();
    void ComboBox1Change();
    void Button1Click();
    void Button3Click();
    void Button4Click();

private:
    void fillList();
    void showExtended(bool extended);

    DialogService& m_dialogs;
    Host m_host;
    QRect m_mainGeometry;
    QList<ProgramIndexEntry> m_entries;
    DncStartAnswer m_answer;
};
