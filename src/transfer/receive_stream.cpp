#include "transfer/receive_stream.h"

#include "common/transfer_state.h"
#include "common/transfer_view.h"
#include "platform/clock.h"
#include "profiles/profile_numbers.h"
#include "serial/tape_code.h"
#include "transfer/send_progress.h"
#include "transfer/transfer_link.h"
#include "transfer/transfer_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// At most this much is read at a time: small enough that the input queue's
// count stays meaningful for the flow control, large enough for any line rate.
constexpr int kChunk = 256;
constexpr int kPauseAbove = 512;  // DC3 when more than this waits
constexpr int kResumeBelow = 256; // DC1 when less than this waits
// A silent line is looked at this often; a stop or a yield wakes the wait at
// once, and a yield that waits for quiet looks again after a short slice.
constexpr int kIdleWaitMs = 1000;
constexpr int kWaitSliceMs = 100;
constexpr char kOspScratch[] = "osp_data.tmp";
// A reception asked to give up the line does so only after this long without
// a byte: leader or noise may be the start of a tape.
constexpr qint64 kQuietBeforeYieldMs = 2000;

QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

QString receiveCodeText(int code)
{
    switch (code) {
    case 0:
        return S("自動 ");
    case 1:
        return QStringLiteral("ASCII");
    case 2:
        return QStringLiteral("EIA ");
    case 3:
        return QStringLiteral("ISO ");
    default:
        return QString();
    }
}

QString receiveCodeLog(int code)
{
    switch (code) {
    case 0:
        return S("  受信ｺｰﾄﾞは自動判別\n");
    case 1:
        return S("  受信ｺｰﾄﾞはASCII\n");
    case 2:
        return S("  受信ｺｰﾄﾞはEIA\n");
    case 3:
        return S("  受信ｺｰﾄﾞはISO\n");
    default:
        return QString();
    }
}

} // namespace

bool ReceiveJob::osp() const
{
    return ProfileNumbers::isOsp(SetNo);
}

QString ReceptionPartPath(const QString& target, bool osp)
{
    if (osp)
        return QDir(target).filePath(QString::fromLatin1(kOspScratch));
    // Beside the file the target names, so the final rename stays on its disk.
    return ResolvedReceptionTarget(target) + QStringLiteral(".part");
}

QString SafeOspFileName(const QString& received)
{
    QString name = received;
    name.remove(QLatin1Char(' '));
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QStringLiteral("..")))
        return QString();
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 ||
            c.unicode() == 0x7F)
            return QString();
    }
    if (!name.contains(QLatin1Char('.')))
        name += QStringLiteral(".MIN");
    if (QFile::encodeName(name).size() > 255)
        return QString();
    return name;
}

QString UniquePathIn(const QString& folder, const QString& name)
{
    const QDir dir(folder);
    if (!QFileInfo::exists(dir.filePath(name)))
        return dir.filePath(name);
    const QFileInfo info(name);
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 1;; ++n) {
        const QString candidate =
            dir.filePath(base + QLatin1Char('_') + QString::number(n) + suffix);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

ReceiveStream::ReceiveStream(TransferLink& link, TransferState& state, TransferView& view,
                             const ReceiveJob& job)
    : m_link(link), m_state(state), m_view(view), m_job(job), m_settings(job.profile.receive),
      m_options(job.options), m_assembler(ReceptionFormat::of(job.profile.receive, job.osp()))
{
}

void ReceiveStream::run()
{
    try {
        receive();
    } catch (...) {
        errorPath();
    }
}

void ReceiveStream::receive()
{
    m_state.TransferDirection = 2;
    m_state.TransferFileName = m_job.target;
    if (!setUp()) {
        stopPath();
        return;
    }
    showSettings();
    const Ending how = loop();
    switch (how) {
    case Ending::Saved:
    case Ending::Incomplete:
        savePath(how);
        return;
    case Ending::Stopped:
        stopPath();
        return;
    case Ending::Yielded:
        // Nothing came and nothing is stopped at the control: no DC4.
        m_file.discard();
        m_state.log(S("  受信待機を終了\n"));
        m_state.ReceivedDataPending = false;
        m_state.TransferSucceeded = false;
        closeDown(S("受信中止"));
        return;
    case Ending::WriteFailed: {
        // Pause and stop the control; what was written stays in its file.
        m_link.writeRaw(char(m_options.dc3()));
        sendStopSignal(2005);
        m_file.close();
        m_state.log(S("  受信ﾌｧｲﾙに書き込めない為中止 ") + m_file.path() + QStringLiteral(" (") +
                    m_writeError + QStringLiteral(")\n"));
        m_state.log(closingLine());
        writeLog();
        showError(m_file.path() + S(" に書き込めません\n") + m_writeError +
                  S("\n受信したﾃﾞｰﾀはこのﾌｧｲﾙに残っています｡"));
        closeDown(S("受信中止"));
        return;
    }
    }
}

QString ReceptionTargetRefusal(const QString& target, bool osp)
{
    const QFileInfo info(target);
    if (osp) {
        if (target.isEmpty())
            return S("受信ﾌｧｲﾙの保存先ﾌｫﾙﾀﾞがありません");
        if (!info.isDir())
            return S("ﾌｫﾙﾀﾞではありません");
        return QString();
    }
    if (target.isEmpty())
        return S("受信ﾌｧｲﾙ名がありません");
    if (info.isDir())
        return S("ﾌｫﾙﾀﾞです｡ﾌｧｲﾙ名を指定してください");
    return QString();
}

bool ReceiveStream::setUp()
{
    // The file first: a reception with nowhere to keep its data never starts.
    QString error = ReceptionTargetRefusal(m_job.target, m_job.osp());
    if (!error.isEmpty()) {
        m_state.log(S("  受信ﾌｧｲﾙを作れない為中止 ") + m_job.target + QStringLiteral(" (") + error +
                    QStringLiteral(")\n"));
        showError(m_job.target + S(" に書き込めません\n") + error);
        return false;
    }
    if (!m_file.begin(m_job.partPath(), &error)) {
        m_state.log(S("  受信ﾌｧｲﾙを作れない為中止 ") + m_job.partPath() + QStringLiteral(" (") +
                    error + QStringLiteral(")\n"));
        showError(m_job.partPath() + S(" に書き込めません\n") + error);
        return false;
    }
    if (!m_job.osp())
        m_targetAtStart = FileStamp::of(ResolvedReceptionTarget(m_job.target));
    m_view.setScreenSaverActive(false);
    m_view.showTransferBar();
    if (!m_link.OpenPort(2)) {
        m_state.log(S("  通信設定不可で中止\n"));
        m_state.ErrorNumber = 2001;
        return false;
    }
    return true;
}

void ReceiveStream::showSettings()
{
    m_state.control.TransferActive = true;
    m_state.ErrorNumber = 0;
    m_view.setTransferStatus(2, S("受信待機中"));
    m_state.log(receiveCodeLog(m_settings.Code));
    m_view.setTransferStatus(3, receiveCodeText(m_settings.Code) + SpeedText(m_settings.Speed) +
                                    StopBitsText(m_settings.STbit));
    m_view.setTransferStatus(4, m_settings.Port);
    if (m_settings.Signal == 0) {
        m_view.setTransferStatus(5, QStringLiteral("Y"));
        m_state.log(S("  NC機からの信号で開始する\n"));
    } else {
        m_view.setTransferStatus(5, QStringLiteral("N"));
        m_state.log(S("  NC機からの信号は使用しない\n"));
    }
    m_view.setTransferStatus(2, S("受信待機中"));
    m_state.log(S("  受信ﾃﾞｰﾀ待ち\n"));
}

ReceiveStream::Ending ReceiveStream::loop()
{
    using Phase = ReceptionAssembler::Phase;
    m_sinceBytes.start();
    for (;;) {
        // The operator's stop is seen whether or not data are flowing.
        if (m_state.abortRequested())
            return endByOperator();
        if (m_state.control.YieldRequested.load() &&
            m_assembler.phase() == Phase::WaitingForStart &&
            m_sinceBytes.hasExpired(kQuietBeforeYieldMs))
            return Ending::Yielded;
        const int waiting = m_link.BytesWaiting();
        if (m_link.failed()) // reported and logged by the line
            return m_assembler.phase() == Phase::Receiving ? Ending::Incomplete : Ending::Stopped;
        // Before the wait: a paused control whose bytes have all been read
        // must be told to go on, or it never sends another.
        if (m_assembler.phase() == Phase::Receiving && !flowControl(waiting))
            return Ending::Stopped;
        if (waiting == 0) {
            m_link.waitForInput(m_state.control.YieldRequested.load() ? kWaitSliceMs : kIdleWaitMs);
            continue;
        }

        // Modem lines, where they can be read; where they cannot, the checks
        // are skipped and the characters kept.
        const std::optional<ModemStatus> lines = m_link.refreshLamps();
        const bool waitingForStart = m_assembler.phase() == Phase::WaitingForStart;
        if (lines && waitingForStart && m_settings.Signal == 0 && !lines->carrierDetect &&
            !Options::isYes(m_options.op13)) {
            m_link.readAvailable(kChunk); // no carrier: not the control's data
            continue;
        }
        if (lines && !waitingForStart && !lines->dsr && Options::isYes(m_options.op14)) {
            m_output.clear();
            m_assembler.finish(true, m_output);
            m_state.log(S("  NC機よりDSR信号OFFを受信した為中止\n"));
            m_state.log(S("  ※DSR信号を併用処理を行う:Y→N\n"));
            return takeOutput() ? Ending::Saved : Ending::WriteFailed;
        }

        const QByteArray bytes = m_link.readAvailable(kChunk);
        if (bytes.isEmpty())
            continue;
        // A control in read mode that says it is ready (DC1, again and
        // again) is not starting a tape.
        if (!std::all_of(bytes.cbegin(), bytes.cend(),
                         [](char c) { return (uint8_t(c) & 0x7F) == TapeCode::DC1; }))
            m_sinceBytes.start();
        m_output.clear();
        m_assembler.feed(bytes, m_output); // what follows the end is not data
        if (!takeOutput())
            return Ending::WriteFailed;
        if (m_assembler.phase() == Phase::Ended)
            return m_assembler.complete() ? Ending::Saved : Ending::Incomplete;
    }
}

bool ReceiveStream::flowControl(int waiting)
{
    // The pause goes out as the configured byte, without reading anything:
    // every byte the control sent is the reception's.
    if (!m_flowStopped && waiting > kPauseAbove) {
        m_state.ErrorNumber = 2002;
        m_state.LastCharAborted = m_link.writeRaw(char(m_options.dc3()));
        if (m_state.LastCharAborted)
            return false;
        m_flowStopped = true;
    } else if (m_flowStopped && waiting < kResumeBelow) {
        m_state.ErrorNumber = 2003;
        m_state.LastCharAborted = m_link.writeRaw(char(TapeCode::DC1));
        if (m_state.LastCharAborted)
            return false;
        m_flowStopped = false;
    }
    return true;
}

bool ReceiveStream::takeOutput()
{
    bool written = true;
    for (const QByteArray& line : std::as_const(m_output.lines)) {
        if (!m_file.appendLine(line, &m_writeError)) {
            written = false;
            break;
        }
    }
    if (!m_output.lines.isEmpty())
        m_view.appendReceivedLines(m_output.lines, m_file.lines());
    for (const QString& message : std::as_const(m_output.log))
        m_state.log(message);
    if (m_output.started)
        m_view.setTransferStatus(2, S("＜＜ 受信中 ＞＞"));
    if (!m_output.detected.isEmpty())
        m_view.setTransferStatus(1, S("自動判別で") + m_output.detected + S("ｺｰﾄﾞ検出"));
    if (!m_output.programLabel.isEmpty())
        m_view.setProgramLabel(m_output.programLabel);
    if (!m_output.ospFileName.isEmpty()) {
        m_view.setDocumentTitle(6, m_output.ospFileName);
        const QString name = SafeOspFileName(m_output.ospFileName);
        if (!name.isEmpty())
            m_targetAtStart =
                FileStamp::of(ResolvedReceptionTarget(QDir(m_job.target).filePath(name)));
    }
    m_output.clear();
    return written;
}

ReceiveStream::Ending ReceiveStream::endByOperator()
{
    const auto cause = m_state.control.StopRequestedBy.load();
    const bool started = m_assembler.phase() == ReceptionAssembler::Phase::Receiving;
    if (cause == TransferControl::StopCause::Key && started && !Options::isYes(m_options.op10)) {
        // One key must not throw a tape away: what came is kept, as
        // incomplete.
        m_state.log(S("  ｷｰ操作(F3/Esc)にて受信中に中断\n"));
        m_assembler.finish(false, m_output, ReceptionAssembler::End::Interrupted);
        return takeOutput() ? Ending::Incomplete : Ending::WriteFailed;
    }
    if (cause != TransferControl::StopCause::Operator && cause != TransferControl::StopCause::Key) {
        // Not the operator's "中止": the program is closing. What came is
        // kept, never as complete, whatever op10 says.
        const QString who =
            cause == TransferControl::StopCause::Signal ? S("終了ｼｸﾞﾅﾙ") : S("ﾌﾟﾛｸﾞﾗﾑの終了");
        m_state.log(QStringLiteral("  ") + who +
                    (started ? S("にて受信中に中断\n") : S("にて受信待機中に中止\n")));
        if (!started)
            return Ending::Stopped;
        m_assembler.finish(false, m_output, ReceptionAssembler::End::Interrupted);
        return takeOutput() ? Ending::Incomplete : Ending::WriteFailed;
    }
    m_state.log(S("  手動操作にて受信待機中に中止\n"));
    // With op10 what came so far is kept; a stop before the start keeps nothing.
    if (started && Options::isYes(m_options.op10)) {
        m_assembler.finish(false, m_output);
        return takeOutput() ? Ending::Saved : Ending::WriteFailed;
    }
    return Ending::Stopped;
}

QString ReceiveStream::finalPath()
{
    if (!m_job.osp())
        return m_job.target;
    const QString received = m_assembler.ospFileName();
    if (received.isEmpty()) {
        // No name came: the data get a name of their own, never the scratch
        // name the next reception starts with.
        const QString kept = UniquePathIn(m_job.target, QStringLiteral("OSP_DATA.MIN"));
        m_state.log(S("  NC機からﾌｧｲﾙ名が無い為 ") + kept + S(" に保存\n"));
        return kept;
    }
    const QString name = SafeOspFileName(received);
    if (!name.isEmpty())
        return QDir(m_job.target).filePath(name);
    // A name that could reach outside the folder, or is no file name at all:
    // the data stay in the folder under a name of their own.
    const QString kept = UniquePathIn(m_job.target, QStringLiteral("OSP_DATA.MIN"));
    m_state.log(S("  NC機からのﾌｧｲﾙ名「") + received + S("」は使えない為 ") + kept +
                S(" に保存\n"));
    m_view.setProgramLabel(S("NC機からのﾌｧｲﾙ名「") + received + S("」は使えません => ") +
                           QFileInfo(kept).fileName());
    return kept;
}

ReceiveStream::Aside ReceiveStream::asideTarget(const QString& target, bool incomplete)
{
    if (m_job.staged)
        return {};
    const QString file = ResolvedReceptionTarget(target);
    const FileStamp now = FileStamp::of(file);
    if (incomplete) {
        // What came never replaces the program the target holds, nor takes
        // its name when it held none: a short program under a program's
        // name is taken for the whole one.
        return {AsidePath(file, QStringLiteral("incomplete"), m_state.clock.now()), now.exists};
    }
    // A file saved or replaced there while the data came (by an operator,
    // another reception) is newer than this reception: it stays.
    if (!m_targetAtStart || !now.exists || now == *m_targetAtStart)
        return {};
    return {AsidePath(file, QStringLiteral("received"), m_state.clock.now()), true};
}

void ReceiveStream::tellAside(const QString& target, const Aside& aside, bool incomplete)
{
    QString warning;
    if (incomplete) {
        m_state.log(S("  受信が途中で終わった為､受信したﾃﾞｰﾀは ") + aside.path + S(" に保存\n"));
        warning =
            S("受信が途中で終わりました｡\n受信したﾃﾞｰﾀは\n") + aside.path + S("\nに保存しました｡");
        if (aside.targetExists) {
            m_state.log(S("  ") + target + S(" は受信前のまま\n"));
            warning += S("\n") + target + S(" は受信前のままです｡");
        }
    } else {
        m_state.log(S("  ") + target + S(" が受信中に変更された為､受信したﾃﾞｰﾀは ") + aside.path +
                    S(" に保存\n"));
        warning = target + S(" は受信中に変更された為､そのままにしました｡\n受信したﾃﾞｰﾀは\n") +
                  aside.path + S("\nに保存しました｡");
    }
    addWarning(warning);
}

void ReceiveStream::addWarning(const QString& text)
{
    m_state.Warning += (m_state.Warning.isEmpty() ? QString() : S("\n\n")) + text;
}

void ReceiveStream::emptyPath()
{
    m_state.log(S("  受信ﾃﾞｰﾀが無い為､保存しない\n"));
    stopPath();
}

void ReceiveStream::savePath(Ending how)
{
    const bool incomplete = how == Ending::Incomplete;
    if (incomplete && !m_job.staged && m_assembler.dataLinesStored() == 0) {
        emptyPath();
        return;
    }
    m_view.setTransferStatus(2, S("保存中"));
    const QString chosen = finalPath();
    const Aside aside = asideTarget(chosen, incomplete);
    const QString target = aside.path.isEmpty() ? chosen : aside.path;
    QString error;
    if (!m_file.commitTo(target, &error)) {
        // The data stay in the file they were written to; nothing claims
        // they are saved where they are not.
        m_state.log(S("  受信ﾌｧｲﾙを保存できない為中止 ") + target + QStringLiteral(" (") + error +
                    QStringLiteral(")\n"));
        m_state.log(S("  受信ﾃﾞｰﾀは ") + m_file.path() + S(" に有ります\n"));
        sendStopSignal(2005);
        m_state.log(closingLine());
        writeLog();
        showError(target + S(" に保存できません\n") + error + S("\n受信したﾃﾞｰﾀは ") +
                  m_file.path() + S(" に有ります｡"));
        closeDown(S("受信中止"));
        return;
    }
    m_state.TransferFileName = target;
    if (!m_file.folderSyncError().isEmpty()) {
        const QString folder = QFileInfo(target).absolutePath();
        m_state.log(S("  受信ﾌｧｲﾙのﾌｫﾙﾀﾞを確定できません ") + folder + QStringLiteral(" (") +
                    m_file.folderSyncError() + QStringLiteral(")\n"));
        addWarning(folder + S(" を確定できません\n") + m_file.folderSyncError() +
                   S("\n停電などで受信ﾌｧｲﾙが失われるおそれがあります｡"));
    }
    if (!aside.path.isEmpty())
        tellAside(chosen, aside, incomplete);
    if (m_assembler.parityErrors() > 0) {
        QStringList lines;
        for (qint64 line : m_assembler.parityErrorLines().mid(0, 20))
            lines.append(QString::number(line));
        m_state.log(S("  ﾊﾟﾘﾃｨｴﾗｰ %1文字 行:").arg(m_assembler.parityErrors()) +
                    lines.join(QLatin1Char(',')) +
                    (m_assembler.parityErrors() > 20 ? QStringLiteral(",…") : QString()) +
                    QLatin1Char('\n'));
        addWarning(S("受信ﾃﾞｰﾀにﾊﾟﾘﾃｨｴﾗｰが%1文字有りました｡\n%2行目 他､ﾃﾞｰﾀを確認してください｡")
                       .arg(m_assembler.parityErrors())
                       .arg(m_assembler.parityErrorLines().first()));
    }
    if (how == Ending::Saved) {
        m_state.log(S("  受信完了\n"));
        if (Options::isYes(m_options.Power_Off))
            m_state.log(S("  自動で電源断\n"));
    } else if (aside.path.isEmpty()) {
        m_state.log(S("  受信が途中で終わった為､受信したﾃﾞｰﾀのみ保存\n"));
        addWarning(S("受信が途中で終わりました｡\n受信したﾃﾞｰﾀのみ保存しました｡"));
    }
    // The closing DC4 tells the control; a DC4 that cannot go out is logged,
    // and the data are saved all the same.
    if (!Options::isYes(m_options.op13) && !m_state.LastCharAborted && m_link.isOpen() &&
        !m_link.failed()) {
        m_state.ErrorNumber = 2004;
        if (m_link.writeRaw(char(TapeCode::DC4)))
            m_state.log(S("  NC機に終了信号(DC4)を送れませんでした\n"));
    }
    writeLog();
    m_state.pause(4000);
    m_state.ReceivedDataPending = true;
    m_state.TransferSucceeded = how == Ending::Saved;
    closeDown(how == Ending::Saved ? S("受信完了") : S("受信中止"));
}

bool ReceiveStream::sendStopSignal(int errorNumber)
{
    if (Options::isYes(m_options.op13) || m_state.LastCharAborted || !m_link.isOpen() ||
        m_link.failed())
        return false;
    m_state.ErrorNumber = errorNumber;
    m_state.LastCharAborted = m_link.writeRaw(char(TapeCode::DC4));
    return m_state.LastCharAborted;
}

void ReceiveStream::stopPath()
{
    m_file.discard(); // only what this reception wrote; the target is untouched
    sendStopSignal(2005);
    m_state.log(closingLine());
    writeLog();
    m_state.ReceivedDataPending = false;
    m_state.TransferSucceeded = false;
    closeDown(S("受信中止"));
}

void ReceiveStream::errorPath()
{
    m_state.log(S("  受信中にｴﾗｰが発生した為に中止\n"));
    writeLog();
    m_file.close(); // what was written is kept
    m_state.ReceivedDataPending = false;
    m_state.TransferSucceeded = false;
    closeDown(S("受信中止"));
}

void ReceiveStream::closeDown(const QString& panelText)
{
    m_link.ClosePort();
    m_view.setProgress(1000, 0);
    m_view.setTransferStatus(2, panelText);
    m_view.setTransferStatus(1, QString());
}

void ReceiveStream::showError(const QString& text)
{
    BoxRequest box;
    box.kind = BoxRequest::Kind::MessageDialog;
    box.icon = BoxIcon::Error;
    box.caption = captionForIcon(box.icon);
    box.text = text;
    box.buttons = BoxButton::Ok;
    m_view.ask(box);
}

QString ReceiveStream::closingLine() const
{
    // A reception that ended before any error number applied (its file
    // could not be made) names none.
    if (m_state.ErrorNumber == 0)
        return S("  受信中止\n");
    return S("  受信中止　ｴﾗｰ番号 %1\n").arg(m_state.ErrorNumber);
}

void ReceiveStream::writeLog()
{
    if (m_state.control.WritesLogFiles)
        WriteTransferLogOrTell(m_state.LogText, 2, m_view);
}
