#pragma once

#include "app/options.h"
#include "profiles/profile.h"
#include "transfer/received_file.h"
#include "transfer/reception_assembler.h"
#include "transfer/stream_transfer.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class TransferLink;
class TransferView;
struct TransferState;

// One tape a listening line heard, as it ended.
struct HeardTape
{
    QString path; // its lines (CR LF) in the staging folder
    bool complete = false;
    QString why;         // what cut an incomplete tape, for the log
    QString ospFileName; // the name an OSP control sent
    qint64 lines = 0;
    int parityErrors = 0;
    QDateTime ended; // when the byte that ended it came
};

// What a listening line works with.
struct ListenJob
{
    QStringList logOpening;
    ActiveProfile profile;
    int SetNo = 1;
    Options options;
    QString staging;              // where tapes are written while they come
    int receiveTimeoutMs = 60000; // a tape that brings no byte for this long is cut
    // Called on the transfer's thread, in order: a tape ended (the caller
    // files it); a start signal (DC1) came while no tape ran.
    std::function<void(const HeardTape&)> tapeEnded;
    std::function<void()> startSignal;
};

// The reception of a line that always listens (the server's): the port is
// read from the moment the listen starts until it is stopped or gives the
// line up, and every tape that comes is written to a file of its own and
// handed over as it ends, complete or not, while the next one is heard.
//
// A tape ends complete with its final "%" (or a DC4 between blocks). Since
// a control that was stopped mid-tape and punches the program again sends
// that "%" too (as the start of the new tape), a tape ended by "%" whose
// program does not end with M02, M30 or M99 is held for a moment: program
// text right behind the "%" shows it was the start of a punch again, and
// the held tape is a cut one. Everything else that ends
// a tape early (CAN, a stall of receiveTimeoutMs, a stop, a lost line, a
// character no program holds, a line too long) keeps what came as
// incomplete, the rest of a broken tape included. Noise before a tape is
// skipped and counted, never a reason to lose the tape behind it.
class ListenStream
{
public:
    // How long a tape ended by "%" waits for program text behind the "%".
    static constexpr int kConfirmEndMs = 300;
    // How long a line is silent before it is given up for a job.
    static constexpr int kYieldQuietMs = 300;
    // How long the rest of a broken tape is waited for.
    static constexpr int kDrainQuietMs = 1000;
    // The longest line of a tape (a line without end is kept, then cut).
    static constexpr qsizetype kMaxLine = 4 * 1024 * 1024;

    ListenStream(TransferLink& link, TransferState& state, TransferView& view,
                 const ListenJob& job);
    ~ListenStream();

    void run();

private:
    struct Tape
    {
        std::unique_ptr<ReceivedFile> file; // made with its first program line
        QList<QByteArray> lines;            // before the file: what goes first
        QStringList log;                    // before the file: its log lines
        QString ospFileName;
        QElapsedTimer sinceByte; // since its last byte
        bool draining = false;   // broken: the rest is kept as it comes
        bool seeded = false;     // begun after an end "%"
        QString why;             // why it broke
    };
    struct Held
    {
        HeardTape tape;
        QElapsedTimer since;
    };

    void listen();
    // Takes bytes off the line into the tapes.
    void take(QByteArrayView bytes);
    void absorb(ReceptionOutput& out);
    bool openTape();
    void dataEnded();
    void drain(QByteArrayView bytes);
    void keepDrained();
    // The tapes cannot be kept (no working file, a failed write): the
    // listen ends with `why`.
    void fail(const QString& why);
    // Closes the tape in progress: what is handed over of it.
    HeardTape closeTape(bool complete, const QString& why);
    // Ends the tape in progress and hands it over.
    void finishTape(bool complete, const QString& why);
    void confirmHeld();
    // A new assembler: fresh, or begun after an end "%".
    void restart(std::optional<ConversionMode> afterPercent = std::nullopt);
    void stopped();
    bool flowControl(int waiting);
    int nextWaitMs() const;
    void checkTimers();
    void tell(const QString& line);

    TransferLink& m_link;
    TransferState& m_state;
    TransferView& m_view;
    const ListenJob& m_job;
    ReceptionFormat m_format;
    std::unique_ptr<ReceptionAssembler> m_assembler;
    Tape m_tape;
    std::optional<Held> m_held;
    qint64 m_noise = 0;     // bytes skipped before the tape in progress
    QByteArray m_drainLine; // the rest of a broken tape: its last line so far
    QElapsedTimer m_sinceAnyByte;
    bool m_flowStopped = false;
    QString m_failure;
    bool m_endsWithEndWord = false; // the tape's last program line holds M02, M30 or M99
};

using ListenTransfer = StreamTransfer<ListenJob, ListenStream>;
