#pragma once

#include "platform/dialog_service.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The operator's answer to the DNC start dialog ("ＤＮＣ設定画面").
struct DncStartAnswer
{
    bool started = false; // closed with "開始"
    int startLine = 0;    // 1-based number line of the main program; 0: none chosen
    // The editor's text (UTF-8) when files were added in the dialog; the run
    // then works on it instead of its snapshot.
    std::optional<QByteArray> text;
    QStringList checkLog; // the log lines of "ﾃﾞｰﾀﾁｪｯｸ" for the run's log
};

// What a transfer (send, reception, DNC run) shows while it runs on its own
// thread, and the questions it asks. The window's side lives on the GUI
// thread behind TransferRelay, which posts every call to it; tests record.
class TransferView
{
public:
    virtual ~TransferView() = default;

    virtual void setTransferStatus(int panel, const QString& text) = 0; // StatusBar2
    virtual void setEditorStatus(int panel, const QString& text) = 0;   // StatusBar1
    // The program-number bar shows its transfer face (Label2 and the lamps).
    virtual void showTransferBar() = 0;
    virtual void setProgramLabel(const QString& text) = 0; // Label2
    // DSR lamp LabeledEdit1: blue while DSR is on, red while off.
    virtual void setDsrLamp(bool on) = 0;
    // CTS lamp LabeledEdit2: " ●" while CTS is on, " ○" while off.
    virtual void setCtsLamp(bool on) = 0;
    virtual void setProgress(int maximum, int position) = 0;
    // Highlights editor line `line` (1-based) as the one being transferred.
    virtual void highlightLine(int line) = 0;
    virtual void addProgramIndexEntry(int line, const QString& programLine) = 0;
    virtual void setStepButtonEnabled(bool enabled) = 0;
    virtual void setScreenSaverActive(bool active) = 0;
    // The text went out unchanged: clear the modified mark, document title.
    virtual void markDocumentSent() = 0;

    // A reception: its lines as they are stored. The editor shows the newest
    // block of up to 1000 lines; `total` counts every line stored so far,
    // the given ones (the newest) included.
    virtual void appendReceivedLines(const QList<QByteArray>& lines, qint64 total) = 0;
    // The window title of `kind` with `name` (a reception names its file).
    virtual void setDocumentTitle(int kind, const QString& name) = 0;

    // Questions; the transfer waits for the answer. A box that is closed
    // without an answer gives Cancel.
    virtual int ask(const BoxRequest& box) = 0;
    // TAutoForm: the confirmed selection number, nothing when cancelled.
    virtual std::optional<QString> askSelectionNumber() = 0;
    // TDncForm: the main program of a DNC run.
    virtual DncStartAnswer askDncStart() = 0;
};
