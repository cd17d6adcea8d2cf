#include "common/transfer_state.h"
#include "platform/cp932.h"
#include "serial/tape_code.h"
#include "support/stream_fixture.h"
#include "transfer/receive_stream.h"
#include "transfer/unattended_view.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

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
    EXPECT_FALSE(QFile::exists(f.home.file("O1.NC")));
    QFile kept(f.state.TransferFileName);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("O1"));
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

// An incomplete reception (a signal, a close answered "はい", F3/Escape, a
// pulled cable, a block cut by CAN or DC4, a character no program holds)
// never replaces the program the target held, nor takes the name of a new
// target: what came is kept beside it, and an empty reception leaves
// nothing. Even with op10 "N", only the operator's "中止" throws data away.
TEST(ReceiveStream, AnIncompleteReceptionNeverReplacesTheTarget)
{
    using Cause = TransferControl::StopCause;
    enum class Cut
    {
        None,
        Signal,
        Close,
        Key,
        Cable
    };
    struct Case
    {
        const char* name;
        bool osp;
        QByteArray text;
        Cut cut;
        const char* logLine; // "" for none to look for
        QByteArray kept;     // empty: nothing may be kept
    };
    const Case cases[] = {
        {"signal", false, "%\nO1\nG0X1.\nG1X2.\n", Cut::Signal, "終了ｼｸﾞﾅﾙにて受信中に中断",
         "%\r\nO1\r\nG0X1.\r\nG1X2."},
        {"close box", false, "%\nO1\nG0X1.\nG1X2.\n", Cut::Close, "ﾌﾟﾛｸﾞﾗﾑの終了にて受信中に中断",
         "%\r\nO1\r\nG0X1.\r\nG1X2."},
        {"escape", false, "%\nO1\nG0X1.\nG1X2.\n", Cut::Key, "ｷｰ操作(F3/Esc)にて受信中に中断",
         "%\r\nO1\r\nG0X1.\r\nG1X2."},
        {"pulled cable", false, "%\nO1\nG0X1.\nG1X2.\n", Cut::Cable, "",
         "%\r\nO1\r\nG0X1.\r\nG1X2."},
        {"DC4 inside a block", false, "%\nO1\nG0X1\x14", Cut::None,
         "NC機よりﾌﾞﾛｯｸの途中で終了(DC4)を受信した為中断 3行目", "%\r\nO1\r\nG0X1"},
        {"CAN inside a block", false, "%\nO1\nG0X1\x18", Cut::None, "", "%\r\nO1\r\nG0X1"},
        {"bad character after the start", false, "%\na", Cut::None,
         "NC機より受信できない文字(0xe1)を受信した為中断 2行目", ""},
        {"signal right after the start", false, "%\n", Cut::Signal, "受信ﾃﾞｰﾀが無い為､保存しない",
         ""},
        {"OSP, signal", true, "$BIG.MIN%\nO1\nG0X1.\n", Cut::Signal, "", "%\r\nO1\r\nG0X1."},
        {"OSP, signal after the header", true, "$BIG.MIN%\n", Cut::Signal, "", ""},
    };
    for (const Case& c : cases) {
        for (const bool existed : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (existed ? ", target existed" : ", target new"));
            ReceiveFixture f;
            QString target = f.home.file("O1.NC");
            if (c.osp) {
                f.job.SetNo = 6;
                QDir(f.home.path()).mkdir("osp");
                f.job.target = f.home.file("osp");
                target = f.home.file("osp/BIG.MIN");
            }
            if (existed)
                f.home.write(c.osp ? "osp/BIG.MIN" : "O1.NC", "an older program");
            f.job.options.op10 = "N";
            f.job.profile.receive.SE_Char = 2;
            f.link.input = isoTape(c.text);
            f.link.chunk = 8;
            f.link.onRead = [&f, &c](const QByteArray&) {
                if (f.link.input.size() >= 20) // the trailer: every data byte has come
                    return;
                switch (c.cut) {
                case Cut::None:
                    break;
                case Cut::Signal:
                    f.control.requestAbort(Cause::Signal);
                    break;
                case Cut::Close:
                    f.control.requestAbort(Cause::WindowClosed);
                    break;
                case Cut::Key:
                    f.control.requestAbort(Cause::Key);
                    break;
                case Cut::Cable:
                    f.link.deviceFailed = true;
                    f.link.input.clear();
                    break;
                }
            };
            f.run();

            const QStringList log = f.logMessages();
            if (*c.logLine)
                EXPECT_TRUE(log.contains("  " + QString::fromUtf8(c.logLine)))
                    << qPrintable(log.join('|'));
            EXPECT_FALSE(log.contains(QString::fromUtf8("  受信完了")));
            EXPECT_FALSE(f.state.TransferSucceeded);
            if (existed)
                EXPECT_EQ(QFileInfo(target).isFile() ? f.home.read(c.osp ? "osp/BIG.MIN" : "O1.NC")
                                                     : QByteArray("(gone)"),
                          QByteArray("an older program"));
            else
                EXPECT_FALSE(QFileInfo::exists(target));
            const QFileInfo info(target);
            const QStringList aside =
                info.dir().entryList({info.fileName() + ".incomplete-*"}, QDir::Files);
            EXPECT_EQ(info.dir().entryList({"*.part", "*.tmp"}, QDir::Files), QStringList());
            if (c.kept.isEmpty()) {
                EXPECT_EQ(aside, QStringList());
                EXPECT_FALSE(f.state.ReceivedDataPending);
                EXPECT_EQ(info.dir().entryList({info.fileName() + "*"}, QDir::Files),
                          existed ? QStringList{info.fileName()} : QStringList());
                continue;
            }
            ASSERT_EQ(aside.size(), 1);
            const QString kept = info.dir().filePath(aside.front());
            QFile file(kept);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), c.kept) << "no closing % for a tape that did not end";
            EXPECT_TRUE(f.state.ReceivedDataPending);
            EXPECT_EQ(f.state.TransferFileName, kept) << "the window loads what was kept";
            EXPECT_TRUE(f.state.Warning.contains(kept)) << qPrintable(f.state.Warning);
            EXPECT_TRUE(log.contains(QString::fromUtf8("  受信が途中で終わった為､受信したﾃﾞｰﾀは ") +
                                     kept + QString::fromUtf8(" に保存")))
                << qPrintable(log.join('|'));
        }
    }
}

// A file saved in the target while the data came is newer than the
// reception: it stays, and the data go beside it. An unchanged target is
// replaced as usual.
TEST(ReceiveStream, ATargetChangedDuringTheReceptionIsNotReplaced)
{
    for (const bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "target existed" : "target new");
        ReceiveFixture f;
        if (existed)
            f.home.write("O1.NC", "an older program");
        f.link.input = isoTape("%\nO1\nG0X1.\n%\n");
        f.link.chunk = 8;
        bool saved = false;
        f.link.onRead = [&](const QByteArray&) {
            if (!saved && f.link.input.size() < 30) {
                saved = true;
                QThread::msleep(10); // a stamp the file system can tell apart
                f.home.write("O1.NC", "saved meanwhile");
            }
        };
        f.run();
        EXPECT_TRUE(f.state.TransferSucceeded) << "the tape itself came whole";
        EXPECT_EQ(f.home.read("O1.NC"), QByteArray("saved meanwhile"));
        const QStringList aside = QDir(f.home.path()).entryList({"O1.NC.received-*"}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(f.home.read(aside.front()), QByteArray("O1\r\nG0X1."));
        EXPECT_EQ(f.state.TransferFileName, f.home.file(aside.front()));
        EXPECT_TRUE(f.state.Warning.contains(f.home.file(aside.front())));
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
    // A folder takes the target's place meanwhile, so the data must go
    // beside it, under a name one byte too long for the file system.
    const QString name = QString(250 - 3, QLatin1Char('L')) + ".NC";
    f.job.target = f.home.file(name);
    f.link.input = isoTape("%\nO1\nG0X1.\n%\n");
    f.link.onRead = [&](const QByteArray&) { QDir(f.home.path()).mkpath(name + "/in-the-way"); };
    f.run();
    EXPECT_FALSE(f.state.TransferSucceeded);
    EXPECT_EQ(f.home.read(name + ".part"), QByteArray("O1\r\nG0X1."));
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

// A run nobody watches (the command line's END) never waits on a box: each
// question gets the answer its starter asked for, and the log keeps both.
TEST(ReceiveStream, AnUnattendedRunWaitsOnNoBox)
{
    BoxRequest question;
    question.buttons = BoxButton::Yes | BoxButton::No;
    BoxRequest message;
    message.buttons = BoxButton::Ok;
    BoxRequest cancelOnly;
    cancelOnly.buttons = BoxButton::Cancel;
    EXPECT_EQ(UnattendedView::answerOf(question), BoxButton::Yes);
    EXPECT_EQ(UnattendedView::answerOf(message), BoxButton::Ok);
    EXPECT_EQ(UnattendedView::answerOf(cancelOnly), BoxButton::Cancel);

    TempHome home;
    RecordingTransferView view;
    TransferControl control;
    RecordingClock clock;
    QStringList logged;
    control.LogObserver = [&logged](const QString& line) { logged.append(line); };
    control.WritesLogFiles = false;
    control.Unattended = true;
    ReceiveJob job;
    job.target = home.path(); // a folder: the reception refuses it with an error box
    const LinkFactory makeLink = [](TransferState&, TransferView&, const ActiveProfile&,
                                    const Options&) {
        return std::unique_ptr<TransferLink>(std::make_unique<MemoryLink>());
    };
    ReceiveTransfer transfer(job, view, control, makeLink, clock);
    transfer.run();
    EXPECT_EQ(view.asked, QStringList()) << "no box waits for anybody";
    EXPECT_TRUE(std::any_of(logged.cbegin(), logged.cend(), [](const QString& line) {
        return line.contains(QString::fromUtf8("無人運転の為､確認に応答: ")) &&
               line.contains(QString::fromUtf8("ﾌｫﾙﾀﾞです")) && line.endsWith("=> OK\n");
    })) << qPrintable(logged.join(""));
    EXPECT_FALSE(transfer.outcome().TransferSucceeded);
}
