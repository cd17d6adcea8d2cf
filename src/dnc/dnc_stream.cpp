/*
 * Runs a DNC transfer. run repeats runPass while each pass completes and RepeatSend is set, with a
 * three-second wait between passes that the operator can cut short. A pass opens the port, checks
 * every call reachable from the main program through CheckRun, then hands the text to streamLines.
 * streamLines walks the text line by line and keeps a stack of Level entries in m_levels for
 * nested calls, L repeats, GOTO jumps and M99 returns. transmit filters each line that is sent and
 * pushes it out byte by byte, and every stop goes through stopDuringLine, refuse or stopAt, which
 * log, set ErrorNumber, call AbortTransfer(1) and return false.
 */
#include "dnc/dnc_stream.h"

#include "common/transfer_state.h"
#include "common/transfer_view.h"
#include "common/tray_tip.h"
#include "dnc/call_check.h"
#include "platform/clock.h"
#include "platform/cp932.h"
#include "transfer/send_command.h"
#include "transfer/send_filter.h"
#include "transfer/transfer_link.h"

namespace {

QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Builds the panel text for the program being sent: a fixed prefix followed by the line's CP932
// bytes, decoded. It is used for the start line, for each program-number line met while stepping,
// and for each called program.
QString programLabel(QByteArrayView line)
{
    return S("送信中のﾌﾟﾛｸﾞﾗﾑ番号 => ") + Cp932::decode(line.data(), line.size());
}

} // namespace

// The program map comes from the window's index when the job carries one; otherwise it is built by
// scanning the text. commentsEndLine is also the semicolonComments flag given to ClassifyDncLine
// and CheckRun, so lines are classified with the same comment rule they are filtered with.
DncStream::DncStream(TransferLink& link, TransferState& state, TransferView& view,
                     const DncJob& job)
    : TransferFraming(link, state, view, job), m_dncJob(job), m_text(job.text, job.lineStarts),
      m_programs(job.programIndex.isEmpty() ? ProgramMap::fromText(m_text)
                                            : ProgramMap::fromIndex(job.programIndex)),
      m_repeatCount(job.RepeatCount)
{
    m_filter.SendMsg = Cp932::encode(m_send.SendMsg);
    m_filter.commentsEndLine = m_options.op7 == QLatin1String("N");
    m_filter.dropSequenceNumbers = m_send.N_non == QLatin1String("Y");
    m_filter.dropFeedPoint = m_send.F_non == QLatin1String("Y");
}

// Replaces the job's text with the one built in the start dialog. The program map is rebuilt from
// the new text, because the job's index describes the job's text.
void DncStream::useText(const QByteArray& cp932Text)
{
    m_ownText = cp932Text;
    m_ownStarts = LineStarts(m_ownText);
    m_text = NcText(m_ownText, m_ownStarts);
    m_programs = ProgramMap::fromText(m_text);
}

void DncStream::run()
{
    // Panel 2 follows the control's DC3 hold while the run lasts. The Unhook guard clears the
    // observer on every way out of run, a thrown exception included.
    m_link.setHoldObserver([this](bool held) { showHold(held); });
    struct Unhook
    {
        TransferLink& link;
        ~Unhook() { link.setHoldObserver({}); }
    } unhook{m_link};
    try {
        // A pass that stops ends the loop. Each completed pass with RepeatSend set leads, after
        // the wait, to another pass with the pass counter one higher.
        while (runPass() == PassResult::Completed && m_job.RepeatSend) {
            highlight(m_startLine);
            m_view.setEditorStatus(5, QString());
            m_state.log(S("  ﾘﾋﾟｰﾄDNC送信準備完了\n"));
            // pause returns false when the wait was stopped, and here that counts as the
            // operator's stop, with error 3033.
            if (!pause(3000)) {
                m_state.log(S("  送信待機中に手動操作にて中止\n"));
                m_state.ErrorNumber = 3033;
                AbortTransfer(1);
                return;
            }
            m_repeatCount += 1;
            m_view.setTransferStatus(6, PassPanelText(m_repeatCount));
        }
    } catch (...) {
        // Any exception thrown from a pass ends the transfer through AbortOnError.
        AbortOnError(1);
    }
}

bool DncStream::runStartDialog()
{
    if (m_dialogDone)
        return true; // a repeat run keeps its main program
    m_startLine = 0;
    const DncStartAnswer answer = m_view.askDncStart();
    for (const QString& line : answer.checkLog)
        m_state.log(line);
    if (!answer.started) { // "中止" or the close box
        m_state.ErrorNumber = 3002;
        return false;
    }
    m_state.ErrorNumber = 3001;
    // The dialog returns a text when files were added there. That text replaces the job's text
    // before the start line is checked against the line count.
    if (answer.text) {
        SendJob text;
        text.takeEditorText(*answer.text);
        useText(text.text);
    }
    if (answer.startLine <= 0 || answer.startLine > m_text.lineCount())
        return false; // "開始" with nothing chosen: the run does not start
    m_startLine = answer.startLine;
    m_label = programLabel(m_text.line(m_startLine - 1));
    m_view.setProgramLabel(m_label);
    highlight(m_startLine);
    // The dialog is marked done only with RepeatSend. Repeat passes then keep the chosen main
    // program and start line, while a single run asks each time.
    m_dialogDone = m_job.RepeatSend;
    return true;
}

void DncStream::highlight(int line)
{
    m_view.highlightLine(line);
}

QString DncStream::elapsedText() const
{
    // A clock that has not been started shows zero. Example: 3725 s gives 3725/3600 = 1, 3725/60 %
    // 60 = 2 and 3725 % 60 = 5, so "01:02:05".
    const qint64 seconds = m_clock.isValid() ? m_clock.elapsed() / 1000 : 0;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void DncStream::showElapsedTime()
{
    const qint64 second = m_clock.elapsed() / 1000;
    // Panel 0 is rewritten only when the whole second changes; setting m_shownSecond to -1 at pass
    // start forces the first write.
    if (second == m_shownSecond)
        return;
    m_shownSecond = second;
    m_view.setTransferStatus(0, S("経過時間 ") + elapsedText());
}

void DncStream::showLevel(qint64 count)
{
    // Level 0 is the main program. Example: the main program and two nested calls make three
    // entries and show "ﾚﾍﾞﾙ2"; a count of 5 adds "[L=5]".
    const int level = int(m_levels.size()) - 1;
    QString text = S("<< DNC運転ﾓｰﾄﾞ >> ﾚﾍﾞﾙ") + QString::number(level);
    if (count >= 0)
        text += QStringLiteral("[L=%1]").arg(count);
    setLevelPanel(text);
}

void DncStream::setLevelPanel(const QString& text)
{
    // The text is remembered so that showHold can put panel 1 back when a hold ends.
    m_levelPanel = text;
    m_view.setTransferStatus(1, text);
}

void DncStream::showHold(bool held)
{
    m_held = held;
    if (held) {
        m_view.setTransferStatus(2, HeldByControlText());
        return;
    }
    m_view.setTransferStatus(2, S("＜＜ 送信中 ＞＞"));
    if (!m_levelPanel.isEmpty())
        m_view.setTransferStatus(1, m_levelPanel); // the tray tip shows the level again
}

bool DncStream::stopDuringLine(int lineNumber)
{
    // The log names the cause in this order: the operator during a DC3 hold, the operator, a
    // failed port, and otherwise the control.
    const bool byOperator = m_state.abortRequested();
    QString who;
    if (byOperator && m_held)
        who = S("、NC機の一時停止(DC3)中に手動操作にて中止");
    else if (byOperator)
        who = S("に手動操作にて中止");
    else if (m_link.failed())
        who = S("に通信ﾎﾟｰﾄの異常にて中止");
    else
        who = S("にNC機より中止");
    m_state.log(S("  %1行目の送信中").arg(lineNumber) + who + QLatin1Char('\n'));
    // The operator's stop is no refusal of the line: the control is told,
    // also when it was holding the line.
    if (byOperator && !m_link.failed())
        m_state.LastCharAborted = false;
    AbortTransfer(1);
    return false;
}

// Logs the line, shows a warning box with OK, records errorNumber and ends the transfer. It always
// returns false, so callers can return its result directly.
bool DncStream::refuse(const QString& logLine, const QString& message, int errorNumber)
{
    m_state.log(logLine);
    BoxRequest box;
    box.kind = BoxRequest::Kind::SystemBox;
    box.caption = S("ﾌﾟﾛｸﾞﾗﾑ検索");
    box.icon = BoxIcon::Warning;
    box.text = message;
    box.buttons = BoxButton::Ok;
    m_view.ask(box);
    m_state.ErrorNumber = errorNumber;
    AbortTransfer(1);
    return false;
}

// Works like refuse, but the log line, caption, icon and message come from TextsOf for the failure
// kind and the line's refusal.
bool DncStream::stopAt(TargetFailure failure, DncLineMeaning::Refusal refusal, int errorNumber)
{
    const TargetFailureTexts texts = TextsOf(failure, refusal);
    m_state.log(texts.log);
    BoxRequest box;
    box.kind = BoxRequest::Kind::SystemBox;
    box.caption = texts.caption;
    box.icon = texts.icon;
    box.text = texts.message;
    box.buttons = BoxButton::Ok;
    m_view.ask(box);
    m_state.ErrorNumber = errorNumber;
    AbortTransfer(1);
    return false;
}

bool DncStream::checkBeforeTheRun()
{
    // Checks the calls reachable from the main program's 0-based number line before anything is
    // sent, allowing kLevels - 1 nested calls below it.
    const QList<CallCheckEntry> problems =
        CheckRun(m_text, m_programs, m_startLine - 1, m_filter.commentsEndLine, kLevels - 1);
    if (problems.isEmpty())
        return true;
    QStringList list;
    for (const CallCheckEntry& entry : problems) {
        m_state.log(S("  ") + entry.display() + entry.problem().mid(1));
        // Every problem is logged, but the box lists at most 20. Example: 25 problems show 20
        // lines and then "…他5件".
        if (list.size() < 20)
            list.append(entry.display() + QLatin1Char(' ') + entry.problem().trimmed());
    }
    if (problems.size() > list.size())
        list.append(S("…他%1件").arg(problems.size() - list.size()));
    return refuse(S("  呼出先を確認できない為DNC送信を開始しません\n"),
                  S("DNC送信を開始できません｡\n次の呼出は実行出来ません｡\n\n") +
                      list.join(QLatin1Char('\n')),
                  3026);
}

DncStream::PassResult DncStream::runPass()
{
    // The steps run in a fixed order and any failure ends the pass: open the port, prepare, check
    // the calls, wait for the start, send the start characters, stream the lines, send the end
    // characters. A return of 100 from the framing steps means stop.
    BeginSendPass();
    m_state.TransferDirection = 1;
    m_state.TransferKind = 1;
    if (!m_link.OpenPort(1)) {
        m_state.ErrorNumber = 3031;
        m_state.log(S("  通信設定不可で中止\n"));
        AbortTransfer(1);
        return PassResult::Stopped;
    }
    if (PrepareTransfer(1) == 100) {
        AbortTransfer(1);
        return PassResult::Stopped;
    }
    if (!checkBeforeTheRun())
        return PassResult::Stopped;
    m_state.control.TotalBytes = m_job.textLength - 1;
    setLevelPanel(S("<< DNC運転ﾓｰﾄﾞ >>"));
    if (WaitForStart(1) == 100) {
        AbortTransfer(1);
        return PassResult::Stopped;
    }
    // The elapsed clock starts once the start has come, and resetting m_shownSecond makes the
    // first showElapsedTime write its panel.
    m_clock.start();
    m_shownSecond = -1;
    if (SendStartCharacters(1) == 100) {
        AbortTransfer(1);
        return PassResult::Stopped;
    }
    m_state.StartStamp = m_state.clock.now();
    if (!streamLines())
        return PassResult::Stopped;

    // The end of the pass.
    setLevelPanel(QString());
    if (SendEndCharacters(1) == 100) {
        AbortTransfer(1);
        return PassResult::Stopped;
    }
    pause(m_job.closingPauseMs); // the last characters leave the line; a stop only shortens it
    m_link.ClosePort();
    m_view.setTransferStatus(2, S("送信完了"));
    m_view.setTransferStatus(1, QString());
    m_state.log(S("  経過時間 ") + elapsedText() + QLatin1Char('\n'));
    m_state.log(S("  DNC送信完了\n"));
    // With RepeatSend the transfer stays open for the next pass; only a single run writes its log
    // and ends the transfer here.
    if (m_job.RepeatSend)
        return PassResult::Completed;
    writeLog(3);
    endTransfer(true);
    return PassResult::Completed;
}

bool DncStream::streamLines()
{
    using Kind = DncLineMeaning::Kind;
    // Each pass starts with one level, the main program. Its program is the 0-based number line of
    // the start line and its repeatLeft is 1, so its M99 ends the data.
    m_levels = {Level{}};
    m_levels.first().program = m_startLine - 1;
    showLevel();
    m_sending = false;
    int line = m_startLine;
    bool landed = false; // after a call, a jump or a return: no label, no highlight again
    // Calls, jumps and returns since the last line sent: "N10 GOTO 10" would
    // otherwise turn for ever without a byte going out.
    int stepsWithoutData = 0;
    for (;;) {
        // The counter grows only on a landed line and goes back to zero after a transmitted one.
        // More than kStepsWithoutDataLimit landings in a row stop the run with 3027.
        if (landed && ++stepsWithoutData > kStepsWithoutDataLimit)
            return refuse(S("  ﾃﾞｰﾀを送らずに呼出･飛越しを繰返す為中止\n"),
                          S("送るﾃﾞｰﾀが無いまま呼出･飛越しを繰返しています｡\n送信を中止します｡"),
                          3027);
        if (m_state.abortRequested()) {
            m_state.ErrorNumber = 3028;
            return stopDuringLine(line);
        }
        if (line < 1 || line > m_text.lineCount())
            return true; // past the end of the text: the data are finished
        const QByteArrayView text = m_text.line(line - 1);
        // A landed line was already highlighted and labelled by the step that led to it. A line
        // reached by stepping is highlighted here; if it starts a program, the label follows it
        // and, when asked for, the index gains an entry.
        if (!landed) {
            highlight(line);
            if (IsProgramStartLine(text)) {
                m_label = programLabel(text);
                m_view.setProgramLabel(m_label);
                if (m_job.buildIndexWhileSending)
                    m_view.addProgramIndexEntry(line, Cp932::decode(text.data(), text.size()));
            }
        }
        landed = false;
        const DncLineMeaning m = ClassifyDncLine(text, m_filter.commentsEndLine);
        const int level = int(m_levels.size()) - 1;
        // M99 always returns. M02 or M30 returns only inside a called program and only with op15
        // set; in the main program such a line is sent and then ends the data.
        const bool returns =
            m.kind == Kind::Return || (m.kind == Kind::Transmit && m.programEnd && level > 0 &&
                                       Options::isYes(m_options.op15));
        if (m.kind == Kind::Refused) {
            // A refusal on a line that carries a call word stops with 3026, any other refusal with
            // 3027. A number given by a variable gets its own failure texts.
            const TargetFailure failure = m.refusal == DncLineMeaning::Refusal::MacroVariable
                                              ? TargetFailure::MacroVariable
                                              : TargetFailure::Other;
            return stopAt(failure, m.refusal, m.callWord.isEmpty() ? 3027 : 3026);
        }
        if (m.kind == Kind::Call) {
            // The call line itself never goes out.
            const std::optional<int> target = m_programs.lineOf(m.number);
            if (!target)
                return stopAt(TargetFailure::Program, m.refusal, 3026);
            // The target is compared with every program on the stack, the main program included,
            // so A calling B calling A is refused as well as A calling A.
            for (const Level& l : std::as_const(m_levels)) {
                if (l.program == *target)
                    return refuse(S("  ﾌﾟﾛｸﾞﾗﾑが自分自身を呼出しています\n"),
                                  S("ﾌﾟﾛｸﾞﾗﾑが自分自身を呼出しています｡\n送信を中止します｡"), 3026);
            }
            // With kLevels entries already on the stack, a further call is refused: the main
            // program and at most nine nested calls.
            if (m_levels.size() >= kLevels)
                return refuse(S("  呼出のﾈｽﾄが10ﾚﾍﾞﾙを超えた為中止\n"),
                              S("呼出のﾈｽﾄが10ﾚﾍﾞﾙを超えました｡\n送信を中止します｡"), 3026);
            // The call line's other words go out as a block of their own
            // before the called program's first line.
            if (!m.remainder.isEmpty() && !transmit(m.remainder, line, 3029, true))
                return false;
            // The caller resumes on the line after the call, with its own label.
            m_levels.last().returnLine = line + 1;
            m_levels.last().label = m_label;
            Level called;
            // L0 and L1 both arrive here as 1, so the body runs once.
            called.repeatLeft = m.repeat;
            called.bodyLine = *target + 2;
            called.program = *target;
            m_levels.append(called);
            showLevel(m.repeatWritten);
            line = called.bodyLine;
            m_label = programLabel(m_text.line(*target));
            m_view.setProgramLabel(m_label);
            // The landed line is highlighted here because the top of the loop skips the highlight
            // for it.
            highlight(line);
            landed = true;
            continue;
        }
        if (m.kind == Kind::Jump) {
            // The N line is searched for only within the program that holds the GOTO, starting at
            // that program's number line; -1 stands for a line before any program. The 0-based
            // result becomes 1-based.
            const std::optional<int> target = FindSequenceLine(
                m_text, m_programs.programStartOf(line - 1).value_or(-1), m.number);
            if (!target)
                return stopAt(TargetFailure::JumpTarget, m.refusal, 3027);
            line = *target + 1;
            highlight(line);
            landed = true;
            continue;
        }
        if (returns) {
            // M99 (and with op15 M02/M30 in a called program): the body
            // again while its L count lasts, then back to the caller.
            Level& current = m_levels.last();
            // Example with L3: the body runs, M99 leaves 2 and restarts the body, then leaves 1
            // and restarts it again, then leaves 0 and returns. That makes three runs in all.
            current.repeatLeft -= 1;
            if (current.repeatLeft > 0) {
                line = current.bodyLine;
                showLevel(current.repeatLeft);
            } else if (m_levels.size() == 1) {
                return true; // M99 in the main program: the data are finished
            } else {
                // The called level is dropped and the caller resumes after its call line. The call
                // line's remainder was already sent before the call.
                m_levels.removeLast();
                showLevel();
                line = m_levels.last().returnLine;
                m_label = m_levels.last().label;
                m_view.setProgramLabel(m_label);
            }
            highlight(line);
            landed = true;
            continue;
        }
        // Transmit.
        stepsWithoutData = 0;
        // The line goes out before the end check, so an M30 line is sent and then ends the data. A
        // "%" line is dropped by the filter.
        if (!transmit(text, line, 3028, false))
            return false;
        if (m.programEnd || m.percent)
            return true;
        ++line;
        showElapsedTime();
    }
}

bool DncStream::transmit(QByteArrayView line, int lineNumber, int errorNumber, bool remainder)
{
    // The first line sent in a pass switches panel 2; streamLines clears m_sending at the start of
    // each pass.
    if (!m_sending) {
        m_sending = true;
        m_view.setTransferStatus(2, S("＜＜ 送信中 ＞＞"));
    }
    // The filter is a copy, so the remainder's settings never change m_filter for the lines that
    // follow.
    SendFilterSettings filter = m_filter;
    if (remainder) {
        // The words left over from a call line: only TABs and the feed
        // word's point are filtered.
        filter.SendMsg.clear();
        filter.commentsEndLine = false;
        filter.dropSequenceNumbers = false;
    }
    const FilteredLine out = FilterSendLine(line.toByteArray(), filter);
    if (out.skipLine)
        return true; // a "%" line: nothing, not even the line end
    // Each byte is sent with InvTime between bytes. A failed send, a stop request or a pause that
    // was cut short ends the run. ErrorNumber is set for each byte so that a stop reports this
    // line's code, and 3030 is used for the line end.
    for (char c : out.bytes) {
        m_state.ErrorNumber = errorNumber;
        if (send(c) || m_state.abortRequested() || !pause(m_send.InvTime))
            return stopDuringLine(lineNumber);
    }
    m_state.ErrorNumber = 3030;
    SendLineEnd();
    // A stop during the line end leaves LastCharAborted set.
    if (m_state.LastCharAborted)
        return stopDuringLine(lineNumber);
    // The step wait holds also while hidden in the tray; its step number
    // stays that of the line.
    if (m_job.StepSendEnabled && !waitForStep(0))
        return stopDuringLine(lineNumber);
    return true;
}
