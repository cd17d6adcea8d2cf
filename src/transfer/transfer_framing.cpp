/*
 * Implements the framing steps shared by plain sends (kind 0) and DNC runs (kind 1): preparing
 * state and panels, waiting for the control's start, start and end characters, line ends, tape
 * feed, step waits and the two abort paths. All character output goes through send(), which
 * latches the first stop in LastCharAborted so later characters of a group go nowhere. Callers set
 * ErrorNumber before a group and check the latch after it, so the log names the step that failed.
 * The int-returning steps give 0 to go on and 100 to stop.
 */
#include "transfer/transfer_framing.h"

#include "common/transfer_state.h"
#include "common/transfer_view.h"
#include "transfer/send_progress.h"
#include "transfer/transfer_link.h"
#include "transfer/transfer_log.h"

#include <QElapsedTimer>

#include <functional>

namespace {

constexpr char DC1 = 0x11;
constexpr char DC3 = 0x13;
constexpr char DC4 = 0x14;
constexpr char CAN = 0x18;
constexpr char ENQ = 0x05;
constexpr char LF = 0x0A;
constexpr char CR = 0x0D;

} // namespace

TransferFraming::TransferFraming(TransferLink& link, TransferState& state, TransferView& view,
                                 const SendJob& job)
    : m_link(link), m_state(state), m_view(view), m_job(job), m_send(job.profile.send),
      m_options(job.options)
{
}

// Once the flag is set, SendChar is not called again until PrepareTransfer or stopped() clears it.
bool TransferFraming::send(char c)
{
    if (!m_state.LastCharAborted)
        m_state.LastCharAborted = m_link.SendChar(c);
    return m_state.LastCharAborted;
}

bool TransferFraming::pause(int milliseconds)
{
    return m_state.pause(milliseconds);
}

// Any CRLF_Type outside 0 to 3 sends no line end at all.
void TransferFraming::SendLineEnd()
{
    switch (m_send.CRLF_Type) {
    case 0:
        send(LF);
        break;
    case 1:
        send(CR);
        send(LF);
        break;
    case 2:
        send(CR);
        send(LF);
        send(LF);
        break;
    case 3:
        send(CR);
        break;
    default:
        break;
    }
}

// Example: Feed 3 sends 60 blanks; a stop on any blank leaves the rest unsent through send's
// latch.
void TransferFraming::SendFeed()
{
    // 20 blanks per 50 mm of tape (a character is a tenth of an inch).
    for (int i = 0; i < m_send.Feed * 20; ++i)
        send(' ');
}

// Returns 100 only when a DNC run's start dialog refuses; a plain send always returns 0.
int TransferFraming::PrepareTransfer(int kind)
{
    m_state.SendPrepared = true;
    m_state.TransferFileName = m_job.documentName;
    m_state.control.TransferActive = true;
    m_state.ErrorNumber = 0;
    // A stop left over from the last transfer must not stop this one before
    // its first character (start characters "無し" test it unsent).
    m_state.LastCharAborted = false;
    m_state.control.RemainingSeconds = 0;
    m_view.setTransferStatus(2, QStringLiteral("送信待機中"));
    if (kind == 0) {
        m_view.setTransferStatus(0, QString());
    } else {
        if (!runStartDialog())
            return 100;
        m_view.setTransferStatus(0, QStringLiteral("経過時間 00:00:00"));
    }

    m_link.useSendCode(m_send.Code);
    static const char* const codeLogs[] = {"  送信ｺｰﾄﾞはISOｺｰﾄﾞ\n", "  送信ｺｰﾄﾞはEIAｺｰﾄﾞ\n",
                                           "  送信ｺｰﾄﾞはASCIIｺｰﾄﾞ\n", "  送信ｺｰﾄﾞは任意ｺｰﾄﾞ\n"};
    // A code outside 0 to 3 is still applied to the link, but no code line is logged for it.
    if (m_send.Code >= 0 && m_send.Code <= 3)
        m_state.log(QString::fromUtf8(codeLogs[m_send.Code]));
    m_view.setTransferStatus(3, SendCodeText(m_send.Code) + SpeedText(m_send.Speed) +
                                    StopBitsText(m_send.STbit));
    m_view.setTransferStatus(4, m_send.Port);
    // Signal 0 shows "Y"; any other value shows "N".
    m_view.setTransferStatus(5, m_send.Signal == 0 ? QStringLiteral("Y") : QStringLiteral("N"));
    return 0;
}

// When Signal is not 0, the operator confirms the start in a dialog. Otherwise it waits for DC1,
// '%' or ENQ from the control, unless the job has already seen the start signal.
int TransferFraming::WaitForStart(int kind)
{
    const int b = base(kind);
    const QString started =
        kind == 0 ? QStringLiteral("  送信開始\n") : QStringLiteral("  DNC送信開始\n");
    if (m_send.Signal != 0) {
        m_link.refreshLamps();
        m_state.log(started);
        BoxRequest box;
        box.kind = BoxRequest::Kind::MessageDialog;
        box.icon = BoxIcon::Warning;
        box.caption = captionForIcon(BoxIcon::Warning);
        box.text =
            QStringLiteral("NC装置側の準備を行ってください｡\n準備が出来ましたら「はい(Y)」を\n"
                           "押すと送信が開始します｡");
        box.buttons = BoxButton::Yes | BoxButton::No;
        m_state.ErrorNumber = b + 1004;
        if (m_view.ask(box) != BoxButton::Yes)
            return 100;
        m_view.setTransferStatus(2, QStringLiteral("＜＜ 送信中 ＞＞"));
        return 0;
    }

    m_view.setTransferStatus(2, QStringLiteral("送信待機中"));
    m_state.log(QStringLiteral("  NC機からの開始信号待ち\n"));
    if (m_job.startSignalReceived) {
        m_view.setTransferStatus(2, QStringLiteral("＜＜ 送信中 ＞＞"));
        m_state.log(QStringLiteral("  NC機より送信開始信号を受信済み\n"));
        m_state.log(started);
        return 0;
    }
    // The pause character from the options also ends the wait when op9 is "N".
    const char pause = char(m_options.dc3());
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // Waits in 100 ms slices, so a stop, the timeout and a device failure are each noticed
        // within about 100 ms.
        while (m_link.BytesWaiting() == 0) {
            if (m_state.abortRequested()) {
                m_state.log(QStringLiteral("  送信待機中に手動操作にて中止\n"));
                m_state.ErrorNumber = b + 1033;
                return 100;
            }
            // A timeout of 0 or less waits without limit; for example, 30000 ms stops the wait and
            // logs 30 seconds.
            if (m_job.startWaitTimeoutMs > 0 && waited.hasExpired(m_job.startWaitTimeoutMs)) {
                m_state.log(QStringLiteral("  NC機からの開始信号が%1秒間来ない為中止\n")
                                .arg(m_job.startWaitTimeoutMs / 1000));
                m_state.ErrorNumber = b + 1033;
                return 100;
            }
            // A device that fails while the control is silent ends the wait
            // (the link has reported and logged why) instead of waiting forever.
            if (m_link.failed()) {
                m_state.ErrorNumber = b + 1020;
                return 100;
            }
            m_link.waitForInput(100);
        }
        const char c = m_link.ReadChar();
        if (c == DC1 || c == '%' || c == ENQ) {
            m_view.setTransferStatus(2, QStringLiteral("＜＜ 送信中 ＞＞"));
            m_state.log(QStringLiteral("  NC機より送信開始信号を受信\n"));
            m_state.log(started);
            return 0;
        }
        // Other characters are ignored unless op9 is "N", in which case DC3, the pause character,
        // DC4 or CAN end the wait with a stop.
        if (m_options.op9 == QLatin1String("N")) {
            m_state.ErrorNumber = b + 1003;
            if (c == DC3 || c == pause || c == DC4 || c == CAN)
                return 100;
        }
        m_link.refreshLamps();
    }
}

// A leading LF goes out unless the code is EIA (1) or op17 is not "N"; StartChar then picks the
// leader, for example 6 sends 200 blanks followed by '%'.
int TransferFraming::SendStartCharacters(int kind)
{
    const int b = base(kind);
    if (m_send.Code != 1 && m_options.op17 == QLatin1String("N")) {
        m_state.ErrorNumber = b + 1009;
        if (send(LF))
            return 100;
    }
    const auto blanks = [this](int count) {
        for (int i = 0; i < count; ++i)
            send(' ');
    };
    switch (m_send.StartChar) {
    case 1:
        send('%');
        break;
    case 2:
        send('%');
        send('%');
        break;
    case 3:
        send('%');
        send(' ');
        send('*');
        break;
    case 4:
        blanks(200);
        break;
    case 5:
        pause(1000);
        break;
    case 6:
        blanks(200);
        send('%');
        break;
    case 7:
        pause(1000);
        send('%');
        break;
    default:
        break;
    }
    // One check covers the whole group because send() latches the first stop.
    m_state.ErrorNumber = b + 1010;
    if (m_state.LastCharAborted)
        return 100;
    // Only the blank leader (4) and the timed pause (5) are followed by a line end.
    if (m_send.StartChar == 4 || m_send.StartChar == 5) {
        SendLineEnd();
        m_state.ErrorNumber = b + 1012;
        if (m_state.LastCharAborted)
            return 100;
    }
    return 0;
}

// group() sets the step number, sends, and returns the latch; || skips later groups after a stop.
// Example: with EndChar 0 a stop in the line end leaves ErrorNumber at 1013, and '%' is never
// sent.
int TransferFraming::SendEndCharacters(int kind)
{
    const int b = base(kind);
    // Each group is followed by its check of the last character's result.
    const auto group = [this, b](int errorNumber, const std::function<void()>& sendGroup) {
        m_state.ErrorNumber = b + errorNumber;
        sendGroup();
        return m_state.LastCharAborted;
    };
    const auto lineEnd = [this] { SendLineEnd(); };
    const auto percent = [this] { send('%'); };
    const auto twoPercent = [this] {
        send('%');
        send('%');
    };
    bool stop = false;
    switch (m_send.EndChar) {
    case 0:
        stop = group(1013, lineEnd) || group(1015, percent);
        break;
    case 1:
        // A punch ends with a line end and '%'; any other speed ends with DC4 alone.
        if (m_send.Speed == 5)
            stop = group(1017, lineEnd) || group(1021, percent);
        else
            stop = group(1022, [this] { send(DC4); });
        break;
    case 2:
        stop = group(1023, lineEnd) || group(1024, twoPercent);
        break;
    case 3:
        stop = group(1015, percent);
        break;
    case 4:
        stop = group(1024, twoPercent);
        break;
    default:
        break;
    }
    return stop ? 100 : 0;
}

void TransferFraming::writeLog(int kind)
{
    if (m_state.control.WritesLogFiles)
        WriteTransferLogOrTell(m_state.LogText, kind, m_view);
}

void TransferFraming::endTransfer(bool succeeded)
{
    m_state.TransferSucceeded = succeeded;
}

void TransferFraming::AbortTransfer(int kind)
{
    // With the line check on, the control is told to stop. The step number
    // changes only when the DC4 can really go out, so a port that never
    // opened or a device that failed keeps its own number in the log.
    if (m_link.isOpen() && !m_link.failed())
        m_link.discardPending();
    // op13 "Y" leaves the control untold, and no DC4 goes out when the last character already
    // stopped the transfer.
    if (m_options.op13 != QLatin1String("Y") && !m_state.LastCharAborted && m_link.isOpen() &&
        !m_link.failed()) {
        m_state.ErrorNumber = base(kind) + 1025;
        m_state.LastCharAborted = m_link.SendChar(DC4);
    }
    m_state.log(QStringLiteral("  送信中止　ｴﾗｰ番号 %1\n").arg(m_state.ErrorNumber));
    // Log kind 1 for a plain send, 3 for a DNC run.
    writeLog(kind == 0 ? 1 : 3);
    if (kind == 0) {
        m_view.setProgress(m_state.control.TotalBytes, 0);
        m_view.markDocumentSent();
    }
    m_link.ClosePort();
    m_view.setTransferStatus(2, QStringLiteral("送信中止"));
    m_view.setTransferStatus(1, QString());
    endTransfer(false);
}

// Unlike AbortTransfer, nothing is sent to the control, and ErrorNumber stays as the failed step
// set it.
void TransferFraming::AbortOnError(int kind)
{
    if (kind == 0)
        m_view.markDocumentSent(); // a DNC run never clears the modified mark
    m_view.setEditorStatus(1, QString());
    m_state.log(kind == 0 ? QStringLiteral("  送信中にｴﾗｰが発生した為中止\n")
                          : QStringLiteral("  DNC送信中にｴﾗｰが発生した為中止\n"));
    writeLog(kind == 0 ? 1 : 3);
    m_link.ClosePort();
    m_view.setTransferStatus(2, QStringLiteral("送信中止"));
    m_view.setTransferStatus(1, QString());
    endTransfer(false);
}

void TransferFraming::BeginSendPass()
{
    m_view.setScreenSaverActive(false);
    m_view.showTransferBar();
    // The stop request is cleared once when the send starts, never between
    // passes: a stop pressed between two passes ends the repeat.
    m_state.control.StepRequested = false; // a press left over from an earlier pass
    m_view.setStepButtonEnabled(m_job.StepSendEnabled);
}

// exchange(false) consumes one press, so each press releases exactly one wait; between checks it
// waits in 200 ms slices for a step or a stop.
bool TransferFraming::waitForStep(int errorNumber)
{
    for (;;) {
        if (m_state.control.StepRequested.exchange(false))
            return true;
        if (errorNumber)
            m_state.ErrorNumber = errorNumber;
        if (m_state.abortRequested())
            return false;
        m_state.control.waitForStepOrAbort(200);
    }
}
