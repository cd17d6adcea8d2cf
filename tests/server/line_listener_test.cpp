#include "serial/tape_code.h"
#include "server/line_listener.h"
#include "support/recording_clock.h"
#include "support/temp_home.h"
#include "support/transfer_fakes.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

namespace {

QByteArray iso(const QByteArray& text)
{
    QByteArray bytes;
    for (char c : text)
        bytes += char(*EncodeForLine(uint8_t(c), ConversionMode::Iso));
    return bytes;
}

QByteArray feed(int n)
{
    return QByteArray(n, '\0');
}

struct Heard
{
    bool complete;
    QByteArray text;
};

// A listen on a line in memory until every byte has come and the line has
// been quiet; what it handed over, in order.
QList<Heard> listen(const QByteArray& bytes, int receiveTimeoutMs = 60000,
                    std::function<void(MemoryLink&, TransferControl&)> meanwhile = {})
{
    TempHome home;
    MemoryLink link;
    RecordingTransferView view;
    TransferControl control;
    RecordingClock clock;
    TransferState state(control, clock);
    ListenJob job;
    job.staging = home.path();
    job.profile.receive.Code = 3;
    job.profile.receive.Word = 2;
    job.profile.receive.SE_Char = 3;
    job.receiveTimeoutMs = receiveTimeoutMs;
    QList<Heard> heard;
    job.tapeEnded = [&heard](const HeardTape& tape) {
        QFile file(tape.path);
        file.open(QIODevice::ReadOnly);
        heard.append({tape.complete, file.readAll()});
    };
    link.input = bytes;
    link.chunk = 7; // reads split the tapes anywhere
    link.onRead = [&](const QByteArray&) {
        if (meanwhile)
            meanwhile(link, control);
    };
    link.onIdle = [&] {
        QThread::msleep(2);
        control.requestYield(); // taken once nothing is under way
    };
    ListenStream stream(link, state, view, job);
    stream.run();
    return heard;
}

} // namespace

// Every tape of a line that is always read is heard whole, whatever comes
// between and around the tapes; a tape that does not end as a tape ends is
// kept, and never taken for complete.
TEST(ListenStream, EveryTapeIsHeardAndJudged)
{
    const char can = char(TapeCode::CAN);
    struct Case
    {
        const char* name;
        QByteArray bytes;
        QList<Heard> heard;
    };
    const Case cases[] = {
        {"back to back, no gap",
         iso("%\nO1\nG0X1.\nM30\n%") + iso("%\nO2\nM30\n%") + feed(5),
         {{true, "O1\r\nG0X1.\r\nM30"}, {true, "O2\r\nM30"}}},
        {"without end words, each with its own %",
         iso("%\nO1\nG0X1.\n%") + feed(3) + iso("%\nO2\nG1X2.\n%\n") + feed(5),
         {{true, "O1\r\nG0X1."}, {true, "O2\r\nG1X2."}}},
        {"stopped mid-tape and punched again",
         feed(5) + iso("%\nO3\nG0X1.\nG1X") + feed(20) + iso("%\nO3\nG0X1.\nG1X2.\n%") + feed(5),
         {{false, "O3\r\nG0X1.\r\nG1X"}, {true, "O3\r\nG0X1.\r\nG1X2."}}},
        {"noise before the leader",
         iso("P") + char(0xB9) + char(0xD9) + feed(10) + iso("%\nO4\nM30\n%") + feed(5),
         {{true, "O4\r\nM30"}}},
        {"CAN between blocks", iso("%\nO5\nG0X1.\n") + can + feed(5), {{false, "O5\r\nG0X1."}}},
        {"a broken tape keeps its rest",
         iso("%\nO7\nG0X1.\nG1X2.a\nG3X3.\n%\n") + feed(5),
         {{false, "O7\r\nG0X1.\r\nG1X2.a\r\nG3X3."}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<Heard> heard = listen(c.bytes);
        ASSERT_EQ(heard.size(), c.heard.size());
        for (qsizetype i = 0; i < heard.size(); ++i) {
            EXPECT_EQ(heard[i].complete, c.heard[i].complete) << i;
            EXPECT_EQ(heard[i].text, c.heard[i].text) << i;
        }
    }
}

// A tape that stalls is cut after the time-out, and a stop from outside
// keeps what came; neither is complete.
TEST(ListenStream, AStallOrAStopKeepsWhatCame)
{
    const QList<Heard> stalled = listen(iso("%\nO6\nG0X1.\nG1"), 200);
    ASSERT_EQ(stalled.size(), 1);
    EXPECT_FALSE(stalled[0].complete);
    EXPECT_EQ(stalled[0].text, QByteArray("O6\r\nG0X1.\r\nG1"));

    const QList<Heard> stopped = listen(
        iso("%\nO8\nG0X1.\nG1X2.\nG2X3.\n%\n"), 60000, [](MemoryLink& link, TransferControl& c) {
            if (link.input.size() < 10)
                c.requestAbort(TransferControl::StopCause::Operator);
        });
    ASSERT_EQ(stopped.size(), 1);
    EXPECT_FALSE(stopped[0].complete);
    EXPECT_TRUE(stopped[0].text.startsWith("O8\r\nG0X1.")) << stopped[0].text.constData();
}

// What keeps the line from a job, and what ends a listen: a control that
// says it is ready again and again gives the line up; a folder where no
// tape can be kept ends the listen with the reason, the tape kept nowhere
// claimed as heard.
TEST(ListenStream, ReadySignalsYieldAndAnUnwritableFolderEndsTheListen)
{
    TempHome home;
    MemoryLink link;
    RecordingTransferView view;
    TransferControl control;
    RecordingClock clock;
    TransferState state(control, clock);
    ListenJob job;
    job.staging = home.path();
    job.profile.receive.Code = 3;
    QElapsedTimer signalling;
    signalling.start();
    link.input = QByteArray(1, char(TapeCode::DC1));
    link.onRead = [&](const QByteArray&) {
        if (!signalling.hasExpired(3000)) // bounded: a listen that never yields fails below
            link.input += char(TapeCode::DC1);
        control.requestYield();
    };
    ListenStream(link, state, view, job).run();
    EXPECT_FALSE(link.input.isEmpty()) << "the ready signals held the line until they stopped";
    EXPECT_TRUE(state.TransferSucceeded);

    TransferControl control2;
    TransferState state2(control2, clock);
    MemoryLink link2;
    RecordingTransferView view2;
    job.staging = home.file("no-such-folder");
    bool heard = false;
    job.tapeEnded = [&heard](const HeardTape&) { heard = true; };
    link2.input = iso("%\nO1\nG0X1.\nM30\n%\n");
    ListenStream(link2, state2, view2, job).run();
    EXPECT_FALSE(state2.TransferSucceeded);
    EXPECT_FALSE(heard);
    ASSERT_EQ(view2.asked.size(), 1);
    EXPECT_TRUE(view2.asked.front().startsWith("cannot write in "))
        << qPrintable(view2.asked.front());
}
