/*
 * Streams a job's text to the control one line at a time, wrapping each pass in the framing steps
 * inherited from TransferFraming. A pass runs: prepare, wait for the start signal, feed, the OSP
 * file-name header or start characters, the filtered lines, end characters, optional feed and DC4,
 * then close the port. run() repeats runPass() while the job asks for a repeat send, with a 3 s
 * stoppable pause and a pass counter between passes. Every stop inside a pass goes through
 * stopped() to AbortTransfer, and an exception anywhere ends in AbortOnError.
 */
#include "transfer/send_stream.h"

#include "common/transfer_state.h"
#include "common/transfer_view.h"
#include "common/tray_tip.h"
#include "platform/app_paths.h"
#include "platform/clock.h"
#include "platform/cp932.h"
#include "profiles/profile_numbers.h"
#include "transfer/send_filter.h"
#include "transfer/send_progress.h"
#include "transfer/transfer_link.h"
#include "transfer/transfer_log.h"

#include <QFileInfo>

#include <optional>

namespace {

// Sent at the end of a punch pass when op12 is on, after a 4 s pause.
constexpr char DC4 = 0x14;

// A program-start line: first character "O", ":" or "L".
bool isProgramStart(const QByteArray& line)
{
    // Only the first byte is tested, so an empty line is never a program start.
    return !line.isEmpty() && (line[0] == 'O' || line[0] == ':' || line[0] == 'L');
}

// A substring test anywhere in the line; a match only adds a 5 ms pause after the line has been
// counted.
bool containsProgramEnd(const QByteArray& line)
{
    return line.contains("M99") || line.contains("M02") || line.contains("M2") ||
           line.contains("M30");
}

} // namespace

// Pass numbering continues from the job's RepeatCount; each further repeat pass adds one.
SendStream::SendStream(TransferLink& link, TransferState& state, TransferView& view,
                       const SendJob& job)
    : TransferFraming(link, state, view, job), m_repeatCount(job.RepeatCount)
{
}

// Examples: "prog.nc" has suffix ".NC", which is not kept, so 3 characters are chopped and ".MIN"
// added, giving "PROG.MIN"; "a.sub" keeps ".SUB" and gives "A.SUB"; "noext" has no suffix and
// gives "NOEXT.MIN".
QString SendStream::OspFileName(const QString& documentName)
{
    static const QStringList kept = {".MIN", ".SUB", ".SDF", ".RBT", ".SSB", ".RPD"};
    const QFileInfo info(documentName);
    QString name = info.fileName();
    // Only the last suffix counts; an empty suffix becomes an empty string, which is never in the
    // kept list.
    const QString suffix = info.suffix().isEmpty() ? QString() : "." + info.suffix().toUpper();
    if (!kept.contains(suffix)) {
        if (!info.suffix().isEmpty())
            name.chop(info.suffix().size() + 1);
        name += QStringLiteral(".MIN");
    }
    return name.toUpper();
}

void SendStream::run()
{
    m_link.setHoldObserver([this](bool held) { showHold(held); });
    // The destructor clears the observer on every way out of run(), including a return or an
    // exception, so the link never calls back into this object after run() ends.
    struct Unhook
    {
        TransferLink& link;
        ~Unhook() { link.setHoldObserver({}); }
    } unhook{m_link};
    try {
        // The loop ends after a stopped pass, or after one completed pass when repeat is off; in
        // that case runPass has already written the log and set success.
        while (runPass() == PassResult::Completed && m_job.RepeatSend) {
            m_view.highlightLine(1);
            m_view.setEditorStatus(5, QString());
            m_state.log(QStringLiteral("  ﾘﾋﾟｰﾄ送信準備完了\n"));
            // A stop between two passes ends the repeat like a stop while
            // waiting for the next pass's start.
            if (!pause(3000)) {
                m_state.log(QStringLiteral("  送信待機中に手動操作にて中止\n"));
                // The same step number WaitForStart uses for a stop while waiting for a plain
                // send's start.
                m_state.ErrorNumber = 1033;
                AbortTransfer(0);
                return;
            }
            // Example: a count of 7 shows as "送信:007", zero-padded to three digits.
            m_repeatCount += 1;
            m_view.setTransferStatus(
                6, QStringLiteral("送信:%1").arg(m_repeatCount, 3, 10, QLatin1Char('0')));
        }
    } catch (...) {
        AbortOnError(0);
    }
}

void SendStream::showHold(bool held)
{
    // Characters go out only while sending, so that is what a release shows.
    m_view.setTransferStatus(2, held ? HeldByControlText() : QStringLiteral("＜＜ 送信中 ＞＞"));
}

SendStream::PassResult SendStream::stopped()
{
    // A stop pressed while the control held the line makes the character
    // fail; it is no refusal of the line by the control.
    if (m_state.abortRequested() && m_link.isOpen() && !m_link.failed())
        m_state.LastCharAborted = false;
    // AbortTransfer sends DC4 only while LastCharAborted is false, which is why the flag is
    // cleared first.
    AbortTransfer(0);
    return PassResult::Stopped;
}

void SendStream::showRemaining()
{
    const bool metres = Options::isYes(m_options.op3);
    const TransferControl& counters = m_state.control;
    // Example: TotalBytes 1000 and SentBytes 400 show 601 remaining.
    const int left = counters.TotalBytes - counters.SentBytes + 1;
    m_view.setTransferStatus(1, QStringLiteral("残り ") + FormatRemainingAmount(left, metres) +
                                    FormatRemainingTime(counters.RemainingSeconds));
}

void SendStream::estimateIfDue()
{
    // The clock is invalid until runPass starts it, so no estimate is made before the text starts;
    // after that, estimates come at most once per 10 s.
    if (m_estimateClock.isValid() && m_estimateClock.elapsed() >= 10000) {
        EstimateRemainingTime(m_state.control);
        m_estimateClock.restart();
    }
}

// Returns false when a character stops the transfer or a stop cuts an InvTime pause short;
// ErrorNumber is set before each step so the abort log names where it stopped.
bool SendStream::sendOspHeader()
{
    const QString name = OspFileName(m_job.documentName);
    m_state.log(QStringLiteral("  NC機にﾌｧｲﾙ名送信 ﾌｧｲﾙ名=") + name + QStringLiteral("\n"));
    m_state.ErrorNumber = 1006;
    if (send('$'))
        return false;
    m_view.setProgramLabel(QStringLiteral("NC機にﾌｧｲﾙ名送信 ﾌｧｲﾙ名 => ") + name);
    m_state.ErrorNumber = 1007;
    for (char c : Cp932::encode(name)) {
        if (send(c) || !pause(m_send.InvTime))
            return false;
    }
    // SendLineEnd's own result is seen only through LastCharAborted, which is checked under step
    // 1008.
    SendLineEnd();
    m_state.ErrorNumber = 1008;
    if (m_state.LastCharAborted)
        return false;
    // The result of this short pause is ignored; a stop here is caught at the next character.
    pause(5);
    return true;
}

SendStream::PassResult SendStream::runPass()
{
    BeginSendPass();
    m_skipProgram = false;
    TransferControl& counters = m_state.control;
    m_state.TransferDirection = 1;
    // Direction 1 is send; on failure the link has already told the operator and logged why.
    if (!m_link.OpenPort(1)) {
        m_state.ErrorNumber = 1020;
        m_state.log(QStringLiteral("  通信設定不可で中止\n"));
        return stopped();
    }
    if (PrepareTransfer(0) == 100) {
        return stopped();
    }
    // The loop below stops once the counted bytes reach this total, even if lines remain.
    counters.TotalBytes = m_job.textLength - 1;
    const bool metres = Options::isYes(m_options.op3);
    m_view.setTransferStatus(1, QStringLiteral("残り ") +
                                    FormatRemainingAmount(counters.TotalBytes, metres));
    counters.RateBaseBytes = 0;
    if (WaitForStart(0) == 100) {
        return stopped();
    }
    // Speed 5 marks a punch: the leader feed, the feed before each program, the closing feed and
    // the closing DC4 apply only then.
    const bool punch = m_send.Speed == 5;
    if (punch && m_send.Feed != 0) {
        m_state.ErrorNumber = 1005;
        SendFeed();
        if (m_state.LastCharAborted) {
            return stopped();
        }
        m_state.log(QStringLiteral("  ﾌｨｰﾄﾞ出力\n"));
    }
    counters.SentBytes = 0;
    m_view.setProgress(counters.TotalBytes, 0);
    m_estimateClock.start();

    const bool osp = ProfileNumbers::isOsp(m_job.SetNo);
    // OSP profiles send the file-name header in place of the start characters.
    if (osp ? !sendOspHeader() : SendStartCharacters(0) == 100) {
        return stopped();
    }
    m_view.highlightLine(1);
    m_state.StartStamp = m_state.clock.now();

    SendFilterSettings filter;
    filter.SendMsg = Cp932::encode(m_send.SendMsg);
    filter.commentsEndLine = m_options.op7 == QLatin1String("N");
    filter.dropSequenceNumbers = m_send.N_non == QLatin1String("Y");
    filter.dropFeedPoint = m_send.F_non == QLatin1String("Y");
    const bool selective = Options::isYes(m_options.op1);
    // Starts empty so the state panel is always set on the first line.
    std::optional<bool> skippingShown;

    // The counts come from the text; the loop also ends after the last line.
    for (int i = 1; i <= m_job.lineCount() && counters.SentBytes < counters.TotalBytes; ++i) {
        const QByteArray line = m_job.line(i - 1);
        m_view.highlightLine(i);
        if (isProgramStart(line)) {
            // On a punch, each program start gets its own feed before the line.
            if (punch && m_send.Feed != 0) {
                SendFeed();
                m_state.ErrorNumber = 1011;
                if (m_state.LastCharAborted) {
                    return stopped();
                }
            }
            const QString text = Cp932::decode(line);
            m_view.setProgramLabel(QStringLiteral("送信中のﾌﾟﾛｸﾞﾗﾑ番号 => ") + text);
            if (m_job.buildIndexWhileSending)
                m_view.addProgramIndexEntry(i, text);
        }
        if (selective) {
            if (isProgramStart(line))
                m_skipProgram = m_job.excludedProgramStarts.contains(i - 1);
        } else {
            // With selective send off, no program is ever skipped.
            m_skipProgram = false;
        }

        bool lineSkipped = false;
        // The state panel changes only between programs; shown once per change.
        if (m_skipProgram != skippingShown) {
            skippingShown = m_skipProgram;
            m_view.setTransferStatus(2, m_skipProgram ? QStringLiteral("＜＜ ｽﾙｰ ＞＞")
                                                      : QStringLiteral("＜＜ 送信中 ＞＞"));
        }
        if (!m_skipProgram) {
            // The filter can drop a whole line (skipLine); such a line sends no line end and does
            // not wait for a step, but its bytes are still counted.
            const FilteredLine out = FilterSendLine(line, filter);
            lineSkipped = out.skipLine;
            if (!lineSkipped) {
                for (char c : out.bytes) {
                    m_state.ErrorNumber = 1014;
                    // "中止" ends the wait between characters at once, and
                    // nothing more is sent after it.
                    if (send(c) || m_state.abortRequested() || !pause(m_send.InvTime)) {
                        return stopped();
                    }
                    estimateIfDue();
                }
                SendLineEnd();
                m_state.ErrorNumber = 1016;
                if (m_state.LastCharAborted) {
                    return stopped();
                }
            }
        }
        const bool stepWait = m_job.StepSendEnabled && !m_job.hiddenInTray;
        if (!lineSkipped && stepWait && !waitForStep(1032)) {
            return stopped();
        }
        // A two-byte line end is counted for every line whatever CRLF_Type is or whether anything
        // was sent, so the count follows the text, not the wire; for example, a 5-byte line adds
        // 7.
        counters.SentBytes += line.size() + 2;
        if (containsProgramEnd(line))
            pause(5);
        estimateIfDue();
        showRemaining();
        m_view.setProgress(counters.TotalBytes, counters.SentBytes);
    }

    // Shows zero remaining whether the loop ended by line count or by byte count.
    m_view.setTransferStatus(1, QStringLiteral("残り ") + FormatRemainingAmount(0, metres));
    if (SendEndCharacters(0) == 100) {
        return stopped();
    }
    if (punch && m_send.Feed != 0) {
        SendFeed();
        m_state.ErrorNumber = 1018;
        if (m_state.LastCharAborted) {
            return stopped();
        }
    }
    if (punch && Options::isYes(m_options.op12)) {
        m_state.ErrorNumber = 1019;
        if (!pause(4000) || send(DC4)) {
            return stopped();
        }
    }
    m_view.markDocumentSent();
    pause(m_job.closingPauseMs); // the last characters leave the line; a stop only shortens it
    m_link.ClosePort();
    m_view.setTransferStatus(2, QStringLiteral("送信完了"));
    m_view.setTransferStatus(1, QString());
    m_view.setProgress(counters.TotalBytes, 0);
    m_state.log(QStringLiteral("  送信完了\n"));
    // In a repeat send neither the log nor the success flag is set here; the repeat loop in run()
    // ends only through a stop, whose AbortTransfer writes the log.
    if (m_job.RepeatSend)
        return PassResult::Completed;

    writeLog(1);
    endTransfer(true);
    return PassResult::Completed;
}
