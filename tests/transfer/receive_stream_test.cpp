#include "common/transfer_state.h"
#include "platform/cp932.h"
#include "serial/tape_code.h"
#include "support/stream_fixture.h"
#include "transfer/receive_stream.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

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
    EXPECT_TRUE(f.state.LogText.contains(QString::fromUtf8("  ﾊﾟﾘﾃｨｴﾗｰ 1文字 行:3\n")));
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
