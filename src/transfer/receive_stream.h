#pragma once

#include "app/options.h"
#include "profiles/profile.h"
#include "transfer/received_file.h"
#include "transfer/reception_assembler.h"
#include "transfer/stream_transfer.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <optional>

class TransferLink;
class TransferView;
struct TransferState;

// Where a reception would like to write while the data come: beside the
// target file (target + ".part"), or the scratch file "osp_data.tmp" of an
// OSP folder. A file already there is left alone and the reception takes a
// free name of the same form ("O1.NC.2.part").
QString ReceptionPartPath(const QString& target, bool osp);
// Why a reception cannot go to `target` (no name, a folder where a file is
// wanted, a file where an OSP folder is wanted), or empty.
QString ReceptionTargetRefusal(const QString& target, bool osp);

// What a reception works with: where the data go and the settings in force
// when it starts.
struct ReceiveJob
{
    // The file to receive into; for an OSP profile the folder, whose file
    // name comes from the control.
    QString target;
    QStringList logOpening; // the log lines the reception starts with
    ActiveProfile profile;
    int SetNo = 1;
    Options options;
    // The target is a staging file whose caller files what came itself
    // (the server): an incomplete reception stays there, as it is.
    bool staged = false;

    bool osp() const;
    QString partPath() const { return ReceptionPartPath(target, osp()); }
};

// An OSP control's file name, as it may be used in the chosen folder: a
// plain base name ("O1234.MIN"), ".MIN" added when it has no extension. Empty
// when the name could reach outside the folder or is not a file name at all
// ("/", "\", "..", a leading ".", control characters, empty, over 255 bytes).
QString SafeOspFileName(const QString& name);
// A name in `folder` that no file has yet, made from `name` ("A.MIN",
// "A_1.MIN", "A_2.MIN", ...).
QString UniquePathIn(const QString& folder, const QString& name);

// Receives a program the control punches out into a file; runs on the
// transfer thread. Every completed line is written through to the file as it
// comes; the target is replaced only when the reception is saved.
class ReceiveStream
{
public:
    ReceiveStream(TransferLink& link, TransferState& state, TransferView& view,
                  const ReceiveJob& job);

    // Runs the reception until it is saved or stopped; reports through the
    // view and leaves the result in the state.
    void run();

private:
    enum class Ending
    {
        Saved,       // the data ended and are saved: "受信完了"
        Incomplete,  // the tape broke off (a character no program holds, the
                     // device gone): what came is saved, not as complete
        Stopped,     // the operator or the line stopped it: nothing is kept
        WriteFailed, // the disk refused the data: what was written stays where it is
        Yielded      // no data came and the line was wanted for something else
    };

    void receive();
    bool setUp();
    void showSettings();
    // Reads and assembles until the data end or the reception must stop.
    Ending loop();
    bool flowControl(int waiting);
    bool takeOutput();
    Ending endByOperator();
    void savePath(Ending how);
    // An incomplete reception in which nothing of a program came.
    void emptyPath();
    // Where the data go when they must not replace `target`: an incomplete
    // reception, or a target changed since the reception began. No path:
    // they go to the target.
    struct Aside
    {
        QString path;
        bool targetExists = false;
    };
    Aside asideTarget(const QString& target, bool incomplete);
    void tellAside(const QString& target, const Aside& aside, bool incomplete);
    void addWarning(const QString& text);
    void stopPath();
    void errorPath();
    void closeDown(const QString& panelText);
    void writeLog();
    bool sendStopSignal(int errorNumber);
    QString finalPath();
    QString closingLine() const;
    void showError(const QString& text);

    TransferLink& m_link;
    TransferState& m_state;
    TransferView& m_view;
    const ReceiveJob& m_job;
    const ReceiveSettings& m_settings;
    const Options& m_options;
    ReceptionAssembler m_assembler;
    ReceptionOutput m_output;
    ReceivedFile m_file;
    QString m_writeError;
    // The file the data are to replace, as it was when the reception began
    // (for an OSP control, when it named the file).
    std::optional<FileStamp> m_targetAtStart;
    bool m_flowStopped = false;
    QElapsedTimer m_sinceBytes; // since the last byte came off the line
};

// A reception as the transfer runner runs it.
using ReceiveTransfer = StreamTransfer<ReceiveJob, ReceiveStream>;
