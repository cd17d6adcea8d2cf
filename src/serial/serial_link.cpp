/*
 * Opens and configures the serial port for one transfer direction and provides the byte-level
 * reads and writes that transfers use. OpenPort copies the profile's direction settings.
 * openAndSetUp then creates the port and reads its line settings, overwrites speed, framing, flow
 * control and modem outputs, and writes them back with time-outs; it purges the line and finally
 * drives the automatic port switch when op6 is on. Any failure is reported and the port is closed.
 * Afterwards the byte operations share m_failureReported: the first lost device is reported once,
 * and every later send or write answers stop.
 */
#include "serial/serial_link.h"

#include "app/options.h"
#include "common/transfer_state.h"
#include "common/transfer_view.h"
#include "platform/network_serial_port.h"
#include "platform/port_map.h"
#include "platform/serial_port_factory.h"
#include "profiles/profile.h"

#include <exception>

namespace {

// One XON/XOFF threshold pair, chosen by the direction's Buff index and copied into the line
// settings.
struct BuffLimits
{
    int xon;
    int xoff;
};

// Send thresholds indexed by Buff: Buff 0 gives xonLimit 0 and xoffLimit 2, and Buff 19 gives 200
// and 500.
constexpr BuffLimits kSendLimits[] = {
    {0, 2},    {0, 3},    {0, 4},    {0, 5},     {0, 6},     {0, 7},     {4, 8},
    {4, 9},    {5, 10},   {5, 20},   {5, 30},    {10, 40},   {10, 50},   {20, 100},
    {40, 150}, {60, 200}, {80, 250}, {100, 300}, {150, 400}, {200, 500},
};

// Reception thresholds, seven entries: Buff 2 gives xonLimit 512 and xoffLimit 2048.
constexpr BuffLimits kReceiveLimits[] = {
    {128, 512}, {256, 1024}, {512, 2048}, {1024, 3072}, {2048, 4096}, {3072, 5120}, {4096, 6144},
};

// Log and message literals are UTF-8 in the source, so every one goes through fromUtf8.
QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

bool yes(const QString& value)
{
    return Options::isYes(value);
}

} // namespace

// m_factory starts empty, so openAndSetUp uses CreateSerialPortFor until setPortFactory supplies
// another factory.
SerialLink::SerialLink(TransferState& state, const Options& options, const ActiveProfile& profile,
                       const PortMap& ports, TransferView& view)
    : m_state(state), m_options(options), m_profile(profile), m_ports(ports), m_view(view),
      m_factory(nullptr)
{
}

SerialLink::~SerialLink()
{
    // A port still open when the link is destroyed is closed here.
    ClosePort();
}

uint8_t SerialLink::PauseChar() const
{
    return m_options.dc3();
}

bool SerialLink::PortOpen() const
{
    return m_port && m_port->isOpen();
}

void SerialLink::ClosePort()
{
    // Resetting after close leaves m_port null, which PortOpen and every byte operation read as no
    // port.
    if (m_port)
        m_port->close();
    m_port.reset();
}

// Every failure goes both to the window as a message box and to the transfer log.
void SerialLink::fail(const QString& message, const QString& logLine)
{
    BoxRequest box;
    box.kind = BoxRequest::Kind::ShowMessage;
    box.text = message;
    m_view.ask(box);
    m_state.log(logLine);
}

QString SerialLink::portReason() const
{
    if (!m_port)
        return QString();
    const QString reason = m_port->errorString();
    // A server's errors read "COM5 (tcp://host:port): connection refused".
    const QString device = m_ports.devicePath(DirectionSettings.Port);
    // Only a network device's error that begins with its path and ": " is rewritten. mid skips the
    // path plus those two characters, and the port name is put in front; any other error passes
    // unchanged.
    if (NetworkAddress::isNetwork(device) && reason.startsWith(device + QLatin1String(": ")))
        return DirectionSettings.Port + QLatin1String(" (") + device + QLatin1String("): ") +
               reason.mid(device.size() + 2);
    return reason;
}

void SerialLink::logPortReason()
{
    const QString reason = portReason();
    // Nothing is logged when there is no port or the error text is empty.
    if (!reason.isEmpty())
        m_state.log(S("  ※") + reason + QLatin1Char('\n'));
}

bool SerialLink::OpenPort(int direction)
{
    // Cleared first, so a failed open never leaves a send marked as prepared.
    m_state.SendPrepared = false;
    // Copied before the try block, so the chosen direction's keys are in place even when setup
    // fails.
    DirectionSettings.copyFrom(m_profile, direction);
    bool ready = false;
    try {
        ready = openAndSetUp(direction);
    } catch (...) {
        RawSelectionMode = false;
        fail(S("通信ｴﾗｰ!!"), S("  通信ｴﾗｰ（その他）の為中止\n"));
    }
    // A port that is not fully set up carries nothing, not even the stop
    // signal of the caller's stop handling.
    if (!ready)
        ClosePort();
    return ready;
}

bool SerialLink::openAndSetUp(int direction)
{
    const ::DirectionSettings& d = DirectionSettings;
    // A port left from an earlier call is closed. The failure flag and both lamp states are reset,
    // so this transfer reports its own failure and redraws both lamps on the first status.
    ClosePort();
    m_failureReported = false;
    m_dsrShown.reset();
    m_ctsShown.reset();

    // 1. Open the port exclusively.
    const QString device = m_ports.devicePath(d.Port);
    // The stop check and the wake descriptor are attached before open runs, so both are already in
    // place during the open.
    m_port = m_factory ? m_factory() : CreateSerialPortFor(device);
    m_port->setStopCheck([this] { return m_state.abortRequested(); });
    m_port->setWakeDescriptor(m_state.control.wakeDescriptor());
    if (device.isEmpty() || !m_port->open(device)) {
        // A port named COMn, or one with a mapped device, counts as configured but not openable.
        // Only a port that is both unnamed and unmapped gets the not-set message. A network reason
        // goes into the box; a device reason goes only to the log.
        if (d.Port.contains(QLatin1String("COM")) || !device.isEmpty()) {
            QString message = d.Port + S("の通信ﾎﾟｰﾄが開きません｡!!");
            if (NetworkAddress::isNetwork(device))
                message += QLatin1Char('\n') + portReason();
            fail(message, S("  ") + d.Port + S("　ﾎﾟｰﾄが開かず中止"));
            if (!device.isEmpty())
                logPortReason();
        } else {
            fail(S("通信ﾎﾟｰﾄが未設定です。｡!!"), S("  　通信ﾎﾟｰﾄが未設定の為中止"));
        }
        // Dropped without close, since open did not succeed.
        m_port.reset();
        return false;
    }
    m_port->setQueueSizes(kQueueSize, kQueueSize);
    m_state.log(S("  ") + d.Port + S(" ﾎﾟｰﾄｵｰﾌﾟﾝ"));

    // 2. The line settings as the port has them; only the fields below change.
    LineSettings line;
    // Starting from the port's current settings keeps every field this function leaves alone, such
    // as data bits and parity when Code matches neither mapping in step 4.
    if (!m_port->readSettings(&line)) {
        fail(S("通信ｴﾗｰ!!"), S("  通信ｴﾗｰ（その他）の為中止\n"));
        logPortReason();
        return false;
    }

    // 3. Speed.
    switch (d.Speed) {
    // Speeds 0 to 4 pick 2400 to 19200 baud. Speed 5 is a tape device fixed at 4800, with its
    // format forced in step 6, and any other value aborts the open.
    case 0:
        line.baudRate = 2400;
        m_state.log(S("  通信速度は 2400\n"));
        break;
    case 1:
        line.baudRate = 4800;
        m_state.log(S("  通信速度は 4800\n"));
        break;
    case 2:
        line.baudRate = 9600;
        m_state.log(S("  通信速度は 9600\n"));
        break;
    case 3:
        line.baudRate = 14400;
        m_state.log(S("  通信速度は 14400\n"));
        break;
    case 4:
        line.baudRate = 19200;
        m_state.log(S("  通信速度は 19200\n"));
        break;
    case 5:
        line.baudRate = 4800;
        m_state.log(S("  通信機器で固定4800\n"));
        break;
    default:
        fail(S("通信設定（速度）を確認してください!!"), S("  通信速度設定不良の為中止\n"));
        return false;
    }

    // 4. Data bits and parity. ISO and EIA go as 8-bit bytes whose parity the
    // program makes itself; only ASCII leaves parity to the port.
    const bool sevenEven = direction == 1 ? d.Code == 2 : d.Code == 1;
    const bool eightNone =
        direction == 1 ? (d.Code == 0 || d.Code == 1) : (d.Code == 0 || d.Code == 2 || d.Code == 3);
    if (sevenEven) {
        line.dataBits = 7;
        line.parity = LineSettings::Parity::Even;
        m_state.log(S("  ﾃﾞｰﾀ長7　ﾊﾟﾘﾃｨ偶数\n"));
    } else if (eightNone) {
        line.dataBits = 8;
        line.parity = LineSettings::Parity::None;
        m_state.log(S("  ﾃﾞｰﾀ長8　ﾊﾟﾘﾃｨ無し\n"));
    } else {
        m_state.log(S("  ﾃﾞｰﾀ長･ﾊﾟﾘﾃｨはﾎﾟｰﾄの設定のまま\n"));
    }

    // 5. Stop bits.
    if (d.STbit == 0) {
        line.stopBits = LineSettings::StopBits::One;
        m_state.log(S("  ｽﾄｯﾌﾟﾋﾞｯﾄ1\n"));
    } else if (d.STbit == 1) {
        line.stopBits = LineSettings::StopBits::Two;
        m_state.log(S("  ｽﾄｯﾌﾟﾋﾞｯﾄ2\n"));
    } else {
        line.stopBits = LineSettings::StopBits::OneAndHalf;
        m_state.log(S("  ｽﾄｯﾌﾟﾋﾞｯﾄ1.5\n"));
        // The requested value stays OneAndHalf; only the log notes the two-bit substitute, and not
        // at speed 5, where step 6 sets two stop bits anyway.
        if (!m_port->supportsOneAndHalfStopBits() && d.Speed != 5)
            m_state.log(S("  ※ｽﾄｯﾌﾟﾋﾞｯﾄ1.5は設定できない為ｽﾄｯﾌﾟﾋﾞｯﾄ2で代用\n"));
    }

    // 6. A tape reader or punch has a fixed format.
    if (d.Speed == 5) {
        // Runs after steps 4 and 5, so it overrides whatever Code and STbit chose.
        line.dataBits = 8;
        line.parity = LineSettings::Parity::None;
        line.stopBits = LineSettings::StopBits::Two;
        m_state.log(S("  通信機器選択の為以下に固定\n"));
        m_state.log(S("  ﾃﾞｰﾀ長8　ﾊﾟﾘﾃｨ無し　ｽﾄｯﾌﾟﾋﾞｯﾄ2\n"));
    }

    // 7. Flow control. A send does its own XON/XOFF handling (SendChar); a
    // reception lets the port do it.
    using LC = LineSettings::LineControl;
    const uint8_t pause = PauseChar();
    // Both directions set the same pair: the configured pause character (0x13 or 0x93) as XOFF and
    // DC1 as XON.
    auto logCodes = [&] {
        line.xoffChar = pause;
        m_state.log(pause == 0x93 ? S("  一時停止ｺｰﾄﾞ0x93\n") : S("  一時停止ｺｰﾄﾞ0x13\n"));
        line.xonChar = TapeCode::DC1;
        m_state.log(S("  開始ｺｰﾄﾞ0x11\n"));
    };
    if (direction == 1) {
        m_state.log(S("  通信ﾌﾟﾛﾄｺﾙ標準\n"));
        logCodes();
        // A Buff outside the table keeps the thresholds read from the port.
        if (d.Buff >= 0 && d.Buff < int(std::size(kSendLimits))) {
            line.xonLimit = kSendLimits[d.Buff].xon;
            line.xoffLimit = kSendLimits[d.Buff].xoff;
        }
        line.abortOnError = false;
        line.transmitContinueOnXoff = false;
        line.xonXoffOutput = false;
        line.xonXoffInput = false;
        line.discardNull = true;
        line.ctsOutputFlow = false;
        // Control 1 selects hardware handshake: output waits on CTS and RTS follows the handshake.
        if (d.Control == 1) {
            line.ctsOutputFlow = true;
            line.rtsControl = LC::Handshake;
        }
    } else {
        logCodes();
        if (d.Buff >= 0 && d.Buff < int(std::size(kReceiveLimits))) {
            line.xonLimit = kReceiveLimits[d.Buff].xon;
            line.xoffLimit = kReceiveLimits[d.Buff].xoff;
        }
        line.abortOnError = false;
        line.transmitContinueOnXoff = false;
        // With input XON/XOFF on, the port sends XOFF and XON itself as its input queue crosses
        // the thresholds above.
        line.xonXoffInput = true;
        // Never IXON: the kernel would take the control's bytes 0x11/0x13 off
        // the line (in EIA 0x13 is the digit 3), and a reception sends its own
        // DC3/DC1 without waiting for anything.
        line.xonXoffOutput = false;
        // Parity errors are marked only with 7E framing, the one case in which the port checks
        // parity.
        line.markParityErrors = sevenEven;
        line.ctsOutputFlow = false;
        line.dsrOutputFlow = false;
        line.dtrControl = LC::Handshake;
        line.rtsControl = LC::Handshake;
        // Hardware handshake replaces both software modes for a reception.
        if (d.Control == 1) {
            line.xonXoffInput = false;
            line.xonXoffOutput = false;
            line.ctsOutputFlow = true;
            line.rtsControl = LC::Handshake;
        }
    }

    // 8. Modem-control outputs held on by option.
    if (yes(m_options.op5)) {
        // op5 raises DTR and RTS at once, before the settings are written.
        m_port->raiseDtr();
        m_port->raiseRts();
        m_state.log(S("  DTR信号を常にONに設定\n"));
    }
    // op6 sets both lines to Enable in the settings written below, overriding the handshake modes
    // chosen in step 7.
    if (yes(m_options.op6)) {
        line.dtrControl = LC::Enable;
        line.rtsControl = LC::Enable;
        m_state.log(S("  ﾎﾟｰﾄ自動選択の為､DTR､RTSを常にＯＮに設定\n"));
    }

    // 9. Write the settings.
    if (!m_port->writeSettings(line)) {
        fail(S("通信設定ｴﾗｰ!!"), S("  通信設定が不良の為中止\n"));
        logPortReason();
        return false;
    }
    m_state.log(S("  通信設定完了\n"));

    // 10. Time-outs: a one-byte read returns within three seconds.
    PortTimeouts timeouts;
    if (!m_port->readTimeouts(&timeouts)) {
        fail(S("ﾀｲﾑｱｳﾄ!!"), S("  通信ﾀｲﾑｱｳﾄ設定取得不良の為中止\n"));
        logPortReason();
        return false;
    }
    m_state.log(S("  通信ﾀｲﾑｱｳﾄ設定取得完了\n"));
    // Other time-out fields keep the values read from the port.
    timeouts.readIntervalMs = 0;
    timeouts.readTotalConstantMs = kReadTimeoutMs;
    if (!m_port->writeTimeouts(timeouts)) {
        fail(S("ﾀｲﾑｱｳﾄ!!"), S("  通信ﾀｲﾑｱｳﾄ設定不良の為中止\n"));
        logPortReason();
        return false;
    }
    m_state.log(S("  通信ﾀｲﾑｱｳﾄ設定完了\n"));

    // 11. Queues, then clear the line.
    m_port->setQueueSizes(kQueueSize, kQueueSize);
    // Queue sizes are set again after the new settings, and purge then drops anything queued
    // before this transfer.
    if (!m_port->purge()) {
        fail(S("回線初期化ｴﾗｰ!!"), S("  通信回線初期化ｴﾗｰの為中止\n"));
        logPortReason();
        return false;
    }
    m_state.log(S("  通信回線初期化完了\n"));

    // 12. Lamps. Without readable modem lines the DSR and carrier checks of
    // SendChar cannot run: say so once.
    if (!UpdateLamps() && !m_port->lost())
        m_state.log(S("  ※ﾓﾃﾞﾑ信号が読めない為､DSR･回線ﾁｪｯｸは行いません\n"));
    // The modem-signal note above is skipped when the device was lost, since UpdateLamps has then
    // reported the loss.
    for (const QString& note : m_port->setupNotes())
        m_state.log(S("  ") + note + QLatin1Char('\n'));

    // Without op6, setup ends here; with it, the open succeeds only if the selection number goes
    // out.
    if (!yes(m_options.op6))
        return true;
    return driveAutoSwitch();
}

bool SerialLink::driveAutoSwitch()
{
    // Raw mode makes SendChar write each digit unconverted, skipping flow control, line checks and
    // the drain.
    RawSelectionMode = true;
    const std::optional<QString> number = m_view.askSelectionNumber();
    // A cancelled or empty entry aborts the open with an error box placed at the owner's offset.
    if (!number || number->isEmpty()) {
        BoxRequest box;
        box.kind = BoxRequest::Kind::MessageDialog;
        box.caption = captionForIcon(BoxIcon::Error);
        box.text = S("自動選択番号の入力が間違っています｡\n通信を一旦中止します｡");
        box.icon = BoxIcon::Error;
        box.buttons = BoxButton::Ok;
        box.atOwnerOffset = true;
        m_view.ask(box);
        m_state.log(S("  自動選択番号の入力不良の為中止\n"));
        RawSelectionMode = false;
        return false;
    }
    SelectionNumber = *number;
    // The switch reads plain ASCII digits; "-" gives a cascaded switch time
    // to connect.
    for (const QChar c : SelectionNumber) {
        // A false pause means stopped, and a true SendChar means stop. For example, "12-3" sends 1
        // and 2, waits kSelectionWaitMs, then sends 3.
        const bool stopped = c == QLatin1Char('-') ? !m_state.pause(kSelectionWaitMs)
                                                   : SendChar(uint8_t(c.unicode()));
        if (stopped) {
            RawSelectionMode = false; // never leave the next transfer unconverted
            return false;
        }
    }
    RawSelectionMode = false;
    // A last wait lets the switch connect; a stop during it fails the open.
    return m_state.pause(kSelectionWaitMs);
}

bool SerialLink::reportLostDevice()
{
    // Later losses return at once without a second message.
    if (m_failureReported)
        return true;
    m_failureReported = true;
    const QString& port = DirectionSettings.Port;
    fail(port + S("の通信ﾎﾟｰﾄが使用できなくなりました｡!!"),
         S("  ") + port + S("　ﾎﾟｰﾄが使用できなくなり中止\n"));
    logPortReason();
    return true;
}

int SerialLink::BytesWaiting()
{
    if (!PortOpen())
        return 0;
    const int n = m_port->inputWaiting();
    // A negative count means the query failed. It is reported only if the port also says the
    // device is gone; otherwise it reads as an empty queue.
    if (n < 0) {
        if (m_port->lost())
            reportLostDevice();
        return 0;
    }
    return n;
}

int SerialLink::OutputWaiting()
{
    if (!PortOpen())
        return 0;
    const int n = m_port->outputWaiting();
    if (n < 0) {
        if (m_port->lost())
            reportLostDevice();
        return 0;
    }
    return n;
}

bool SerialLink::readLineByte(uint8_t* byte)
{
    if (!PortOpen())
        return false;
    // A time-out returns false without any report; only a failed read on a lost device is
    // reported.
    switch (m_port->readByte(byte)) {
    case SerialPort::ReadResult::Byte:
        return true;
    case SerialPort::ReadResult::Failed:
        if (m_port->lost())
            reportLostDevice();
        return false;
    case SerialPort::ReadResult::TimedOut:
        return false;
    }
    return false;
}

int SerialLink::ReadBytes(uint8_t* buffer, int max)
{
    if (!PortOpen())
        return -1;
    const int n = m_port->readAvailable(buffer, max);
    // Every negative count becomes -1, whether reported or not; 0 means nothing was waiting.
    if (n < 0 && m_port->lost())
        reportLostDevice();
    return n < 0 ? -1 : n;
}

bool SerialLink::WriteRaw(uint8_t byte)
{
    // With no port, or a failure already reported, it answers stop without writing.
    if (!PortOpen() || m_failureReported)
        return true;
    // Not cut short by the operator's stop: the stop signal goes out this way
    // too. A line held off (CTS) for a second counts as a failed write.
    for (int slice = 0; slice < 1000 / kWaitSliceMs; ++slice) {
        // Each WouldBlock waits one slice: with kWaitSliceMs at 50 that is 20 slices, so a write
        // still blocked after about one second answers stop.
        switch (m_port->writeByte(byte)) {
        case SerialPort::WriteResult::Written:
            return false;
        case SerialPort::WriteResult::Failed:
            return reportLostDevice();
        case SerialPort::WriteResult::WouldBlock:
            if (m_port->waitForWritable(kWaitSliceMs) == SerialPort::WaitResult::Failed)
                return reportLostDevice();
            break;
        }
    }
    return true;
}

uint8_t SerialLink::ReadChar()
{
    uint8_t b = 0;
    if (!readLineByte(&b))
        return 0;
    // Decoding uses the current ConversionMode and the configured pause character.
    return DecodeFromLine(b, ConversionMode, PauseChar());
}

SerialLink::InputWait SerialLink::WaitForInput(int timeoutMs)
{
    if (!PortOpen())
        return InputWait::Failed;
    switch (m_port->waitForInput(timeoutMs)) {
    case SerialPort::WaitResult::Ready:
        return InputWait::Ready;
    case SerialPort::WaitResult::TimedOut:
        return InputWait::TimedOut;
    case SerialPort::WaitResult::Failed:
        break;
    }
    // A failed wait while the device is still present counts as a time-out, so the caller's loop
    // tries again.
    if (m_port->lost()) {
        reportLostDevice();
        return InputWait::Failed;
    }
    return InputWait::TimedOut;
}

void SerialLink::showLamps(const ModemStatus& status, bool dsr, bool cts)
{
    // Only changes go to the window: the lamps follow every character sent.
    if (dsr && m_dsrShown != status.dsr) {
        // The shown states start empty after each open, so the first status always reaches the
        // window.
        m_dsrShown = status.dsr;
        m_view.setDsrLamp(status.dsr);
    }
    if (cts && m_ctsShown != status.cts) {
        m_ctsShown = status.cts;
        m_view.setCtsLamp(status.cts);
    }
}

std::optional<ModemStatus> SerialLink::UpdateLamps()
{
    if (!PortOpen())
        return std::nullopt;
    // Refreshes both lamps at once; SendChar refreshes them one at a time around its DSR check.
    const std::optional<ModemStatus> status = m_port->modemStatus();
    if (status)
        showLamps(*status, true, true);
    else if (m_port->lost())
        reportLostDevice();
    return status;
}

bool SerialLink::writeAndDrain(uint8_t byte, bool drain)
{
    // Unlike WriteRaw there is no time limit: WouldBlock retries slice by slice until written,
    // failed or stopped by the operator.
    for (;;) {
        switch (m_port->writeByte(byte)) {
        case SerialPort::WriteResult::Written:
            break;
        case SerialPort::WriteResult::WouldBlock:
            // Output held (CTS, a full queue): wait without spinning.
            if (m_state.abortRequested())
                return true;
            if (m_port->waitForWritable(kWaitSliceMs) == SerialPort::WaitResult::Failed)
                return reportLostDevice();
            continue;
        case SerialPort::WriteResult::Failed:
            return reportLostDevice();
        }
        break;
    }
    // Raw selection digits skip the drain; other characters wait until the byte has left.
    if (!drain)
        return false;
    // The port reads its own queue while it waits; asking first as well
    // would double the queries of every character.
    for (;;) {
        const SerialPort::WaitResult drained = m_port->waitForDrained(kWaitSliceMs);
        if (drained == SerialPort::WaitResult::Ready)
            break;
        if (drained == SerialPort::WaitResult::Failed)
            return reportLostDevice();
        if (m_state.abortRequested())
            return true;
    }
    // A drain can finish while the device is gone, so the loss is checked once more.
    if (m_port->lost())
        return reportLostDevice();
    return false;
}

bool SerialLink::SendChar(uint8_t c)
{
    // With op4 on, a space is dropped and counts as sent, before any port check.
    if (yes(m_options.op4) && c == 0x20)
        return false;
    if (!PortOpen())
        return true;
    if (m_failureReported)
        return true;

    if (RawSelectionMode)
        return writeAndDrain(c, false);

    // A character with no line code is skipped, not treated as a failure.
    const std::optional<uint8_t> b = EncodeForLine(c, ConversionMode);
    if (!b)
        return false;

    // The control's flow control, looked at before every character. A
    // control sends nothing else to a PC that is sending, so either form of
    // DC3 (0x13, or 0x93 with the tape code's parity bit) pauses whatever the
    // pause option says, and CAN stops the send wherever it comes.
    uint8_t x = 0;
    // Every waiting byte is read before sending; bytes other than DC3 and CAN are discarded.
    while (BytesWaiting() > 0) {
        if (!readLineByte(&x))
            break;
        const uint8_t code = x & 0x7F;
        if (code == TapeCode::CAN)
            return true;
        if (code != TapeCode::DC3)
            continue;
        // After a DC3 it waits for DC1; bytes in between are dropped, except CAN, which stops the
        // send.
        int slices = 0; // wait slices that passed without a byte
        for (;;) {
            while (BytesWaiting() == 0) {
                if (m_state.abortRequested())
                    return true;
                if (m_failureReported)
                    return true;
                // A wait that fails would return at once every time: stop
                // rather than spin.
                const SerialPort::WaitResult waited = m_port->waitForInput(kWaitSliceMs);
                if (waited == SerialPort::WaitResult::Failed || m_port->lost())
                    return reportLostDevice();
                // Only the kHoldShownAfterSlices-th empty slice, the second, tells the observer,
                // once per hold, so a DC1 arriving within one 50 ms slice shows nothing.
                if (waited != SerialPort::WaitResult::Ready && ++slices == kHoldShownAfterSlices &&
                    m_holdObserver)
                    m_holdObserver(true);
            }
            uint8_t y = 0;
            if (!readLineByte(&y))
                continue;
            if ((y & 0x7F) == TapeCode::CAN)
                return true;
            if ((y & 0x7F) == TapeCode::DC1)
                break;
        }
        // The release is told only when the hold was told.
        if (slices >= kHoldShownAfterSlices && m_holdObserver)
            m_holdObserver(false);
    }
    if (m_failureReported)
        return true;

    // Line checks and lamps.
    if (const std::optional<ModemStatus> status = m_port->modemStatus()) {
        // Carrier loss stops only a send (TransferDirection 1) whose profile has Signal 0, and
        // only while op13 is off.
        if (!status->carrierDetect && m_profile.send.Signal == 0 &&
            m_state.TransferDirection == 1 && !yes(m_options.op13)) {
            m_state.log(S("  回線ﾁｪｯｸ異常の為送信中止\n"));
            m_state.log(S("  ※回線ﾁｪｯｸを行わない:N→Y\n"));
            return true;
        }
        // The DSR lamp is shown before the DSR check and the CTS lamp after it, so a stop on DSR
        // leaves the CTS lamp as it was.
        showLamps(*status, true, false);
        if (!status->dsr && yes(m_options.op14)) {
            m_state.log(S("  DSR信号OFFの為送信中止\n"));
            m_state.log(S("  ※DSR信号を併用処理を行う:Y→N\n"));
            return true;
        }
        showLamps(*status, false, true);
    } else if (m_port->lost()) {
        // When the lines cannot be read, both checks are skipped unless the device is gone.
        return reportLostDevice();
    }

    // Writes the encoded byte, not c.
    return writeAndDrain(*b, true);
}
