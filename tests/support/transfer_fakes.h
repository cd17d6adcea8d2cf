#pragma once

#include "common/transfer_view.h"
#include "transfer/transfer_link.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <functional>

// A line in memory: records what is sent (before any tape-code conversion),
// hands out scripted input, and can be told to stop at a given character.
class MemoryLink : public TransferLink
{
public:
    // The callback runs as the line is destroyed, so it sees `sent` in full; Window::keep uses it
    // to save each transfer's output.
    ~MemoryLink() override
    {
        if (onDestroyed)
            onDestroyed(*this);
    }
    // Every call records its direction, failed ones too; with openSucceeds false the port stays
    // closed, and sends and writes are then refused.
    bool OpenPort(int direction) override
    {
        opened.append(direction);
        open = openSucceeds;
        return open;
    }
    bool isOpen() const override { return open; }
    void ClosePort() override
    {
        open = false;
        ++closes;
    }
    void useSendCode(int code) override { sendCode = code; }
    // True means the send stopped and the character is not recorded; onSend gets the index the
    // character would take, so stopping at 2 leaves two characters in `sent`.
    bool SendChar(char c) override
    {
        if (!open)
            return true;
        if (onSend && onSend(sent.size(), c))
            return true;
        sent += c;
        return false;
    }
    void setHoldObserver(std::function<void(bool)> observer) override
    {
        holdObserver = std::move(observer);
    }
    int BytesWaiting() override { return int(input.size()); }
    // The timeout is ignored; onIdle runs only on an empty buffer, so a test can refill `input`
    // there before the result is taken.
    bool waitForInput(int) override
    {
        if (input.isEmpty() && onIdle)
            onIdle();
        return !input.isEmpty();
    }
    bool failed() const override { return deviceFailed; }
    char ReadChar() override
    {
        // An empty buffer gives 0 at once instead of waiting.
        if (input.isEmpty())
            return 0;
        const char c = input.front();
        input.remove(0, 1);
        return c;
    }
    std::optional<ModemStatus> refreshLamps() override
    {
        // Counts each refresh; `modem` is returned as set, empty unless a test fills it.
        ++lampRefreshes;
        return modem;
    }
    QByteArray readAvailable(int max) override
    {
        // As in waitForInput, onIdle may refill an empty buffer before the read.
        if (input.isEmpty() && onIdle)
            onIdle();
        // At most min(max, chunk) bytes per read: with chunk 8 a tape comes 8 bytes at a time, and
        // onRead runs after each portion is removed, so `input.size()` there counts what is still
        // to come.
        const QByteArray taken = input.left(std::min<qsizetype>(max, chunk));
        input.remove(0, taken.size());
        if (onRead)
            onRead(taken);
        return taken;
    }
    bool writeRaw(char byte) override
    {
        // Bytes are kept only while the port is open and the device has not failed; true reports a
        // refused write.
        if (!open || deviceFailed)
            return true;
        written += byte;
        return false;
    }

    bool openSucceeds = true;
    bool deviceFailed = false;
    bool open = false;
    QList<int> opened;
    int closes = 0;
    int sendCode = -1;
    QByteArray sent;
    QByteArray input;
    int lampRefreshes = 0;
    std::optional<ModemStatus> modem; // nothing: the lines cannot be read
    QByteArray written;               // what a reception wrote (DC3, DC1, DC4)
    qsizetype chunk = 4096;           // most bytes one read takes
    std::function<void(const QByteArray&)> onRead;
    // Return true to stop the send at this character (index into `sent`).
    std::function<bool(qsizetype, char)> onSend;
    // Called while the transfer waits for input and none is there.
    std::function<void()> onIdle;
    // What the transfer wants told of the control's DC3 holding the line.
    std::function<void(bool)> holdObserver;
    // Called when the transfer that used the line has gone.
    std::function<void(const MemoryLink&)> onDestroyed;
};

// Records what a transfer shows; answers boxes from a list and the selection
// dialog with `selectionAnswer`.
class RecordingTransferView : public TransferView
{
public:
    void setTransferStatus(int panel, const QString& text) override
    {
        transferPanels[panel] = text;
        // Every change in call order as "panel:text", including those that transferPanels
        // overwrites.
        statusHistory.append(QString::number(panel) + ":" + text);
    }
    void setEditorStatus(int panel, const QString& text) override { editorPanels[panel] = text; }
    void showTransferBar() override { ++transferBarShown; }
    void setProgramLabel(const QString& text) override { programLabel = text; }
    void setDsrLamp(bool on) override { lamps.append(on ? "DSR blue" : "DSR red"); }
    void setCtsLamp(bool on) override { lamps.append(on ? "CTS ●" : "CTS ○"); }
    void setProgress(int maximum, int position) override { progress = {maximum, position}; }
    void highlightLine(int line) override { highlighted.append(line); }
    void addProgramIndexEntry(int line, const QString& text) override
    {
        indexEntries.append(QString::number(line) + ":" + text);
    }
    void setStepButtonEnabled(bool enabled) override { stepButton = enabled; }
    void setScreenSaverActive(bool active) override { screenSaver.append(active); }
    void markDocumentSent() override { ++documentMarkedSent; }
    void appendReceivedLines(const QList<QByteArray>& lines, qint64 total) override
    {
        receivedLines.append(lines);
        receivedTotal = total;
    }
    void setDocumentTitle(int kind, const QString& name) override
    {
        titles.append(QString::number(kind) + ":" + name);
    }
    int ask(const BoxRequest& box) override
    {
        // Box, text and calling thread are recorded before answering.
        boxes.append(box);
        asked.append(box.text);
        askedOnThread.append(QThread::currentThread());
        // Queued answers are used first, in order.
        if (!answers.isEmpty())
            return answers.takeFirst();
        // Otherwise the first offered button among Yes, Ok, No, Cancel: Yes|No gives Yes, Cancel
        // alone gives Cancel, no buttons gives Ok.
        for (int button : {BoxButton::Yes, BoxButton::Ok, BoxButton::No, BoxButton::Cancel})
            if (box.buttons & button)
                return button;
        return BoxButton::Ok;
    }
    std::optional<QString> askSelectionNumber() override
    {
        ++selectionAsked;
        // The same preset answer each time; empty unless a test sets one.
        return selectionAnswer;
    }
    DncStartAnswer askDncStart() override
    {
        ++dncAsked;
        return dncAnswer;
    }

    QStringList boxTexts() const { return asked; }

    // The last text set for each of panels 0 to 6.
    QString transferPanels[7];
    QString editorPanels[7];
    QStringList statusHistory;
    QString programLabel;
    QStringList lamps;
    int transferBarShown = 0;
    QPair<int, int> progress;
    QList<int> highlighted;
    QStringList indexEntries;
    bool stepButton = false;
    QList<bool> screenSaver;
    int documentMarkedSent = 0;
    QList<QByteArray> receivedLines;
    qint64 receivedTotal = 0;
    QStringList titles;
    QList<BoxRequest> boxes;
    QStringList asked;
    QList<QThread*> askedOnThread;
    QList<int> answers;
    std::optional<QString> selectionAnswer;
    int selectionAsked = 0;
    DncStartAnswer dncAnswer;
    int dncAsked = 0;
};
