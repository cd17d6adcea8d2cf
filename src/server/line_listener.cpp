#include "server/line_listener.h"

#include "common/transfer_state.h"
#include "common/transfer_view.h"
#include "platform/clock.h"
#include "profiles/profile_numbers.h"
#include "serial/tape_code.h"
#include "transfer/transfer_link.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace {

constexpr int kChunk = 256;
constexpr int kPauseAbove = 512;  // DC3 when more than this waits
constexpr int kResumeBelow = 256; // DC1 when less than this waits
constexpr int kIdleWaitMs = 1000;
constexpr char kTapeName[] = "tape.part";

QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Tape feed, rub-out and the flow-control characters: a line that brings
// only these brings nothing of a tape.
bool isFeedOrFlow(char byte)
{
    const uint8_t c = uint8_t(byte) & 0x7F;
    return c == 0 || c == 0x7F || c == TapeCode::DC1 || c == TapeCode::DC2 || c == TapeCode::DC3;
}

// M02, M30 or M99 (M2, M030 …), outside comments: the last line of a
// program that ended as it was meant to.
bool hasEndWord(const QByteArray& line)
{
    static const QRegularExpression word(QStringLiteral("M0*(2|30|99)(?![0-9])"));
    QString text = QString::fromLatin1(line);
    static const QRegularExpression comment(QStringLiteral("\\([^)]*\\)?"));
    text.remove(comment);
    return word.match(text).hasMatch();
}

ReceptionFormat formatOf(const ListenJob& job)
{
    ReceptionFormat f = ReceptionFormat::of(job.profile.receive, ProfileNumbers::isOsp(job.SetNo));
    f.maxLine = ListenStream::kMaxLine;
    return f;
}

} // namespace

ListenStream::ListenStream(TransferLink& link, TransferState& state, TransferView& view,
                           const ListenJob& job)
    : m_link(link), m_state(state), m_view(view), m_job(job), m_format(formatOf(job))
{
}

ListenStream::~ListenStream() = default;

void ListenStream::run()
{
    m_state.TransferDirection = 2;
    m_state.TransferSucceeded = false;
    restart();
    if (!m_link.OpenPort(2)) {
        m_state.log(S("  通信設定不可で中止\n"));
        m_state.ErrorNumber = 2001;
        m_link.ClosePort();
        return;
    }
    m_state.control.TransferActive = true;
    m_state.ErrorNumber = 0;
    m_view.setTransferStatus(2, S("受信待機中"));
    m_state.log(S("  受信ﾃﾞｰﾀ待ち\n"));
    m_sinceAnyByte.start();
    try {
        listen();
    } catch (...) {
        // What was written stays in the staging folder; the next listen
        // keeps it as incomplete.
        m_state.log(S("  受信中にｴﾗｰが発生した為に中止\n"));
        m_state.TransferSucceeded = false;
    }
    m_link.ClosePort();
}

void ListenStream::listen()
{
    for (;;) {
        if (!m_failure.isEmpty()) {
            if (m_held)
                confirmHeld();
            if (m_tape.file)
                finishTape(false, m_failure);
            BoxRequest box;
            box.kind = BoxRequest::Kind::ShowMessage;
            box.text = m_failure;
            m_view.ask(box);
            return;
        }
        if (m_state.abortRequested()) {
            stopped();
            m_state.TransferSucceeded = true;
            return;
        }
        checkTimers();
        if (m_state.control.YieldRequested.load() && !m_tape.file && !m_held &&
            m_sinceAnyByte.hasExpired(kYieldQuietMs)) {
            m_state.TransferSucceeded = true; // the line is wanted for a job
            return;
        }
        const int waiting = m_link.BytesWaiting();
        if (m_link.failed() || !flowControl(waiting)) {
            // Reported and logged by the line; what came is kept.
            if (m_held)
                confirmHeld();
            if (m_tape.file) {
                ReceptionOutput out;
                if (!m_tape.draining) {
                    m_assembler->finish(true, out, ReceptionAssembler::End::Interrupted);
                    absorb(out);
                }
                finishTape(false, QStringLiteral("the line was lost"));
            }
            return;
        }
        if (waiting == 0) {
            m_link.waitForInput(nextWaitMs());
            continue;
        }
        const std::optional<ModemStatus> lines = m_link.refreshLamps();
        QByteArray bytes = m_link.readAvailable(kChunk);
        if (bytes.isEmpty()) {
            m_link.waitForInput(kIdleWaitMs / 10); // a count that reads as nothing
            continue;
        }
        // A control that says it is ready, again and again, is not starting
        // a tape: it does not keep the line from a job.
        if (!std::all_of(bytes.cbegin(), bytes.cend(),
                         [](char c) { return (uint8_t(c) & 0x7F) == TapeCode::DC1; }))
            m_sinceAnyByte.start();
        // Without carrier a profile that starts on the control's signal
        // takes nothing for the start of a tape.
        if (lines && !lines->carrierDetect && m_job.profile.receive.Signal == 0 &&
            !Options::isYes(m_job.options.op13) && !m_tape.file &&
            m_assembler->phase() == ReceptionAssembler::Phase::WaitingForStart) {
            m_noise += std::count_if(bytes.cbegin(), bytes.cend(),
                                     [](char c) { return !isFeedOrFlow(c); });
            continue;
        }
        take(bytes);
    }
}

void ListenStream::take(QByteArrayView bytes)
{
    bool startSignal = false;
    for (char c : bytes) {
        if (!isFeedOrFlow(c))
            m_tape.sinceByte.start();
        else if ((uint8_t(c) & 0x7F) == TapeCode::DC1 && !m_tape.file)
            startSignal = true;
    }
    if (startSignal && m_job.startSignal)
        m_job.startSignal();

    qsizetype i = 0;
    while (i < bytes.size()) {
        if (m_tape.draining) {
            drain(bytes.sliced(i));
            return;
        }
        // Until a tape has begun, byte by byte: what is skipped is noise.
        const bool awaiting = m_assembler->phase() == ReceptionAssembler::Phase::WaitingForStart;
        const qsizetype n = m_tape.file ? bytes.size() - i : 1;
        ReceptionOutput out;
        const qsizetype used = m_assembler->feed(bytes.sliced(i, n), out);
        if (used <= 0)
            break;
        if (awaiting && m_assembler->phase() == ReceptionAssembler::Phase::WaitingForStart &&
            !isFeedOrFlow(bytes[i]))
            ++m_noise;
        i += used;
        if (!m_tape.file && m_assembler->parityErrors() > 0 &&
            (m_tape.seeded || !m_assembler->dataStarted())) {
            // A character with bad parity before the tape's first line:
            // noise, not the start of a tape (nor its code).
            m_noise += used;
            restart(m_tape.seeded ? std::optional(m_assembler->mode()) : std::nullopt);
            continue;
        }
        absorb(out);
        if (m_assembler->phase() == ReceptionAssembler::Phase::Ended)
            dataEnded();
    }
}

void ListenStream::absorb(ReceptionOutput& out)
{
    // A tape that brings its own "%" shows that the one before had ended.
    if (out.startedOnPercent && m_held)
        confirmHeld();
    if (!out.ospFileName.isEmpty())
        m_tape.ospFileName = out.ospFileName;
    for (const QString& line : std::as_const(out.log)) {
        if (m_tape.file)
            m_state.log(line);
        else
            m_tape.log.append(line);
    }
    bool program = m_tape.file != nullptr;
    for (const QByteArray& line : std::as_const(out.lines)) {
        if (!program) {
            // Blank lines before the program are the gap between tapes.
            if (line.isEmpty())
                continue;
            program = line != "%";
        }
        if (!m_tape.file) {
            m_tape.lines.append(line);
            continue;
        }
        if (!line.isEmpty() && line != "%")
            m_endsWithEndWord = hasEndWord(line);
        QString error;
        if (!m_tape.file->appendLine(line, &error)) {
            m_state.log(S("  受信ﾌｧｲﾙに書き込めない為中断 ") + m_tape.file->path() +
                        QStringLiteral(" (") + error + QStringLiteral(")\n"));
            const QString why =
                QStringLiteral("cannot write %1: %2").arg(m_tape.file->path(), error);
            fail(why);
            finishTape(false, why);
            restart();
            return;
        }
    }
    if (!out.programLabel.isEmpty() && (m_tape.file || program))
        m_view.setProgramLabel(out.programLabel);
    // A tape is there once a line of program has come whole; a line that
    // an end cut short is decided when the end is known.
    if (!m_tape.file && m_assembler->programLinesStored() > 0 &&
        m_assembler->phase() != ReceptionAssembler::Phase::Ended && !openTape())
        restart();
}

bool ListenStream::openTape()
{
    if (m_held) {
        // Program text right behind the "%": that "%" began a new punch of
        // the tape, and the one it seemed to end was cut.
        HeardTape cut = m_held->tape;
        m_held.reset();
        cut.complete = false;
        cut.why = QStringLiteral("a new tape began before it ended (punched again)");
        m_state.log(S("  次のﾃｰﾌﾟが始まった為､前のﾃｰﾌﾟは途中で終了\n"));
        if (m_job.tapeEnded)
            m_job.tapeEnded(cut);
    }
    auto file = std::make_unique<ReceivedFile>();
    QString error;
    if (!file->begin(QDir(m_job.staging).filePath(QString::fromLatin1(kTapeName)), &error)) {
        m_state.log(S("  受信ﾌｧｲﾙを作れない為中止 ") + m_job.staging + QStringLiteral(" (") +
                    error + QStringLiteral(")\n"));
        fail(QStringLiteral("cannot write in %1: %2").arg(m_job.staging, error));
        return false;
    }
    m_tape.file = std::move(file);
    if (!m_tape.sinceByte.isValid())
        m_tape.sinceByte.start();
    m_view.setTransferStatus(2, S("＜＜ 受信中 ＞＞"));
    if (m_noise > 0)
        m_state.log(S("  ﾃｰﾌﾟの前のﾉｲｽﾞ %1ﾊﾞｲﾄを無視\n").arg(m_noise));
    m_noise = 0;
    for (const QString& line : std::as_const(m_tape.log))
        m_state.log(line);
    m_tape.log.clear();
    const QList<QByteArray> lines = std::exchange(m_tape.lines, {});
    ReceptionOutput out;
    out.lines = lines;
    absorb(out);
    return m_tape.file != nullptr;
}

void ListenStream::dataEnded()
{
    using End = ReceptionAssembler::End;
    const End end = m_assembler->end();
    const ConversionMode mode = m_assembler->mode();
    const uint8_t badByte = m_assembler->badByte();
    if (!m_tape.file && m_assembler->programLinesStored() > 0) {
        // Text cut short by an end. Behind a tape's end "%", that is noise
        // before the next tape's own "%".
        if (m_tape.seeded && end == End::Percent) {
            m_noise += m_assembler->programLinesStored();
            confirmHeld();
            restart(mode);
            return;
        }
        if (!openTape()) {
            restart();
            return;
        }
    }
    if (!m_tape.file) {
        // Nothing of a program came. A "%" here is the next tape's own
        // first line: whatever ended before it ended there.
        if (end == End::Percent) {
            if (m_held)
                confirmHeld();
            restart(mode);
            return;
        }
        if (end == End::BadCharacter || end == End::LineTooLong)
            ++m_noise;
        restart();
        return;
    }
    switch (end) {
    case End::Percent: {
        // A program that ends with its end word is complete. Otherwise it
        // is complete unless program text follows the "%" at once.
        if (m_endsWithEndWord) {
            finishTape(true, QString());
            restart(mode);
            return;
        }
        m_held = Held{closeTape(true, QString()), {}};
        m_held->since.start();
        restart(mode);
        return;
    }
    case End::StopSignal:
        if (m_assembler->badByte() == TapeCode::CAN) {
            m_state.log(S("  NC機より中止(CAN)を受信した為､途中のﾃｰﾌﾟとして保存\n"));
            finishTape(false, QStringLiteral("the control cancelled it (CAN)"));
        } else {
            finishTape(true, QString());
        }
        restart();
        return;
    case End::Cancelled:
        finishTape(false, m_assembler->badByte() == TapeCode::CAN
                              ? QStringLiteral("the control cancelled it (CAN) inside a block")
                              : QStringLiteral("the control ended it (DC4) inside a block"));
        restart();
        return;
    case End::BadCharacter:
    case End::LineTooLong:
        // The rest of a broken tape is kept with it, as it comes, from the
        // line that broke.
        m_tape.draining = true;
        m_drainLine = m_assembler->lineInProgress();
        if (end == End::BadCharacter)
            drain(QByteArrayView(reinterpret_cast<const char*>(&badByte), 1));
        m_tape.why = end == End::BadCharacter
                         ? QStringLiteral("a character no program holds (0x%1)")
                               .arg(m_assembler->badByte(), 2, 16, QLatin1Char('0'))
                         : QStringLiteral("a line longer than %1 bytes").arg(kMaxLine);
        return;
    default:
        finishTape(false, QStringLiteral("it broke off"));
        restart();
        return;
    }
}

void ListenStream::drain(QByteArrayView bytes)
{
    // Decoded as plainly as the code allows, line by line; a "%" line is
    // the broken tape's end.
    const bool eia = m_assembler->mode() == ConversionMode::Eia;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uint8_t byte = uint8_t(bytes[i]);
        const char c = eia ? char(EiaChar(byte)) : char(byte & 0x7F);
        if (c == '\n') {
            const bool end = m_drainLine.trimmed() == "%";
            if (!end && !m_drainLine.isEmpty())
                keepDrained();
            m_drainLine.clear();
            if (end) {
                finishTape(false, m_tape.why);
                restart();
                take(bytes.sliced(i + 1));
                return;
            }
            continue;
        }
        if (uint8_t(c) < 0x20 || c == 0x7F)
            continue;
        m_drainLine.append(c);
        if (m_drainLine.size() >= kMaxLine)
            keepDrained();
    }
}

void ListenStream::keepDrained()
{
    QString error;
    if (!m_tape.file->appendLine(m_drainLine, &error)) {
        m_state.log(S("  受信ﾌｧｲﾙに書き込めない為中断 ") + m_tape.file->path() +
                    QStringLiteral(" (") + error + QStringLiteral(")\n"));
        fail(QStringLiteral("cannot write %1: %2").arg(m_tape.file->path(), error));
    }
    m_drainLine.clear();
}

void ListenStream::fail(const QString& why)
{
    // A line whose tapes cannot be kept is not listened to: the machine
    // goes offline with the reason, and is tried again.
    if (m_failure.isEmpty())
        m_failure = why;
}

HeardTape ListenStream::closeTape(bool complete, const QString& why)
{
    HeardTape tape;
    tape.complete = complete;
    tape.why = why;
    tape.path = m_tape.file->path();
    tape.lines = m_tape.file->lines();
    tape.ospFileName = m_tape.ospFileName;
    tape.parityErrors = m_assembler->parityErrors();
    tape.ended = m_state.clock.now();
    m_tape.file->close();
    m_tape.file.reset();
    return tape;
}

void ListenStream::finishTape(bool complete, const QString& why)
{
    if (!m_tape.file)
        return;
    if (!m_drainLine.isEmpty())
        keepDrained();
    const HeardTape tape = closeTape(complete, why);
    m_state.log(complete ? S("  受信完了\n")
                         : S("  受信が途中で終わった為､受信したﾃﾞｰﾀのみ保存\n"));
    m_view.setTransferStatus(2, S("受信待機中"));
    if (m_job.tapeEnded)
        m_job.tapeEnded(tape);
}

void ListenStream::confirmHeld()
{
    if (!m_held)
        return;
    const HeardTape tape = m_held->tape;
    m_held.reset();
    m_state.log(S("  受信完了\n"));
    m_view.setTransferStatus(2, S("受信待機中"));
    if (m_job.tapeEnded)
        m_job.tapeEnded(tape);
}

void ListenStream::restart(std::optional<ConversionMode> afterPercent)
{
    m_assembler = std::make_unique<ReceptionAssembler>(m_format);
    m_tape = Tape{};
    m_endsWithEndWord = false;
    m_drainLine.clear();
    if (afterPercent) {
        m_tape.seeded = true;
        ReceptionOutput out;
        m_assembler->beginAfterPercent(*afterPercent, out);
        out.startedOnPercent = false; // the "%" that ended the tape before
        absorb(out);
    }
}

void ListenStream::stopped()
{
    const auto cause = m_state.control.StopRequestedBy.load();
    if (m_held)
        confirmHeld();
    if (!m_tape.file)
        return;
    ReceptionOutput out;
    if (!m_tape.draining) {
        m_assembler->finish(true, out, ReceptionAssembler::End::Interrupted);
        absorb(out);
    }
    if (cause == TransferControl::StopCause::Operator) {
        m_state.log(S("  手動操作にて受信中に中断\n"));
        // The control is told to stop punching.
        if (!Options::isYes(m_job.options.op13) && m_link.isOpen() && !m_link.failed()) {
            m_state.ErrorNumber = 2005;
            m_link.writeRaw(char(TapeCode::DC4));
        }
        finishTape(false, QStringLiteral("stopped from outside"));
    } else {
        m_state.log(S("  終了ｼｸﾞﾅﾙにて受信中に中断\n"));
        finishTape(false, QStringLiteral("the server stopped"));
    }
}

bool ListenStream::flowControl(int waiting)
{
    if (!m_flowStopped && waiting > kPauseAbove) {
        m_state.ErrorNumber = 2002;
        if (m_link.writeRaw(char(m_job.options.dc3())))
            return false;
        m_flowStopped = true;
    } else if (m_flowStopped && waiting < kResumeBelow) {
        m_state.ErrorNumber = 2003;
        if (m_link.writeRaw(char(TapeCode::DC1)))
            return false;
        m_flowStopped = false;
    }
    return true;
}

void ListenStream::checkTimers()
{
    if (m_held && m_held->since.hasExpired(kConfirmEndMs))
        confirmHeld();
    if (!m_tape.file)
        return;
    if (m_tape.draining) {
        if (m_tape.sinceByte.hasExpired(kDrainQuietMs)) {
            finishTape(false, m_tape.why);
            restart();
        }
        return;
    }
    if (m_tape.sinceByte.hasExpired(m_job.receiveTimeoutMs)) {
        ReceptionOutput out;
        m_assembler->finish(true, out, ReceptionAssembler::End::Interrupted);
        absorb(out);
        m_state.log(S("  %1秒間NC機からﾃﾞｰﾀが来ない為中断\n").arg(m_job.receiveTimeoutMs / 1000));
        finishTape(false,
                   QStringLiteral("no byte came for %1 s").arg(m_job.receiveTimeoutMs / 1000.0));
        restart();
    }
}

int ListenStream::nextWaitMs() const
{
    qint64 wait = kIdleWaitMs;
    if (m_state.control.YieldRequested.load())
        wait = std::min<qint64>(wait, 50);
    if (m_held)
        wait = std::min(wait, kConfirmEndMs - m_held->since.elapsed());
    if (m_tape.file && m_tape.sinceByte.isValid()) {
        const qint64 limit = m_tape.draining ? kDrainQuietMs : m_job.receiveTimeoutMs;
        wait = std::min(wait, limit - m_tape.sinceByte.elapsed());
    }
    return int(std::max<qint64>(wait, 1));
}
