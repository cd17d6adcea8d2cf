#include "common/transfer_state.h"
#include "platform/cp932.h"
#include "serial/tape_code.h"
#include "support/stream_fixture.h"
#include "transfer/receive_stream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

QByteArray isoTape(const QByteArray& text)
{
    QByteArray bytes(20, '\0');
    for (char c : text)
        bytes += char(*EncodeForLine(uint8_t(c), ConversionMode::Iso));
    return bytes + QByteArray(20, '\0');
}

// A reception from a tape in memory into a file of a fresh settings folder.
struct ReceiveFixture : StreamFixture
{
    ReceiveFixture()
    {
        job.target = home.file("O1.NC");
        job.profile.receive.Port = "COM1";
        job.profile.receive.Word = 2;
    }
    void run()
    {
        ReceiveStream stream(link, state, view, job);
        stream.run();
    }

    ReceiveJob job;
};

} // namespace

TEST(ReceiveStream, ATapeIsSavedOverTheChosenFileAndTheControlToldTheEnd)
{
    ReceiveFixture f;
    f.home.write("O1.NC", "an older program");
    f.link.input = isoTape("%\nO1\nG0X1.\n%\n");
    f.run();
    EXPECT_EQ(f.home.read("O1.NC"), QByteArray("O1\r\nG0X1."));
    EXPECT_FALSE(QFile::exists(f.home.file("O1.NC.part")));
    EXPECT_TRUE(f.state.TransferSucceeded);
    EXPECT_TRUE(f.state.ReceivedDataPending);
    EXPECT_EQ(f.state.TransferFileName, f.home.file("O1.NC"));
    EXPECT_EQ(f.link.written, QByteArray("\x14")) << "DC4 after saving";
    EXPECT_EQ(f.state.ErrorNumber, 2004);
    EXPECT_EQ(f.view.transferPanels[2], QString::fromUtf8("受信完了"));
    EXPECT_EQ(f.view.transferPanels[3], QString::fromUtf8("自動 : 4800, 2"));
    EXPECT_EQ(f.view.receivedLines, QList<QByteArray>({"O1", "G0X1."}));
    EXPECT_TRUE(f.clock.waits().contains(4000)) << "the port closes 4 s after";
    const QStringList log = f.logMessages();
    EXPECT_EQ(log.last(), QString::fromUtf8("  受信完了"));
    EXPECT_TRUE(log.contains(QString::fromUtf8("  受信ﾃﾞｰﾀ待ち")));
    EXPECT_EQ(f.home.read("kelvra_R.log"), Cp932::encode(f.state.LogText));
}

// The pause goes out without reading: every byte of a long, fast tape is in
// the file.
TEST(ReceiveStream, FlowControlNeverEatsData)
{
    QByteArray text = "%\n";
    QByteArray expected;
    for (int i = 0; i < 3000; ++i) {
        const QByteArray line = "N" + QByteArray::number(i) + "G01X" + QByteArray::number(i) + ".5";
        text += line + "\n";
        expected += (i ? "\r\n" : "") + line;
    }
    for (const char* dc3 : {"Y", "N"}) {
        ReceiveFixture run;
        run.link.input = isoTape(text + "%\n");
        run.job.options.DC3_0X93 = dc3;
        run.run();
        EXPECT_EQ(run.home.read("O1.NC"), expected) << dc3;
        EXPECT_EQ(run.view.receivedTotal, 3000);
        // A pause as the option names it when more than 512 bytes waited,
        // and the closing DC4; no byte was read by the pause.
        ASSERT_GE(run.link.written.size(), 2);
        EXPECT_EQ(run.link.written.front(), dc3[0] == 'Y' ? '\x93' : '\x13') << dc3;
        EXPECT_EQ(run.link.written.back(), '\x14');
    }
}

// "中止": without op10 nothing is kept and the chosen file is untouched;
// with op10 the lines that came are saved.
TEST(ReceiveStream, TheOperatorsStop)
{
    for (const char* op10 : {"N", "Y"}) {
        ReceiveFixture f;
        f.home.write("O1.NC", "an older program");
        f.job.options.op10 = op10;
        f.link.input = isoTape("%\nO1\nG0X1.\nG1X2.\n");
        f.link.chunk = 8;
        f.link.onRead = [&f](const QByteArray&) {
            if (f.link.input.size() < 20) // well into the data
                f.control.requestAbort();
        };
        f.run();
        EXPECT_FALSE(f.state.TransferSucceeded && op10[0] == 'N') << op10;
        EXPECT_FALSE(QFile::exists(f.home.file("O1.NC.part"))) << op10;
        EXPECT_TRUE(f.logMessages().contains(QString::fromUtf8("  手動操作にて受信待機中に中止")));
        if (op10[0] == 'N') {
            EXPECT_EQ(f.home.read("O1.NC"), QByteArray("an older program"));
            EXPECT_FALSE(f.state.ReceivedDataPending);
            EXPECT_EQ(f.link.written, QByteArray("\x14"));
            EXPECT_EQ(f.logMessages().last(), QString::fromUtf8("  受信中止　ｴﾗｰ番号 2005"));
        } else {
            EXPECT_EQ(f.home.read("O1.NC"), QByteArray("O1\r\nG0X1.\r\nG1X2."));
            EXPECT_TRUE(f.state.ReceivedDataPending);
        }
    }
}

// The device goes away mid-tape: what arrived is kept, never as a success.
TEST(ReceiveStream, ADeviceThatVanishesKeepsWhatArrived)
{
    ReceiveFixture f;
    f.link.input = isoTape("%\nO1\nG0X1.\nG1X2.\nG1X3.\n");
    f.link.chunk = 30;
    f.link.onRead = [&f](const QByteArray&) {
        f.link.deviceFailed = true;
        f.link.input.clear();
    };
    f.run();
    EXPECT_FALSE(f.state.TransferSucceeded);
    EXPECT_TRUE(f.state.ReceivedDataPending);
    EXPECT_EQ(f.home.read("O1.NC"), QByteArray("O1"));
    EXPECT_FALSE(f.state.Warning.isEmpty());
    EXPECT_TRUE(f.link.written.isEmpty()) << "nothing to a device that is gone";
}

TEST(ReceiveStream, OspTheControlNamesTheFileWithinTheFolder)
{
    struct Case
    {
        const char* header;
        const char* file;
    };
    const Case cases[] = {
        {"$PROG MIN%", "PROGMIN.MIN"},
        {"$A.SUB%", "A.SUB"},
        {"$../../EVIL%", "OSP_DATA.MIN"},
        {"$/ETC/X%", "OSP_DATA.MIN"},
    };
    for (const Case& c : cases) {
        ReceiveFixture f;
        f.job.SetNo = 6;
        QDir(f.home.path()).mkdir("osp");
        f.job.target = f.home.file("osp");
        f.link.input = isoTape(QByteArray(c.header) + "\nO1\nM30\n%\n");
        f.run();
        const QString saved = f.home.file("osp/") + c.file;
        EXPECT_EQ(f.state.TransferFileName, saved) << c.header;
        QFile file(saved);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.header;
        EXPECT_EQ(file.readAll(), QByteArray("O1\r\nM30")) << c.header;
        EXPECT_FALSE(QFile::exists(f.home.file("osp/osp_data.tmp"))) << c.header;
        EXPECT_EQ(QDir(f.home.path()).entryList(QDir::Files).filter("EVIL"), QStringList());
    }
}

TEST(ReceiveStream, AFileThatCannotBeMadeStopsBeforeThePortOpens)
{
    ReceiveFixture f;
    f.job.target = f.home.file("missing-folder/O1.NC");
    f.link.input = isoTape("%\nO1\n%\n");
    f.run();
    EXPECT_TRUE(f.link.opened.isEmpty());
    EXPECT_FALSE(f.state.TransferSucceeded);
    EXPECT_EQ(f.view.asked.size(), 1);
    EXPECT_TRUE(f.view.asked[0].contains(QString::fromUtf8("に書き込めません")));
}

TEST(ReceiveStream, ParityErrorsAreLoggedAndWarned)
{
    ReceiveFixture f;
    QByteArray bytes = isoTape("%\nO1\nX1.\n%\n");
    bytes[bytes.indexOf(char(0xD8))] = 'X';
    f.link.input = bytes;
    f.run();
    EXPECT_TRUE(f.state.TransferSucceeded);
    EXPECT_TRUE(f.state.LogText.contains(QString::fromUtf8("  ﾊﾟﾘﾃｨｴﾗｰ 1文字 行:2\n")));
    EXPECT_FALSE(f.state.Warning.isEmpty());
}

// A control that honours the pause: it punches 768 bytes at a time and
// nothing while paused. Once its bytes have all been read it must be told to
// go on, or the reception waits for ever.
TEST(ReceiveStream, APausedControlIsToldToGoOn)
{
    ReceiveFixture f;
    QByteArray text = "%\n";
    for (int i = 0; i < 500; ++i)
        text += "N" + QByteArray::number(i) + "G01X1.\n";
    QByteArray rest = isoTape(text + "%\n");
    int pausedWaits = 0;
    f.link.input.clear();
    f.link.onIdle = [&] {
        const bool paused = !f.link.written.isEmpty() && f.link.written.back() != '\x11';
        if (paused) {
            if (++pausedWaits > 1000)
                f.control.requestAbort(); // a reception that never resumes the control
            return;
        }
        f.link.input = rest.left(768);
        rest.remove(0, 768);
    };
    f.run();
    EXPECT_TRUE(f.state.TransferSucceeded);
    EXPECT_EQ(f.view.receivedTotal, 500);
    EXPECT_GT(f.link.written.count('\x11'), 0);
}

// A close of the window or a termination signal is not the operator's
// "中止": even with op10 "N" what came is saved, never as complete. Before
// the start nothing came, and nothing is kept.
TEST(ReceiveStream, AStopByAClosingProgramKeepsWhatCame)
{
    using Cause = TransferControl::StopCause;
    struct Case
    {
        Cause cause;
        bool started;
        const char* logLine;
    };
    const Case cases[] = {
        {Cause::Signal, true, "終了ｼｸﾞﾅﾙにて受信中に中断"},
        {Cause::WindowClosed, true, "ﾌﾟﾛｸﾞﾗﾑの終了にて受信中に中断"},
        {Cause::Signal, false, "終了ｼｸﾞﾅﾙにて受信待機中に中止"},
    };
    for (const Case& c : cases) {
        ReceiveFixture f;
        f.home.write("O1.NC", "an older program");
        f.job.options.op10 = "N";
        f.job.profile.receive.SE_Char = 2;
        f.link.input = c.started ? isoTape("%\nO1\nG0X1.\nG1X2.\n") : QByteArray(200, '\0');
        f.link.chunk = 8;
        f.link.onRead = [&f, &c](const QByteArray&) {
            if (f.link.input.size() < 20)
                f.control.requestAbort(c.cause);
        };
        f.run();
        const QStringList log = f.logMessages();
        EXPECT_TRUE(log.contains("  " + QString::fromUtf8(c.logLine))) << qPrintable(log.join('|'));
        EXPECT_FALSE(log.contains(QString::fromUtf8("  受信完了")));
        EXPECT_FALSE(f.state.TransferSucceeded);
        EXPECT_EQ(QDir(f.home.path()).entryList({"*.part"}, QDir::Files), QStringList());
        if (c.started) {
            EXPECT_EQ(f.home.read("O1.NC"), QByteArray("%\r\nO1\r\nG0X1.\r\nG1X2."))
                << "no closing % for a tape that did not end";
            EXPECT_TRUE(f.state.ReceivedDataPending);
            EXPECT_FALSE(f.state.Warning.isEmpty());
        } else {
            EXPECT_EQ(f.home.read("O1.NC"), QByteArray("an older program"));
        }
    }
}

// What an earlier reception left in its working file (a crash, a full
// disk, a failed rename) is never emptied or deleted by the next reception
// into the same target or folder.
TEST(ReceiveStream, AWorkingFileLeftBeforeIsNeverTouched)
{
    for (const bool osp : {false, true}) {
        ReceiveFixture f;
        QString left;
        if (osp) {
            f.job.SetNo = 6;
            QDir(f.home.path()).mkdir("osp");
            f.job.target = f.home.file("osp");
            left = "osp/osp_data.tmp";
        } else {
            left = "O1.NC.part";
        }
        f.home.write(left, "N1 kept from before");
        for (const bool stopped : {true, false}) {
            f.link.input = isoTape("%\nO1\nM30\n%\n");
            f.control.AbortRequested = stopped;
            f.state.LastCharAborted = false;
            f.run();
            EXPECT_EQ(f.home.read(left), QByteArray("N1 kept from before")) << osp << stopped;
        }
        f.control.AbortRequested = false;
        if (osp) {
            // No name came: the data get one of their own.
            EXPECT_EQ(f.state.TransferFileName, f.home.file("osp/OSP_DATA.MIN"));
            EXPECT_EQ(f.home.read("osp/OSP_DATA.MIN"), QByteArray("%\r\nO1\r\nM30"));
            EXPECT_EQ(QDir(f.home.file("osp")).entryList(QDir::Files),
                      QStringList({"OSP_DATA.MIN", "osp_data.tmp"}));
        } else {
            EXPECT_EQ(f.home.read("O1.NC"), QByteArray("O1\r\nM30"));
            EXPECT_EQ(QDir(f.home.path()).entryList({"O1*"}, QDir::Files),
                      QStringList({"O1.NC", "O1.NC.part"}));
        }
    }
}

// Targets that cannot take a file are refused before the port opens, and
// the log names no error number that never applied.
TEST(ReceiveStream, TargetsThatCannotBeFilesAreRefused)
{
    struct Case
    {
        const char* target; // in the settings folder; "" for none
        int SetNo;
    };
    const Case cases[] = {{"", 1}, {"folder", 1}, {"", 6}, {"O1.NC", 6}, {"missing/O1.NC", 1}};
    for (const Case& c : cases) {
        ReceiveFixture f;
        QDir(f.home.path()).mkdir("folder");
        f.home.write("O1.NC", "x");
        f.job.SetNo = c.SetNo;
        f.job.target = *c.target ? f.home.file(c.target) : QString();
        f.link.input = isoTape("%\nO1\n%\n");
        f.run();
        EXPECT_TRUE(f.link.opened.isEmpty()) << c.target;
        EXPECT_FALSE(f.state.TransferSucceeded) << c.target;
        EXPECT_EQ(f.view.asked.size(), 1) << c.target;
        EXPECT_EQ(f.logMessages().last(), QString::fromUtf8("  受信中止")) << c.target;
        EXPECT_EQ(QDir(f.home.path()).entryList({"*.part"}, QDir::Files), QStringList());
    }
}

// A target that is a symbolic link is written through it: the link stays,
// and the file it points to keeps its permissions.
TEST(ReceiveStream, ASymbolicLinkIsWrittenThrough)
{
    ReceiveFixture f;
    QDir(f.home.path()).mkdir("programs");
    f.home.write("programs/O1.NC", "older");
    ASSERT_EQ(::chmod(QFile::encodeName(f.home.file("programs/O1.NC")).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(f.home.file("programs/O1.NC"), f.home.file("link.NC")));
    f.job.target = f.home.file("link.NC");
    f.link.input = isoTape("%\nO1\n%\n");
    f.run();
    EXPECT_TRUE(f.state.TransferSucceeded);
    EXPECT_TRUE(QFileInfo(f.home.file("link.NC")).isSymLink());
    EXPECT_EQ(f.home.read("programs/O1.NC"), QByteArray("O1"));
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(f.home.file("programs/O1.NC")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(QDir(f.home.file("programs")).entryList(QDir::Files), QStringList({"O1.NC"}));
}

// A rename that fails at the end leaves the data where they were written,
// says so, and closes the log with the reception's end.
TEST(ReceiveStream, ARefusedFinalRenameKeepsTheDataAndClosesTheLog)
{
    ReceiveFixture f;
    f.link.input = isoTape("%\nO1\nG0X1.\n%\n");
    f.link.onRead = [&f](const QByteArray&) {
        QDir(f.home.path()).mkpath("O1.NC/in-the-way"); // a folder takes the target's place
    };
    f.run();
    EXPECT_FALSE(f.state.TransferSucceeded);
    EXPECT_EQ(f.home.read("O1.NC.part"), QByteArray("O1\r\nG0X1."));
    EXPECT_TRUE(f.logMessages().last().startsWith(QString::fromUtf8("  受信中止")))
        << qPrintable(f.logMessages().last());
}

// A full disk mid-line: the file ends with the last whole line.
TEST(ReceivedFile, AShortWriteIsCutBackToTheLastWholeLine)
{
    TempHome home;
    ReceivedFile file;
    QString error;
    ASSERT_TRUE(file.begin(home.file("F.part"), &error));
    ASSERT_TRUE(file.appendLine("N1G0X1.", &error));
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 12;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const bool written = file.appendLine("N2G0X2.", &error);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_FALSE(error.isEmpty());
    file.close();
    EXPECT_EQ(home.read("F.part"), QByteArray("N1G0X1."));
}

// A reception asked to give up its line (a server's next job) does so only
// while nothing comes from the control; a tape that has begun is received
// to its end.
TEST(ReceiveStream, AYieldEndsOnlyAQuietWait)
{
    {
        ReceiveFixture f;
        f.home.write("O1.NC", "an older program");
        f.link.onIdle = [] { QThread::msleep(10); };
        f.control.requestYield();
        f.run();
        EXPECT_FALSE(f.state.TransferSucceeded);
        EXPECT_FALSE(f.state.ReceivedDataPending);
        EXPECT_EQ(f.link.written, QByteArray()) << "no DC4: nothing was stopped at the control";
        EXPECT_EQ(f.home.read("O1.NC"), QByteArray("an older program"));
        EXPECT_EQ(QDir(f.home.path()).entryList({"*.part"}, QDir::Files), QStringList());
    }
    {
        // A control in read mode says DC1 again and again: no tape is coming.
        ReceiveFixture f;
        int said = 0;
        f.link.onIdle = [&] {
            QThread::msleep(10);
            if (++said % 20 == 0)
                f.link.input += char(0x11);
        };
        f.control.requestYield();
        f.run();
        EXPECT_FALSE(f.state.ReceivedDataPending);
        EXPECT_EQ(f.link.written, QByteArray());
    }
    {
        ReceiveFixture f;
        f.link.input = isoTape("%\nO1\nG0X1.\n%\n");
        f.link.chunk = 4;
        f.link.onRead = [&f](const QByteArray&) { f.control.requestYield(); };
        f.run();
        EXPECT_TRUE(f.state.TransferSucceeded);
        EXPECT_EQ(f.home.read("O1.NC"), QByteArray("O1\r\nG0X1."));
    }
}
