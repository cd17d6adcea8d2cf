#pragma once

#include "app/close_sequence.h"
#include "app/command_line.h"
#include "app/configuration.h"
#include "common/transfer_state.h"
#include "common/transfer_view.h"
#include "common/tray_tip.h"
#include "editor/document_commands.h"
#include "editor/editing_rules.h"
#include "nctools/index_scan.h"
#include "nctools/program_index.h"
#include "nctools/read_form.h"
#include "profiles/profile.h"
#include "transfer/completion.h"
#include "transfer/receive_stream.h"
#include "transfer/send_stream.h"
#include "ui/window_title.h"

#include <QHash>
#include <QMainWindow>

#include <memory>
#include <optional>

class Clock;
struct SendButtonPress;
class DesktopServices;
class DialogService;
class FindReplaceDialog;
class NcEditor;
class PrintCommand;
class ProgramIndexModel;
class QAction;
class QActionGroup;
class QComboBox;
class QDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QStackedWidget;
class QSystemTrayIcon;
class QTimer;
class QToolButton;
class StatusPanelBar;
class TDncForm;
class TOptionForm;
class TSearchFiles;
class TSetdataForm;
class TransferRunner;
class TUser;

// The main window. It owns the program's state and its widgets, builds them
// and wires every command to the class that carries it out. The handlers of
// each capability live in their own file: main_form_documents.cpp,
// main_form_editing.cpp, main_form_find.cpp, main_form_index.cpp,
// main_form_settings.cpp, main_form_transfer.cpp and main_form_closing.cpp.
class TMainForm : public QMainWindow
{
    Q_OBJECT
public:
    // `dialogs` answers the message boxes; null means real boxes.
    explicit TMainForm(const QStringList& arguments, DialogService* dialogs = nullptr,
                       QWidget* parent = nullptr);
    ~TMainForm() override;

    // State the rest of the program reads and writes.
    Configuration& config() { return m_config; }
    Options& options() { return m_config.options; }
    const ActiveProfile& activeProfile() const { return m_activeProfile; }
    DialogService& dialogs() { return *m_dialogs; }
    int SetNo() const { return m_config.SetNo; }
    int TitleKind() const { return m_titleKind; }
    const QString& VersionSuffix() const { return m_versionSuffix; }
    bool logViewActive() const { return m_logViewActive; }
    const QString& DocumentName() const { return m_documentName; }
    NcEditor* editor() const { return RichEdit1; }
    const ProgramIndex& programIndex() const { return m_programIndex; }
    const QString& ProgramLetter() const { return m_programLetter; }
    QTimer* timer4() const { return Timer4; }
    IndexScanState& indexScan() { return m_indexScan; }
    bool ExitAfterTransfer() const { return m_exitAfterTransfer; }
    // What the program ends with: 1 while a transfer the command line asked
    // for, ending the program after it (END), has not completed.
    int exitCode() const { return m_exitCode; }
    // The printer, its dialogs and the print job; made at its first use.
    PrintCommand& printing();

    // Operations other parts use.
    void LoadProfile(int profileNumber);
    void setTitle(int kind); // stores the kind and rebuilds the caption
    // The title of `kind` with another name than the document's.
    void setDocumentTitle(int kind, const QString& name);
    void SetEditorStatus(int panel, const QString& text);
    void SetTransferStatus(int panel, const QString& text);
    void SetTransferMode(bool active);
    void SetScanMode(bool active);
    void ShowTransferBar();
    void ShowProgramNumberBar();
    QAction* action(const QString& objectName) const { return m_actions.value(objectName); }

    // The line a send talks over; made anew for every send. Tests put a line
    // in memory here.
    void setLinkFactory(LinkFactory factory) { m_linkFactory = std::move(factory); }
    // Keyboard state, screen saver, mail, power-off; tests put a recorder here.
    void setDesktopServices(DesktopServices* services) { m_desktop = services; }
    DesktopServices& desktop();
    // How long fixed waits last (the transfers' and the completion's); tests
    // put a clock here whose waits take no time.
    void setClock(const Clock* clock);
    // From the start of a transfer until its thread has reported its end.
    bool transferRunning() const;
    // What the window and a running transfer share (stop, step, counters).
    TransferControl& transferControl();

    // Every way of closing comes here: the close button, File > 終了, the
    // tray's exit and the termination signals. Whatever is showing or
    // running, the program ends the one same way (see CloseSequence). A
    // close asked for by a signal reports a failure at its end on the
    // terminal only: nobody may be there to answer a box.
    enum class CloseOrigin
    {
        Operator,
        Signal
    };
    void requestClose(CloseOrigin origin = CloseOrigin::Operator);

signals:
    // The window has closed for good (the program ends with it: a window
    // hidden in the tray is no reason to end when a box closes).
    void closedForGood();

public:
    // The file's size, or nothing when it could not be read (reported).
    std::optional<quint64> LoadDocument(NcEditor* editor, const QString& path, bool mainDocument);
    QString FormatDocumentSize(double bytes);
    // Offers to save unsaved edits. False when a close of the program came
    // while it asked: the caller then leaves the document as it is.
    bool SaveChangesPrompt(const QString& name, const QString& dialogTitle);
    void AddRecentFile(const QString& path);
    void RebuildRecentMenu();
    void ShowCaretPosition();
    void ScrollCaretLine(qsizetype position, qsizetype length);
    void SelectIndexEntryForLine(int line);
    void ScanProgramNumbers(int line, int column);
    bool CancelIndexScan();
    void clearProgramIndex();
    // Adds an entry as the send stream does when the index was empty.
    void addProgramIndexEntry(const ProgramIndexEntry& entry);

public slots:
    // Document files
    void open1Click();
    void opSaveClick(); // one file per program
    void FileOpenClick();
    void FileSaveClick();
    void FileSaveAsClick();
    void MenuFile0Click();
    void FileExit1Click();
    void SaveDialog1TypeChange(int filterIndex);
    void User_opClick();
    void FileSearchClick();
    // Editing
    void EditUndoClick();
    void EditCutClick();
    void EditCopyClick();
    void EditPasteClick();
    void EditDeleteClick();
    void EditAllClick();
    void EditDateTimeClick();
    void EditDateClick();
    void EditFontClick();
    void screen_colorClick();
    void font_colorClick();
    void EditMenuClick();
    void FindMenuClick();
    void RichEdit1Change();
    void RichEdit1MouseDown();
    void RichEdit1MouseWheel(int delta);
    void RichEdit1SelectionChange();
    // Find and replace
    void FindDoClick();
    void FindNextClick();
    void ReplaceClick();
    // Program-number index
    void BitBtn1Click();
    void Timer4Timer();
    void ComboBox1Click(int row);
    void FileNukidasiClick();
    // "飛び先検索(GOTO,G65,M98)": from a call to its program, from a GOTO to
    // its N line.
    void jumpClick();
    // Split save and selective send: the program list with check marks.
    QList<TReadForm::Entry> programEntries(bool forSend) const;
    void chooseProgramsToSend(SendJob job);
    void sendChosenPrograms(const QSet<int>& excludedStarts);
    void selectiveSendCancelled();
    TReadForm& readForm();
    // The desktop: tray icon, launchers, help, home page, version.
    void FileExit_sClick();
    bool CreateShortcut(int where); // 1 the desktop, 2 the applications ("Open With")
    void DeskTop_setClick();
    void SendTo_setClick();
    void Menu_help1Click();
    void Menu_hpClick();
    void Menu_verClick();
    void trayIconClicked();
    bool hiddenInTray() const { return m_hiddenInTray; }
    bool trayIconShown() const;
    QString trayTip() const;
    // The help page; the one beside the program when empty (tests set it).
    void setHelpFile(const QString& path) { m_helpFile = path; }
    QString helpFile() const;
    void ono_opClick();
    // Profiles, options, logs
    void Set1Click();
    void setting_opClick();
    // "設定": the communication settings of the active profile.
    void SpeedButton11Click();
    // Printing (main_form_print.cpp)
    void PrintSettingClick();
    void FilePrintClick();
    void icon_showClick();
    void send_stepClick();
    void Menu_sendClick();
    // Transfers
    void SpeedButton9Click();
    void SpeedButton10Click();
    void SpeedButton13Click();
    void SpeedButton14Click();
    void SendClick();
    void Timer1Timer();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class CommandLine;
    friend class CommandLine;
    class WindowTransferView;
    friend class WindowTransferView;

    // Construction and wiring (main_form.cpp)
    void buildWidgets();
    void buildToolbar();
    void buildProgramNumberBar();
    void buildMenus();
    void wireCommands();
    QAction* addItem(QMenu* menu, const char* objectName, const QString& caption,
                     const QKeySequence& shortcut = {}, int tag = 0);
    QToolButton* speedButton(int number) const;
    void setControlsEnabled(bool enabled, bool includeTray, bool includeLogMenu);
    void FormCreate(const QStringList& arguments);
    void FormShow();
    void StartPendingTransfer();

    // Closing (main_form_closing.cpp)
    void continueClose();
    bool askToSaveBeforeClosing(); // true: go on closing
    void closeCancelled();
    void saveRecoveryText();
    void offerRecoveredText();
    // A recovered text taken back shows as an edited one, with its size.
    void showRecoveredText();
    void FormClose();

    // Transfers (main_form_transfer.cpp)
    // The send command; `askForFile` (the tray's send) asks for the file
    // to send whatever the editor holds.
    void runSendCommand(const SendButtonPress& press, bool askForFile);
    void startSend(SendJob job);
    void transferFinished(const TransferOutcome& outcome);
    // A stopped reception leaves a new, empty document.
    void endStoppedReception(const TransferOutcome& outcome);
    void loadReceivedFile(const CompletionSteps& steps);
    void sendCompletionMail(const std::optional<NotificationMail>& mail);

    // DNC runs (main_form_dnc.cpp)
    void startDnc(SendJob job);
    // Rebuilds the program-number index from the whole text now.
    void rebuildProgramIndexNow();
    DncStartAnswer runDncStartDialog();
    bool addFileForDnc();

    // Receptions (main_form_reception.cpp)
    // The receive command after its file or folder has been chosen (or
    // named on the command line): logs, locks the window, starts.
    void startReception(const QString& target, bool osp);
    void showReceivedLines(const QList<QByteArray>& lines, qint64 total);

    // Settings and logs (main_form_settings.cpp)
    void showLog(int kind);
    void closeLogView();

    // Documents (main_form_documents.cpp)
    // Loads a file as the document: size, names, title, recent files; false
    // when it could not be read.
    bool openDocument(const QString& path);
    // The open dialog and the load, without the question about unsaved
    // edits; false when no file was opened (the document stays as it was).
    bool openChosenDocument();
    bool saveDocument(); // writes DocumentName
    // Writes the editor text to `path`, asking first when Shift-JIS cannot
    // hold it; false when nothing was written (reported, or cancelled).
    bool writeDocumentFile(const QString& path);
    bool saveDocumentAs(const QString& dialogTitle);
    bool isModified() const;
    void setModifiedOff();
    void emptyEditor();
    int askBox(const BoxRequest& box);

    // Editing window (main_form_editing.cpp)
    void applyEditorAppearance();
    void setFormattingRectangle();
    void updateMenuFont();
    int fontPixelHeight() const;
    QChar RichEdit1KeyPress(QChar typed);
    void RichEdit1KeyDown(QKeyEvent* event, bool afterHandling);
    void completeWord();
    void showUnchangedEditTitle(const QString& path);

    // File search (main_form_filesearch.cpp)
    void openFileSearchHit(const QString& path, qint64 line);

    // Find and replace (main_form_find.cpp)
    void makeFindDialogs();
    bool findNextKey(QObject* watched); // F3: true when it was find-next
    void FindDialog1Find();
    void ReplaceDialog1Find();
    void ReplaceDialog1Replace();
    void ReplaceDialog1ReplaceAll();
    bool ReplaceFindNext(qsizetype position);

    std::unique_ptr<DialogService> m_ownDialogs;
    DialogService* m_dialogs = nullptr;
    std::unique_ptr<DesktopServices> m_ownDesktop;
    DesktopServices* m_desktop = nullptr;
    const Clock* m_clock = nullptr;
    LinkFactory m_linkFactory;
    std::unique_ptr<WindowTransferView> m_transferView;
    TransferRunner* m_runner = nullptr;

    Configuration m_config;
    ActiveProfile m_activeProfile;
    CommandLineState m_commandLine;
    CloseSequence m_closeSequence;
    bool m_insideCloseEvent = false;
    bool m_closeBySignal = false;
    bool m_completionHeld = false; // a transfer's completion waits for a close's answer

    // Transfers: what the window keeps between and across them. The state
    // of a transfer in progress belongs to its thread; the window reads its
    // outcome when it has ended.
    bool m_exitAfterTransfer = false;
    int m_exitCode = 0;
    bool m_unattendedTransfer = false; // the command line's END run is under way
    QString m_transferFileName;        // the command line's file or folder
    bool m_hiddenInTray = false;
    QSystemTrayIcon* m_trayIcon = nullptr; // made when the window first goes to the tray
    TrayTransfer m_trayTransfer = TrayTransfer::None;
    QDialog* m_helpViewer = nullptr;
    QString m_helpFile;
    void hideToTray();
    void restoreFromTray();
    void setTrayTip(const QString& tip);
    TransferOutcome m_lastOutcome;
    qint64 m_receivedBlockStart = -1; // the first received line the editor shows
    bool m_powerOffAfterClose = false;
    bool m_completionMailSent = false; // the last transfer's mail went before its completion

    // Document
    QString m_documentName;
    SaveDialogState SaveDialog1; // the save dialog as it is kept between uses
    QString m_fileTypeFilter;
    double m_documentSize = 0;
    QRect m_windowGeometry;

    // Editing window
    int m_titleKind = 0;
    ModifiedTitle m_modifiedTitle;
    QString m_versionSuffix;
    QString m_osText;
    bool m_abortPending = false;
    bool m_insertMode = true;
    bool m_logViewActive = false;
    bool m_startupIdleDone = true;
    bool m_shownOnce = false;
    int m_caretLine = 1;
    int m_caretColumn = 1;
    WordCompletion m_completion;

    // Program-number index
    ProgramIndex m_programIndex;
    ProgramIndexModel* m_indexModel = nullptr;
    QString m_programLetter;
    IndexScanState m_indexScan;

    // Widgets, named as the rest of the program knows them.
    QFrame* Panel1 = nullptr;
    QFrame* Panel2 = nullptr;
    QList<QToolButton*> m_speedButtons;
    QLabel* Label1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QToolButton* BitBtn1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* LabeledEdit1 = nullptr;
    QLineEdit* LabeledEdit2 = nullptr;
    QStackedWidget* m_editorStack = nullptr;
    NcEditor* RichEdit1 = nullptr;
    NcEditor* RichEdit2 = nullptr;
    StatusPanelBar* StatusBar1 = nullptr;
    StatusPanelBar* StatusBar2 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QMenu* PopupMenu2 = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* Timer4 = nullptr;
    QActionGroup* m_profileGroup = nullptr;
    QActionGroup* m_trayProfileGroup = nullptr;
    QHash<QString, QAction*> m_actions;
    QHash<QString, QMenu*> m_menus;
    TOptionForm* OptionForm = nullptr;
    TSetdataForm* SetdataForm = nullptr; // made at its first use
    TDncForm* DncForm = nullptr;
    TReadForm* ReadForm = nullptr; // split save and selective send, made at its first use
    SendJob m_selectiveJob;        // the send waiting for its programs to be chosen
    TUser* User = nullptr;
    FindReplaceDialog* FindDialog1 = nullptr; // made at their first use
    FindReplaceDialog* ReplaceDialog1 = nullptr;
    PrintCommand* m_printing = nullptr;
    TSearchFiles* SearchFiles = nullptr; // made at its first use
};
