/*
 * Tests SerialLink::OpenPort and the PosixSerialPort beneath it, on pseudo-terminal pairs and on
 * in-memory lines supplied by LinkFixture. The pty tests read the line's termios2 back after an
 * open to check speed, stop bits, flow control and raw mode; they also check that a close restores
 * what was found and that a port locked or held by another process is refused. The memory tests
 * make single operations fail through MemoryLine's failing set, then check the message box and log
 * line of each failure, the handshake limits, the modem lamps, the DTR/RTS order and the
 * auto-switch selection sent between timed waits. Each test sets profile and options before
 * calling OpenPort, because the open reads them.
 */
#include "common/transfer_control.h"
#include "link_fixture.h"
#include "platform/posix_serial_port.h"
#include "platform/posix_termios.h"

#include <QFile>

#include <chrono>
#include <thread>

#include <poll.h>
#include <signal.h>

namespace {

using OpenPortPty = LinkFixture;
using OpenPortMemory = LinkFixture;

// Send (direction 1) with speed code 2, which kLineCases shows becomes B9600, code 2 and STbit 0,
// which gives one stop bit; the log must list every setup step in exactly this order.
TEST_F(OpenPortPty, SendAsciiAt9600SetsTheLineAndLogsEachStep)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    usePty(pty);
    profile.send.Speed = 2;
    profile.send.Code = 2;
    profile.send.STbit = 0;
    // Set beforehand so that the check after the open shows OpenPort clears it.
    state.SendPrepared = true;

    ASSERT_TRUE(link.OpenPort(1));

    const termios2 t = pty.lineTermios();
    EXPECT_EQ(t.c_cflag & CBAUD, unsigned(B9600));
    EXPECT_FALSE(t.c_cflag & CSTOPB);
    // With the options LinkFixture leaves, the stop character is 0x93; kLineCases shows DC3_0X93
    // "N" giving 0x13 instead.
    EXPECT_EQ(t.c_cc[VSTOP], 0x93);
    EXPECT_EQ(t.c_cc[VSTART], 0x11);
    // The kernel is given no XON/XOFF on a send: SendChar reads the control's pause and resume
    // bytes itself, as the SendChar tests show.
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF));
    EXPECT_FALSE(t.c_cflag & CRTSCTS);
    // Raw bytes: no echo, no line editing, no translation; carrier is read, not obeyed.
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_FALSE(t.c_iflag & (ICRNL | INLCR | ISTRIP));
    EXPECT_FALSE(t.c_oflag & OPOST);
    EXPECT_TRUE(t.c_cflag & (CLOCAL | CREAD));

    EXPECT_FALSE(state.SendPrepared);
    EXPECT_EQ(logMessages(), QStringList({
                                 "  COM5 ﾎﾟｰﾄｵｰﾌﾟﾝ",
                                 "  通信速度は 9600",
                                 "  ﾃﾞｰﾀ長7　ﾊﾟﾘﾃｨ偶数",
                                 "  ｽﾄｯﾌﾟﾋﾞｯﾄ1",
                                 "  通信ﾌﾟﾛﾄｺﾙ標準",
                                 "  一時停止ｺｰﾄﾞ0x93",
                                 "  開始ｺｰﾄﾞ0x11",
                                 "  通信設定完了",
                                 "  通信ﾀｲﾑｱｳﾄ設定取得完了",
                                 "  通信ﾀｲﾑｱｳﾄ設定完了",
                                 "  通信回線初期化完了",
                                 // a pseudo-terminal has no modem lines
                                 "  ※ﾓﾃﾞﾑ信号が読めない為､DSR･回線ﾁｪｯｸは行いません",
                             }));
    // No box and no lamps: lamps appear only when the modem lines can be read, which a pty cannot
    // do.
    EXPECT_TRUE(view.boxes.isEmpty());
    EXPECT_TRUE(view.lamps.isEmpty());
}

// One profile setting per row in the first columns, then the termios2 fields expected from it.
struct LineCase
{
    const char* name;
    int direction, speed, code, stbit, buff, control;
    const char* dc3;
    // BOTHER for a rate with no B constant, for example 14400, whose value is then read from
    // c_ospeed alone.
    speed_t baudCode;
    unsigned ospeed;
    unsigned csize;
    bool parity, twoStop, ixon, ixoff, rtscts;
    unsigned char vstop;
};

// Speed codes 0 to 4 give 2400, 4800, 9600, 14400 and 19200; STbit 1 gives two stop bits and 2 is
// also rounded up to two; receive Buff 3 turns on IXOFF, unless Control 1 asks for RTS/CTS
// instead.
const LineCase kLineCases[] = {
    {"send ISO 14400 one stop", 1, 3, 0, 0, 0, 0, "Y", BOTHER, 14400, CS8, false, false, false,
     false, false, 0x93},
    {"send EIA 19200 two stop", 1, 4, 1, 1, 0, 0, "Y", B19200, 19200, CS8, false, true, false,
     false, false, 0x93},
    {"send punch ASCII fixed 8N2 4800", 1, 5, 2, 0, 0, 0, "Y", B4800, 4800, CS8, false, true, false,
     false, false, 0x93},
    {"send RTS/CTS", 1, 2, 0, 0, 0, 1, "Y", B9600, 9600, CS8, false, false, false, false, true,
     0x93},
    {"send DC3 0x13", 1, 0, 0, 0, 0, 0, "N", B2400, 2400, CS8, false, false, false, false, false,
     0x13},
    {"send 1.5 stop bits become two", 1, 1, 0, 2, 0, 0, "Y", B4800, 4800, CS8, false, true, false,
     false, false, 0x93},
    // A reception pauses the control itself; the kernel never takes the
    // control's bytes off the line (no IXON: in EIA 0x13 is the digit 3).
    {"receive detect, XOFF when full, no IXON", 2, 2, 0, 0, 3, 0, "Y", B9600, 9600, CS8, false,
     false, false, true, false, 0x93},
    {"receive ASCII 7E", 2, 2, 1, 0, 3, 0, "Y", B9600, 9600, CS7, true, false, false, true, false,
     0x93},
    {"receive RTS/CTS instead of XON/XOFF", 2, 4, 3, 0, 3, 1, "N", B19200, 19200, CS8, false, false,
     false, false, true, 0x13},
};

// Each case twice: the termios the settings record becomes, and the termios a
// pseudo-terminal keeps (a pty forces CS8 without parity, so format is checked
// on the record's termios only).
TEST_F(OpenPortPty, LineSettingsFollowTheProfile)
{
    for (const LineCase& c : kLineCases) {
        SCOPED_TRACE(c.name);
        options.DC3_0X93 = c.dc3;
        auto& s = profile.send;
        auto& r = profile.receive;
        // Send and receive get the same values, so only the direction passed to OpenPort decides
        // which block is read.
        s.Speed = r.Speed = c.speed;
        s.Code = r.Code = c.code;
        s.STbit = r.STbit = c.stbit;
        s.Buff = r.Buff = c.buff;
        s.Control = r.Control = c.control;

        // PARODD is expected clear in every row, because the only row with parity is even.
        auto check = [&](const termios2& t, bool format) {
            EXPECT_EQ(t.c_cflag & CBAUD, c.baudCode);
            EXPECT_EQ(t.c_ospeed, c.ospeed);
            if (format) {
                EXPECT_EQ(t.c_cflag & CSIZE, c.csize);
                EXPECT_EQ(bool(t.c_cflag & PARENB), c.parity);
                EXPECT_FALSE(t.c_cflag & PARODD);
            }
            EXPECT_EQ(bool(t.c_cflag & CSTOPB), c.twoStop);
            EXPECT_EQ(bool(t.c_iflag & IXON), c.ixon);
            EXPECT_EQ(bool(t.c_iflag & IXOFF), c.ixoff);
            EXPECT_EQ(bool(t.c_cflag & CRTSCTS), c.rtscts);
            EXPECT_EQ(t.c_cc[VSTOP], c.vstop);
            EXPECT_EQ(t.c_cc[VSTART], 0x11);
        };

        // ApplyLineSettings starts from a zeroed termios2, so the data format checked comes only
        // from the LineSettings record that OpenPort wrote.
        auto line = useMemoryLine();
        ASSERT_TRUE(link.OpenPort(c.direction));
        termios2 fromRecord{};
        ApplyLineSettings(fromRecord, line->settings);
        check(fromRecord, true);
        // Closed before the pty round, so the second open builds a fresh port on the pty.
        link.ClosePort();

        PtyPair pty;
        ASSERT_TRUE(pty.ok());
        usePty(pty);
        ASSERT_TRUE(link.OpenPort(c.direction));
        check(pty.lineTermios(), false);
        link.ClosePort();
        // Cleared so that the log of one case does not carry over into the next.
        state.LogText.clear();
    }
}

// STbit 2 stands for 1.5 stop bits; the log must put the substitution note on the line right after
// the 1.5 line.
TEST_F(OpenPortPty, OneAndAHalfStopBitsAreLoggedWithTheSubstitute)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    usePty(pty);
    profile.send.STbit = 2;
    ASSERT_TRUE(link.OpenPort(1));
    const QStringList log = logMessages();
    const qsizetype at = log.indexOf("  ｽﾄｯﾌﾟﾋﾞｯﾄ1.5");
    ASSERT_GE(at, 0);
    EXPECT_EQ(log.value(at + 1), "  ※ｽﾄｯﾌﾟﾋﾞｯﾄ1.5は設定できない為ｽﾄｯﾌﾟﾋﾞｯﾄ2で代用");
}

TEST_F(OpenPortPty, APortInUseCannotBeOpenedAgain)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    usePty(pty);
    ASSERT_TRUE(link.OpenPort(1));

    TransferControl otherControl;
    TransferState otherState{otherControl, clock};
    RecordingTransferView otherView;
    // A second link with its own state and view but the same options, profile and ports, so it
    // aims at the same device.
    SerialLink other(otherState, options, profile, ports, otherView);
    const QString lockFolder = locks.path();
    // Its ports use the same lock folder, so they see the lock file that the first link's open
    // wrote.
    other.setPortFactory([lockFolder] {
        auto port = std::make_unique<PosixSerialPort>();
        port->setLockFolder(lockFolder);
        return port;
    });
    EXPECT_FALSE(other.OpenPort(1));
    EXPECT_EQ(otherView.boxTexts(), QStringList("COM5の通信ﾎﾟｰﾄが開きません｡!!"));
    EXPECT_TRUE(otherState.LogText.contains("  COM5　ﾎﾟｰﾄが開かず中止\n"));

    link.ClosePort();
    // Closing the first link removes its lock, so the same request now succeeds.
    EXPECT_TRUE(other.OpenPort(1)); // free again once closed
}

// A line as another program might have left it: slow, two stop bits, RTS/CTS,
// carrier obeyed, no hang-up on close, cooked input with echo.
termios2 LeftByAnotherProgram(termios2 t)
{
    // 1200 is a rate that no profile speed produces, so a restore after a transfer can be told
    // apart from the transfer's own setting.
    SetBaud(t, 1200);
    t.c_cflag |= CSTOPB | CRTSCTS;
    t.c_cflag &= ~(CLOCAL | HUPCL);
    t.c_iflag |= ICRNL | IXON | IXANY;
    t.c_oflag |= OPOST | ONLCR;
    t.c_lflag |= ICANON | ECHO | ISIG;
    t.c_cc[VSTOP] = 0x13;
    t.c_cc[VSTART] = 0x11;
    // VMIN and VTIME are given non-zero values so that the c_cc comparison also covers them.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 7;
    return t;
}

// Compares the four flag words, both speeds and the whole c_cc array byte for byte.
void ExpectSameTermios(const termios2& got, const termios2& want)
{
    EXPECT_EQ(got.c_iflag, want.c_iflag);
    EXPECT_EQ(got.c_oflag, want.c_oflag);
    EXPECT_EQ(got.c_cflag, want.c_cflag);
    EXPECT_EQ(got.c_lflag, want.c_lflag);
    EXPECT_EQ(got.c_ispeed, want.c_ispeed);
    EXPECT_EQ(got.c_ospeed, want.c_ospeed);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(got.c_cc), sizeof got.c_cc),
              QByteArray(reinterpret_cast<const char*>(want.c_cc), sizeof want.c_cc));
}

// Runs for both directions; speed code 4 is 19200, which differs from the 1200 left on the line.
TEST_F(OpenPortPty, ClosingPutsTheLineBackAsItWasFound)
{
    for (int direction : {1, 2}) {
        SCOPED_TRACE(direction);
        PtyPair pty;
        ASSERT_TRUE(pty.ok());
        usePty(pty);
        const termios2 found = pty.setLineTermios(LeftByAnotherProgram(pty.lineTermios()));
        profile.send.Speed = profile.receive.Speed = 4;
        profile.send.STbit = profile.receive.STbit = 0;

        ASSERT_TRUE(link.OpenPort(direction));
        // Without a change at the open, the restore check after the close would pass trivially.
        ASSERT_NE(pty.lineTermios().c_ospeed, found.c_ospeed); // the transfer's own settings
        link.ClosePort();
        ExpectSameTermios(pty.lineTermios(), found);
    }
}

TEST_F(OpenPortPty, APortAnotherProgramHoldsIsRefusedNamingTheProgram)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    usePty(pty);
    const termios2 found = pty.setLineTermios(LeftByAnotherProgram(pty.lineTermios()));
    // Another process keeps the slave open; the refusal must name that process as "sleep" together
    // with its pid.
    SlaveHolder holder(pty.slavePath());
    ASSERT_TRUE(holder.ok());
    const QString reason =
        pty.slavePath() + ": in use by sleep (pid " + QString::number(holder.pid()) + ")";

    EXPECT_FALSE(link.OpenPort(1));
    EXPECT_EQ(view.boxTexts(), QStringList("COM5の通信ﾎﾟｰﾄが開きません｡!!"));
    EXPECT_EQ(logMessages(), QStringList({"  COM5　ﾎﾟｰﾄが開かず中止", "  ※" + reason}));
    ExpectSameTermios(pty.lineTermios(), found); // not even opened

    // Opening the port directly gives Busy and the same reason text, so the link logs the port's
    // errorString unchanged.
    PosixSerialPort port;
    port.setLockFolder(locks.path());
    EXPECT_FALSE(port.open(pty.slavePath()));
    EXPECT_EQ(port.openError(), SerialPort::OpenError::Busy);
    EXPECT_EQ(port.errorString(), reason);
}

TEST_F(OpenPortPty, LockFilesOfLivingProcessesAreHonouredAndStaleOnesCleared)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    usePty(pty);
    // The lock name drops the five characters "/dev/" and turns the remaining slashes into
    // underscores, so /dev/pts/3 gives LCK..pts_3.
    const QString lockFile = locks.path() + "/LCK.." + pty.slavePath().mid(5).replace('/', '_');

    auto writeLock = [&](int pid) {
        QFile f(lockFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The pid is padded on the left to ten characters and followed by a newline.
        f.write(QByteArray::number(pid).rightJustified(10, ' ') + "\n");
    };
    writeLock(1); // init always lives
    EXPECT_FALSE(link.OpenPort(1));

    // Steps down from 999999 until kill with signal 0 fails, and takes that pid as one that no
    // process holds.
    int deadPid = 999999;
    while (::kill(deadPid, 0) == 0)
        --deadPid;
    writeLock(deadPid);
    // A lock naming a pid with no process is taken over: after the open the file holds this
    // process's pid.
    ASSERT_TRUE(link.OpenPort(1));
    QFile f(lockFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().trimmed().toInt(), int(::getpid()));
    f.close();
    link.ClosePort();
    // Closing the link removes the lock file it wrote.
    EXPECT_FALSE(QFile::exists(lockFile));
}

// Receive Buff 3 gives limits of 1024 and 3072, input XON/XOFF, DTR/RTS handshaking, a 3000 ms
// total read timeout with no interval timeout, queues of 1024 each, and a purge.
TEST_F(OpenPortMemory, ReceiveBufferSetsLimitsAndHandshakes)
{
    auto line = useMemoryLine();
    profile.receive.Buff = 3;
    ASSERT_TRUE(link.OpenPort(2));
    EXPECT_EQ(line->settings.xonLimit, 1024);
    EXPECT_EQ(line->settings.xoffLimit, 3072);
    EXPECT_TRUE(line->settings.xonXoffInput);
    EXPECT_FALSE(line->settings.xonXoffOutput) << "the control's bytes are the reception's";
    EXPECT_EQ(line->settings.dtrControl, LineSettings::LineControl::Handshake);
    EXPECT_EQ(line->settings.rtsControl, LineSettings::LineControl::Handshake);
    EXPECT_EQ(line->timeouts.readIntervalMs, 0);
    EXPECT_EQ(line->timeouts.readTotalConstantMs, 3000);
    EXPECT_TRUE(line->events.contains("queues 1024 1024"));
    EXPECT_TRUE(line->events.contains("purge"));
    // The protocol line that the 9600 send test expects is not logged on this receive.
    EXPECT_FALSE(logMessages().contains("  通信ﾌﾟﾛﾄｺﾙ標準"));
}

TEST_F(OpenPortMemory, SendBufferSetsLimitsAndTheSwitchesOfASelfPacedSend)
{
    auto line = useMemoryLine();
    // Set as left behind so the test can show that the open turns it off.
    line->settings.xonXoffOutput = true; // as a previous program left the port
    line->settings.parity = LineSettings::Parity::Odd;
    profile.send.Buff = 19;
    profile.send.Code = 7; // no listed code: format stays as the port had it
    ASSERT_TRUE(link.OpenPort(1));
    // Send Buff 19 gives limits of 200 and 500.
    EXPECT_EQ(line->settings.xonLimit, 200);
    EXPECT_EQ(line->settings.xoffLimit, 500);
    EXPECT_FALSE(line->settings.xonXoffOutput);
    EXPECT_FALSE(line->settings.xonXoffInput);
    EXPECT_TRUE(line->settings.discardNull);
    EXPECT_EQ(line->settings.parity, LineSettings::Parity::Odd);
    EXPECT_TRUE(logMessages().contains("  ﾃﾞｰﾀ長･ﾊﾟﾘﾃｨはﾎﾟｰﾄの設定のまま"));
}

// The default map sends COM15 to /dev/ttyACM6, so the memory line is placed on that path.
TEST_F(OpenPortMemory, PortNamesAboveNineMap)
{
    useMemoryLine("/dev/ttyACM6");
    profile.send.Port = "COM15";
    EXPECT_TRUE(link.OpenPort(1));
    EXPECT_TRUE(logMessages().contains("  COM15 ﾎﾟｰﾄｵｰﾌﾟﾝ"));
}

struct FailureCase
{
    const char* name;
    const char* failing; // operation that fails, or "" (then the profile is at fault)
    int speed;
    const char* port;
    const char* message;
    const char* logLine;
};

// An empty port name and the no-usable-port entry both give the not-set message; speed code 6 is
// out of range.
const FailureCase kFailureCases[] = {
    {"port missing", "", 1, "COM5", "COM5の通信ﾎﾟｰﾄが開きません｡!!", "  COM5　ﾎﾟｰﾄが開かず中止"},
    {"no port set", "", 1, "", "通信ﾎﾟｰﾄが未設定です。｡!!", "  　通信ﾎﾟｰﾄが未設定の為中止"},
    {"no usable port entry", "", 1, "有効ﾎﾟｰﾄ無し", "通信ﾎﾟｰﾄが未設定です。｡!!",
     "  　通信ﾎﾟｰﾄが未設定の為中止"},
    {"speed out of range", "", 6, "COM5", "通信設定（速度）を確認してください!!",
     "  通信速度設定不良の為中止"},
    {"settings unreadable", "readSettings", 1, "COM5", "通信ｴﾗｰ!!", "  通信ｴﾗｰ（その他）の為中止"},
    {"settings refused", "writeSettings", 1, "COM5", "通信設定ｴﾗｰ!!", "  通信設定が不良の為中止"},
    {"time-outs unreadable", "readTimeouts", 1, "COM5", "ﾀｲﾑｱｳﾄ!!",
     "  通信ﾀｲﾑｱｳﾄ設定取得不良の為中止"},
    {"time-outs refused", "writeTimeouts", 1, "COM5", "ﾀｲﾑｱｳﾄ!!", "  通信ﾀｲﾑｱｳﾄ設定不良の為中止"},
    {"purge fails", "purge", 1, "COM5", "回線初期化ｴﾗｰ!!", "  通信回線初期化ｴﾗｰの為中止"},
};

TEST_F(OpenPortMemory, EachFailureShowsItsMessageAndLogsItsLine)
{
    for (const FailureCase& c : kFailureCases) {
        SCOPED_TRACE(c.name);
        // Only "port missing" uses a path that nothing maps to; the other cases use /dev/ttyUSB4,
        // which COM5 maps to by default.
        auto line = useMemoryLine(QString(c.name) == "port missing" ? "/dev/none" : "/dev/ttyUSB4");
        if (*c.failing)
            line->failing.insert(c.failing);
        profile.send.Speed = c.speed;
        profile.send.Port = QString::fromUtf8(c.port);
        // The fixture is shared by every case, so the boxes and the log are emptied before each
        // one.
        view.boxes.clear();
        state.LogText.clear();

        EXPECT_FALSE(link.OpenPort(1));
        ASSERT_EQ(view.boxes.size(), 1);
        EXPECT_EQ(view.boxes[0].kind, BoxRequest::Kind::ShowMessage);
        EXPECT_EQ(view.boxes[0].text, QString::fromUtf8(c.message));
        EXPECT_TRUE(logMessages().contains(QString::fromUtf8(c.logLine)))
            << state.LogText.toStdString();
        // A port that is not fully set up is closed again: nothing, not even
        // the stop signal of the caller's stop handling, goes out on it.
        EXPECT_FALSE(link.PortOpen());
        EXPECT_TRUE(line->output.isEmpty());
    }
}

// A stored name that is not a COM name stops the open before any device call, so the line records
// no event at all.
TEST_F(OpenPortMemory, NoPortSetTriesNoDevice)
{
    auto line = useMemoryLine();
    profile.send.Port = QString::fromUtf8("設定ﾎﾟｰﾄ無し");
    EXPECT_FALSE(link.OpenPort(1));
    EXPECT_TRUE(line->events.isEmpty());
}

TEST_F(OpenPortMemory, LampsShowTheModemLinesAtOpenOrTheLogSaysTheyCannotBeRead)
{
    const QString unreadable = "  ※ﾓﾃﾞﾑ信号が読めない為､DSR･回線ﾁｪｯｸは行いません";
    auto line = useMemoryLine();
    // CTS off and DSR on, which show as "CTS ○" and "DSR blue".
    line->modem = ModemStatus{false, true, true};
    ASSERT_TRUE(link.OpenPort(1));
    EXPECT_EQ(view.lamps, QStringList({"DSR blue", "CTS ○"}));
    EXPECT_FALSE(logMessages().contains(unreadable));

    // With no modem status, no lamp is set, and the single note saying the lines cannot be read is
    // the last line of the open's log.
    line->modem.reset();
    view.lamps.clear();
    state.LogText.clear();
    ASSERT_TRUE(link.OpenPort(1));
    EXPECT_TRUE(view.lamps.isEmpty());
    EXPECT_EQ(logMessages().filter(QString::fromUtf8("ﾓﾃﾞﾑ")), QStringList(unreadable));
    EXPECT_EQ(logMessages().last(), unreadable);
}

// op5 "Y" raises DTR, and the very next line event must raise RTS.
TEST_F(OpenPortMemory, DtrAlwaysOnRaisesDtrThenRts)
{
    auto line = useMemoryLine();
    options.op5 = "Y";
    ASSERT_TRUE(link.OpenPort(1));
    const qsizetype dtr = line->events.indexOf("raiseDtr");
    ASSERT_GE(dtr, 0);
    EXPECT_EQ(line->events.value(dtr + 1), "raiseRts");
    EXPECT_TRUE(logMessages().contains("  DTR信号を常にONに設定"));
}

// The number the operator types, the waits expected in milliseconds, and the line's output seen at
// each wait.
struct SelectionCase
{
    const char* number;
    QList<int> sleeps;
    QStringList outputAtEachSleep;
};

TEST_F(OpenPortMemory, AutoSwitchSendsTheSelectionRawWithThreeSecondWaits)
{
    // A 3000 ms wait follows each character; digits are written and dashes are not, so "1-2" shows
    // "1", then "12" after the second wait.
    const SelectionCase cases[] = {
        {"2", {3000}, {"2"}},
        {"1-2", {3000, 3000}, {"1", "12"}},
        {"1-3", {3000, 3000}, {"1", "13"}},
        {"--5", {3000, 3000, 3000}, {"", "", "5"}},
    };
    options.op6 = "Y";
    for (const SelectionCase& c : cases) {
        SCOPED_TRACE(c.number);
        auto line = useMemoryLine();
        clock.clear();
        QStringList seen;
        // Takes a snapshot of everything written so far at each wait.
        clock.onWait = [&](int) { seen.append(QString::fromLatin1(line->output)); };
        view.selectionAnswer = QString(c.number);
        link.ConversionMode = ConversionMode::Eia; // the digits still go out as ASCII

        ASSERT_TRUE(link.OpenPort(1));
        EXPECT_EQ(clock.waits(), c.sleeps);
        EXPECT_EQ(seen, c.outputAtEachSleep);
        // Raw selection mode must be off again once the number has gone out.
        EXPECT_FALSE(link.RawSelectionMode);
        EXPECT_EQ(link.SelectionNumber, c.number);
        EXPECT_EQ(line->settings.dtrControl, LineSettings::LineControl::Enable);
        EXPECT_EQ(line->settings.rtsControl, LineSettings::LineControl::Enable);
        EXPECT_TRUE(logMessages().contains("  ﾎﾟｰﾄ自動選択の為､DTR､RTSを常にＯＮに設定"));
    }
}

// A cancelled box (nullopt) and an empty answer both end with one error dialog, nothing written
// and no wait.
TEST_F(OpenPortMemory, AutoSwitchCancelledOrEmptyStopsWithTheErrorBox)
{
    options.op6 = "Y";
    for (const std::optional<QString>& answer :
         {std::optional<QString>(), std::optional<QString>("")}) {
        auto line = useMemoryLine();
        view.boxes.clear();
        state.LogText.clear();
        view.selectionAnswer = answer;
        EXPECT_FALSE(link.OpenPort(1));
        ASSERT_EQ(view.boxes.size(), 1);
        EXPECT_EQ(view.boxes[0].kind, BoxRequest::Kind::MessageDialog);
        EXPECT_EQ(view.boxes[0].icon, BoxIcon::Error);
        EXPECT_EQ(view.boxes[0].buttons, int(BoxButton::Ok));
        EXPECT_TRUE(view.boxes[0].atOwnerOffset);
        EXPECT_EQ(view.boxes[0].text, "自動選択番号の入力が間違っています｡\n通信を一旦中止します｡");
        EXPECT_EQ(logMessages().last(), "  自動選択番号の入力不良の為中止");
        EXPECT_FALSE(link.RawSelectionMode);
        EXPECT_TRUE(line->output.isEmpty());
        EXPECT_TRUE(clock.waits().isEmpty());
    }
}

} // namespace

// A wait on a silent line ends as soon as the transfer is asked something
// (a stop, a yield), not when its time is up.
TEST(PortWait, ARequestWakesAWaitOnASilentLine)
{
    PtyPair pty;
    ASSERT_TRUE(pty.ok());
    PosixSerialPort port;
    ASSERT_TRUE(port.open(pty.slavePath()));
    TransferControl control;
    // The port also polls the control's wake descriptor, so a request wakes its wait.
    port.setWakeDescriptor(control.wakeDescriptor());
    for (int round = 0; round < 2; ++round) { // the signal is taken down after each
        std::thread asker([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            control.requestYield();
        });
        const auto before = std::chrono::steady_clock::now();
        // An early wake is reported as TimedOut; the check below confirms it came long before the
        // 60 s limit.
        EXPECT_EQ(port.waitForInput(60000), SerialPort::WaitResult::TimedOut);
        asker.join();
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
    }
    // A zero timeout tests whether the descriptor is still readable without blocking.
    pollfd wake{control.wakeDescriptor(), POLLIN, 0};
    EXPECT_EQ(::poll(&wake, 1, 0), 0) << "the port took the signal down";
}
