/*
 * Tests SerialLink::SendChar, ReadChar and the waits beneath them. SendCharMemory opens a send on
 * a MemoryLine in ISO mode; bytes queued in its input stand for what the control sends back, and
 * SendChar reads them before writing each character: a pause holds the character until a resume
 * arrives, and a cancel or an operator stop ends the send. The onWait and onWrite hooks let a test
 * change the line partway through a call. SendChar returns true when the transfer must stop, and
 * false when the character went out or was skipped. SendCharPty repeats the key cases on a
 * pseudo-terminal, with the control on the master side and the sends held on their own threads.
 */
#include "link_fixture.h"

#include <atomic>
#include <thread>

namespace {

class SendCharMemory : public LinkFixture
{
protected:
    void SetUp() override
    {
        // The direction is set before the open so that the modem checks behave as for a send; the
        // log and lamps are cleared afterwards so that only what SendChar adds remains.
        line = useMemoryLine();
        state.TransferDirection = 1;
        ASSERT_TRUE(link.OpenPort(1));
        link.ConversionMode = ConversionMode::Iso;
        state.LogText.clear();
        view.lamps.clear();
    }
    std::shared_ptr<MemoryLine> line;
};

TEST_F(SendCharMemory, SpacesFollowOptionOp4AndTheCode)
{
    // op4 "Y" drops spaces; with "N" one space goes out in each of ISO, Plain and EIA, in that
    // order.
    options.op4 = "Y";
    EXPECT_FALSE(link.SendChar(' '));
    EXPECT_TRUE(line->output.isEmpty());

    options.op4 = "N";
    EXPECT_FALSE(link.SendChar(' '));
    link.ConversionMode = ConversionMode::Plain;
    EXPECT_FALSE(link.SendChar(' '));
    link.ConversionMode = ConversionMode::Eia;
    EXPECT_FALSE(link.SendChar(' '));
    EXPECT_EQ(line->output, QByteArray("\xA0\x20\x10", 3)); // ISO gives the space even parity
}

// A character with no EIA code is skipped and reported as sent, so the transfer goes on.
TEST_F(SendCharMemory, CharactersWithoutEiaCodeAreSkippedAsSent)
{
    link.ConversionMode = ConversionMode::Eia;
    EXPECT_FALSE(link.SendChar('#'));
    EXPECT_FALSE(link.SendChar(0x93));
    EXPECT_TRUE(line->output.isEmpty());
}

TEST_F(SendCharMemory, ControlBytesOtherThanPauseAreDropped)
{
    // Every waiting byte that is neither a pause nor a cancel is read and thrown away before the
    // write.
    line->input = QByteArray("%\xA5\x11X", 4);
    EXPECT_FALSE(link.SendChar('G'));
    EXPECT_EQ(line->output, "G");
    EXPECT_TRUE(line->input.isEmpty());
}

TEST_F(SendCharMemory, PauseThenResumeThenDataWritesTheCharacter)
{
    line->input = QByteArray("\x93\x11XY", 4);
    EXPECT_FALSE(link.SendChar('G'));
    EXPECT_EQ(line->output, "G");
    EXPECT_TRUE(line->input.isEmpty());
}

TEST_F(SendCharMemory, PausedSendWaitsUntilResume)
{
    line->input = QByteArray("\x93", 1);
    int waits = 0;
    // Called at each wait slice; the resume arrives at the fifth, so exactly five waits happen.
    line->onWait = [&](MemoryLine& l) {
        if (++waits == 5)
            l.input.append('\x11');
    };
    EXPECT_FALSE(link.SendChar('G'));
    EXPECT_EQ(waits, 5);
    EXPECT_EQ(line->output, "G");
}

TEST_F(SendCharMemory, CancelWhilePausedStopsWithoutWriting)
{
    line->input = QByteArray("\x93", 1);
    // The cancel arrives at the first wait after a data byte; SendChar returns true without
    // writing and without logging.
    line->onWait = [](MemoryLine& l) { l.input.append("A\x18"); };
    EXPECT_TRUE(link.SendChar('G'));
    EXPECT_TRUE(line->output.isEmpty());
    EXPECT_TRUE(state.LogText.isEmpty());
}

TEST_F(SendCharMemory, OperatorStopWhilePausedStops)
{
    line->input = QByteArray("\x93", 1);
    line->onWait = [this](MemoryLine&) { control.AbortRequested = true; };
    EXPECT_TRUE(link.SendChar('G'));
    EXPECT_TRUE(line->output.isEmpty());
}

TEST_F(SendCharMemory, AWaitThatFailsWhilePausedStopsInsteadOfSpinning)
{
    line->input = QByteArray("\x93", 1);
    // A failed wait ends the send with the port-lost box instead of polling again.
    line->failing.insert("waitForInput");
    EXPECT_TRUE(link.SendChar('G'));
    EXPECT_TRUE(line->output.isEmpty());
    EXPECT_EQ(view.boxTexts(), QStringList("COM5の通信ﾎﾟｰﾄが使用できなくなりました｡!!"));
}

// A control never sends data to a PC that is sending: a plain 0x13 pauses
// even when the pause option names 0x93, and the other way round.
TEST_F(SendCharMemory, EitherFormOfDc3PausesWhateverTheOption)
{
    // Every pairing of the option value with each form of the pause byte must pause until DC1.
    for (const char* option : {"Y", "N"}) {
        for (const char pause : {'\x13', '\x93'}) {
            SCOPED_TRACE(std::string(option) + " " + std::to_string(uchar(pause)));
            options.DC3_0X93 = option;
            line->input = QByteArray(1, pause);
            line->output.clear();
            int waits = 0;
            line->onWait = [&](MemoryLine& l) {
                if (++waits == 3)
                    l.input.append('\x11');
            };
            EXPECT_FALSE(link.SendChar('G'));
            EXPECT_EQ(waits, 3) << "held until DC1";
            EXPECT_EQ(line->output, "G");
        }
    }
}

// The control's flow control pauses the line for moments all the time; a
// hold that lasts is told, and so is its end.
TEST_F(SendCharMemory, AHoldThatLastsIsTold)
{
    QList<bool> told;
    link.setHoldObserver([&told](bool held) { told.append(held); });
    struct Case
    {
        int dc1AtWait; // the wait at which the control's DC1 comes
        QList<bool> told;
    };
    // A resume at wait 1 or at kHoldShownAfterSlices tells nothing; one wait later, both the hold
    // and its end are told.
    for (const Case& c : {Case{1, {}}, Case{SerialLink::kHoldShownAfterSlices, {}},
                          Case{SerialLink::kHoldShownAfterSlices + 1, {true, false}}}) {
        told.clear();
        line->input = QByteArray(1, '\x93');
        int waits = 0;
        line->onWait = [&](MemoryLine& l) {
            if (++waits == c.dc1AtWait)
                l.input.append('\x11');
        };
        EXPECT_FALSE(link.SendChar('G'));
        EXPECT_EQ(told, c.told) << c.dc1AtWait;
    }
    // A stop while held: told held, never let go.
    told.clear();
    line->input = QByteArray(1, '\x93');
    int waits = 0;
    line->onWait = [&](MemoryLine&) {
        if (++waits == SerialLink::kHoldShownAfterSlices + 1)
            control.AbortRequested = true;
    };
    EXPECT_TRUE(link.SendChar('G'));
    EXPECT_EQ(told, QList<bool>{true});
}

TEST_F(SendCharMemory, CancelStopsTheSendWithoutAPauseFirst)
{
    // A cancel needs no pause before it; the byte ahead of it is thrown away.
    line->input = QByteArray("%\x18", 2);
    EXPECT_TRUE(link.SendChar('G'));
    EXPECT_TRUE(line->output.isEmpty());
}

TEST_F(SendCharMemory, CarrierDetectOffStopsASendThatWaitsForTheControl)
{
    // Carrier off with the other lines on; the log gives the stop and then a note naming the
    // option that would skip this check.
    line->modem = ModemStatus{true, true, false};
    EXPECT_TRUE(link.SendChar('G'));
    EXPECT_TRUE(line->output.isEmpty());
    EXPECT_EQ(logMessages(),
              QStringList({"  回線ﾁｪｯｸ異常の為送信中止", "  ※回線ﾁｪｯｸを行わない:N→Y"}));
}

TEST_F(SendCharMemory, CarrierDetectIsNotCheckedOtherwise)
{
    // op13 "Y", send.Signal 1 and a receive direction each skip the carrier check, so all three
    // characters are written.
    line->modem = ModemStatus{true, true, false};
    options.op13 = "Y";
    EXPECT_FALSE(link.SendChar('1'));
    options.op13 = "N";
    profile.send.Signal = 1;
    EXPECT_FALSE(link.SendChar('2'));
    profile.send.Signal = 0;
    state.TransferDirection = 2; // a reception never stops for carrier here
    EXPECT_FALSE(link.SendChar('3'));
    EXPECT_EQ(line->output, "\xB1\xB2\x33");
}

TEST_F(SendCharMemory, DsrOffStopsWithOp14InEitherDirection)
{
    line->modem = ModemStatus{true, false, true};
    // With op14 "N", DSR off only turns the lamp red and the character is still written.
    EXPECT_FALSE(link.SendChar('1'));              // op14 "N": lamp only
    EXPECT_EQ(view.lamps, QStringList("DSR red")); // CTS unchanged since the open

    options.op14 = "Y";
    for (int direction : {1, 2}) {
        state.TransferDirection = direction;
        state.LogText.clear();
        // With op14 "Y", DSR off stops the send in both directions, so only the first character
        // reaches the output.
        EXPECT_TRUE(link.SendChar('2'));
        EXPECT_EQ(logMessages(),
                  QStringList({"  DSR信号OFFの為送信中止", "  ※DSR信号を併用処理を行う:Y→N"}));
    }
    EXPECT_EQ(line->output, "\xB1");
}

TEST_F(SendCharMemory, LampsFollowTheModemLinesAtEveryCharacter)
{
    line->modem = ModemStatus{true, true, true};
    // The lines are read before each write: the first write turns CTS and DSR off, which the
    // second character shows as DSR red then CTS ○; the fourth write's change is never read.
    line->onWrite = [](MemoryLine& l, uint8_t) {
        l.modem->cts = !l.modem->cts; // the control toggles CTS after each character
        if (!l.modem->cts)
            l.modem->dsr = !l.modem->dsr;
    };
    for (char c : QByteArray("GGGG"))
        EXPECT_FALSE(link.SendChar(uint8_t(c)));
    // The open showed DSR blue and CTS ●; from then on every change shows.
    EXPECT_EQ(view.lamps, QStringList({"DSR red", "CTS ○", "CTS ●", "DSR blue", "CTS ○"}));
}

TEST_F(SendCharMemory, UnreadableModemStatusSkipsTheChecks)
{
    // With no modem status the checks are skipped even with op14 "Y", and no lamp is set.
    line->modem.reset();
    options.op14 = "Y";
    EXPECT_FALSE(link.SendChar('G'));
    EXPECT_EQ(line->output, "G");
    EXPECT_TRUE(view.lamps.isEmpty());
}

TEST_F(SendCharMemory, WaitsUntilTheCharacterHasLeftThePort)
{
    // SendChar waits once for each pending byte until none is left: two waits here.
    line->onWrite = [](MemoryLine& l, uint8_t) { l.outputPending = 2; };
    int drains = 0;
    line->onWait = [&](MemoryLine& l) {
        ++drains;
        --l.outputPending;
    };
    EXPECT_FALSE(link.SendChar('G'));
    EXPECT_EQ(drains, 2);
    EXPECT_EQ(line->outputPending, 0);

    line->onWait = [this](MemoryLine&) { control.AbortRequested = true; };
    EXPECT_TRUE(link.SendChar('G')); // operator stop while draining
}

TEST_F(SendCharMemory, AVanishedDeviceStopsOnceWithLogAndMessage)
{
    // Once the device is lost, the box and log line come once, and every later call fails quietly.
    line->lost = true;
    EXPECT_TRUE(link.SendChar('G'));
    EXPECT_TRUE(line->output.isEmpty());
    EXPECT_EQ(view.boxTexts(), QStringList("COM5の通信ﾎﾟｰﾄが使用できなくなりました｡!!"));
    EXPECT_TRUE(logMessages().contains("  COM5　ﾎﾟｰﾄが使用できなくなり中止"));
    EXPECT_TRUE(link.PortFailed());

    EXPECT_TRUE(link.SendChar(0x14)); // the closing DC4 stops too, without a second box
    EXPECT_EQ(view.boxes.size(), 1);
    // After the failure nothing reads as waiting, ReadChar gives 0 and any wait reports Failed.
    EXPECT_EQ(link.BytesWaiting(), 0);
    EXPECT_EQ(link.ReadChar(), 0);
    EXPECT_EQ(link.WaitForInput(0), SerialLink::InputWait::Failed);
}

TEST_F(SendCharMemory, AFailedWriteIsReportedNotCountedAsSent)
{
    line->failing.insert("write");
    EXPECT_TRUE(link.SendChar('G'));
    EXPECT_EQ(view.boxTexts(), QStringList("COM5の通信ﾎﾟｰﾄが使用できなくなりました｡!!"));
}

TEST_F(SendCharMemory, ReadCharDecodesAndDetects)
{
    link.ConversionMode = ConversionMode::Undetermined;
    // 0x11 is returned as it is and leaves the mode undecided; the next byte decides EIA and
    // decodes to '%'.
    line->input = QByteArray("\x11\x0B\x80", 3);
    EXPECT_EQ(link.ReadChar(), 0x11);
    EXPECT_EQ(link.ConversionMode, ConversionMode::Undetermined);
    EXPECT_EQ(link.ReadChar(), '%');
    EXPECT_EQ(link.ConversionMode, ConversionMode::Eia);
    EXPECT_EQ(link.ReadChar(), '\n');
    EXPECT_EQ(link.ReadChar(), 0); // nothing waiting
}

// --- the same on a pseudo-terminal, with the control on the master side ---

class SendCharPty : public LinkFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.ok());
        usePty(pty);
        state.TransferDirection = 1;
        ASSERT_TRUE(link.OpenPort(1));
        link.ConversionMode = ConversionMode::Iso;
    }
    // The control's DC3, once it has reached our side of the line.
    void pause()
    {
        pty.send(QByteArray("\x93"));
        ASSERT_EQ(link.WaitForInput(5000), SerialLink::InputWait::Ready);
    }
    PtyPair pty;
};

TEST_F(SendCharPty, BytesReachTheControlInTheTapeCode)
{
    for (char c : QByteArray("%\nG01X-1.\n"))
        ASSERT_FALSE(link.SendChar(uint8_t(c)));
    EXPECT_EQ(pty.receive(), QByteArray("\xA5\x0A\x47\x30\xB1\xD8\x2D\xB1\x2E\x0A"));
    // Nothing is left in the output queue once the characters have been sent.
    EXPECT_EQ(link.OutputWaiting(), 0);
}

TEST_F(SendCharPty, PauseHoldsTheSendUntilResumeAndCancelStopsIt)
{
    pause();
    std::atomic<int> result{-1};
    // The send blocks on the pause in its own thread; the 200 ms read shows that nothing leaves
    // until DC1 is sent.
    std::thread sender([&] { result = link.SendChar('A') ? 1 : 0; });
    EXPECT_TRUE(pty.receive(200).isEmpty()); // paused: nothing comes
    pty.send(QByteArray("\x11"));
    EXPECT_EQ(pty.receive(), "A");
    sender.join();
    EXPECT_EQ(result, 0);

    pause();
    // A cancel during the pause ends the send with true, and nothing is written afterwards.
    std::thread canceller([&] { result = link.SendChar('B') ? 1 : 0; });
    EXPECT_TRUE(pty.receive(200).isEmpty());
    pty.send(QByteArray("\x18"));
    canceller.join();
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(pty.receive().isEmpty());
}

TEST_F(SendCharPty, OperatorStopEndsAPause)
{
    pause();
    std::atomic<int> result{-1};
    std::thread sender([&] { result = link.SendChar('A') ? 1 : 0; });
    pty.receive(100);
    // Setting the stop flag from this thread ends the sender's pause.
    control.AbortRequested = true;
    sender.join();
    EXPECT_EQ(result, 1);
}

TEST_F(SendCharPty, ReadCharDetectsTheCodeOfTheFirstDataByte)
{
    link.ConversionMode = ConversionMode::Undetermined;
    // The first data byte decides ISO, and the following byte is then decoded as ISO.
    pty.send(QByteArray("\xA5\xC1", 2));
    ASSERT_EQ(link.WaitForInput(1000), SerialLink::InputWait::Ready);
    EXPECT_EQ(link.ReadChar(), '%');
    EXPECT_EQ(link.ConversionMode, ConversionMode::Iso);
    EXPECT_EQ(link.ReadChar(), 'A');
}

TEST_F(SendCharPty, ADeviceThatVanishesMidSendStopsTheSend)
{
    std::atomic<int> sent{0};
    std::atomic<bool> stopped{false};
    std::thread sender([&] {
        // Sends until SendChar asks to stop; the large count only bounds the loop.
        for (int i = 0; i < 10'000'000 && !stopped; ++i) {
            if (link.SendChar('G'))
                stopped = true;
            else
                ++sent;
        }
    });
    // Waits for the first bytes to arrive, so that the master is closed while the send is under
    // way.
    while (pty.readSome(1000).isEmpty()) {
    }
    pty.closeMaster();
    sender.join();
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(link.PortFailed());
    EXPECT_EQ(view.boxTexts(), QStringList("COM5の通信ﾎﾟｰﾄが使用できなくなりました｡!!"));
    EXPECT_TRUE(logMessages().contains("  COM5　ﾎﾟｰﾄが使用できなくなり中止"));
    EXPECT_EQ(link.WaitForInput(0), SerialLink::InputWait::Failed);
}

} // namespace
