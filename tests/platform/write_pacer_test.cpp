#include "platform/write_pacer.h"

#include <gtest/gtest.h>

using namespace std::chrono;

TEST(WritePacer, AllowanceCoversTheWriteLatency)
{
    const struct
    {
        int baud, bits, latencyUs;
        long long charTimeNs;
        int allowance;
    } cases[] = {
        {19200, 10, 1000, 520833, 3}, // 0.52 ms a character: two cover 1 ms, plus the one on the
                                      // wire
        {19200, 11, 1000, 572916, 3},
        {9600, 10, 1000, 1041666, 2},
        {4800, 11, 1000, 2291666, 2},
        {115200, 10, 1000, 86805, 13},
        {19200, 10, 125, 520833, 2},
    };
    for (const auto& c : cases) {
        WritePacer pacer;
        pacer.setLine(c.baud, c.bits, microseconds(c.latencyUs));
        EXPECT_EQ(pacer.characterTime().count(), c.charTimeNs) << c.baud;
        EXPECT_EQ(pacer.allowance(), c.allowance) << c.baud << " " << c.latencyUs;
    }
}

TEST(WritePacer, KeepsTheLineBusyWithoutRunningAhead)
{
    WritePacer pacer;
    pacer.setLine(9600, 10); // 1.04 ms a character, two may be on their way
    const auto t0 = WritePacer::Clock::now();
    EXPECT_EQ(pacer.waitBeforeNext(t0), nanoseconds(0)) << "an idle line takes one at once";
    pacer.written(t0);
    EXPECT_EQ(pacer.outstanding(t0), 1);
    EXPECT_EQ(pacer.waitBeforeNext(t0), nanoseconds(0)) << "the second covers the latency";
    pacer.written(t0);
    EXPECT_EQ(pacer.outstanding(t0), 2);
    // The third waits until the first has left the wire.
    EXPECT_EQ(pacer.waitBeforeNext(t0), pacer.characterTime());
    const auto later = t0 + pacer.characterTime();
    EXPECT_EQ(pacer.outstanding(later), 1);
    EXPECT_EQ(pacer.waitBeforeNext(later), nanoseconds(0));
    // After a pause the line is idle again; nothing is owed.
    EXPECT_EQ(pacer.outstanding(t0 + seconds(1)), 0);
    pacer.written(t0 + seconds(1));
    EXPECT_EQ(pacer.outstanding(t0 + seconds(1)), 1);
    pacer.reset();
    EXPECT_EQ(pacer.outstanding(t0 + seconds(1)), 0);
}

TEST(HeldLineNap, SleepsAsLongAsTheLineNeedsAndBacksOffWhileItIsHeld)
{
    const nanoseconds charTime = microseconds(520);
    HeldLineNap nap;
    EXPECT_EQ(nap.next(3, charTime), charTime * 3) << "three characters on their way";
    EXPECT_EQ(nap.next(2, charTime), charTime * 2) << "the count moved: the line flows";
    // The count stays: the line is held, and each look comes later.
    EXPECT_EQ(nap.next(2, charTime), charTime * 4);
    EXPECT_EQ(nap.next(2, charTime), charTime * 8);
    for (int i = 0; i < 10; ++i)
        nap.next(2, charTime);
    EXPECT_EQ(nap.next(2, charTime), milliseconds(20)) << "at most 20 ms";
    EXPECT_EQ(nap.next(1, charTime), charTime) << "flowing again: back to the line's pace";
}

// The decision a paced port takes before each character; the adapter model
// of bench/usb_adapter_bench takes the same one.
TEST(NextPaceStep, GoesWhenTheModelHasRoomAndTheDriverIsNotHeld)
{
    WritePacer pacer;
    pacer.setLine(9600, 10); // two may be on their way
    const nanoseconds c = pacer.characterTime();
    const auto t0 = WritePacer::Clock::now();
    const struct
    {
        const char* what;
        int written;    // characters handed over at t0
        nanoseconds at; // the look, after t0
        int waiting;    // the driver's output count
        int looks;      // earlier looks, each with the count below
        int before;
        nanoseconds wait; // zero: the character goes
    } cases[] = {
        {"idle line", 0, {}, 0, 0, 0, {}},
        {"the second covers the write latency", 1, {}, 1, 0, 0, {}},
        {"the model has no room", 2, {}, 0, 0, 0, c},
        {"room again once the first is off the wire", 2, c, 1, 0, 0, {}},
        {"room in part of a character", 2, c / 2, 0, 0, 0, c / 2},
        // The driver holds the allowance: the line is held; look again after
        // as long as the waiting characters take on the wire.
        {"held though the model has room", 1, c, 2, 0, 0, c * 2},
        {"held longer: the nap doubles", 1, c, 2, 1, 2, c * 4},
        {"held longer still", 1, c, 2, 2, 2, c * 8},
        {"the count moved: back to the line's pace", 1, c, 3, 2, 2, c * 3},
        {"held, and the model's wait is the longer", 4, {}, 2, 0, 0, c * 3},
        {"a long hold is looked at every 20 ms", 0, {}, 2, 12, 2, milliseconds(20)},
        // A count that cannot be read leaves the model to decide alone.
        {"count unknown, room", 0, {}, -1, 0, 0, {}},
        {"count unknown, no room", 2, {}, -1, 0, 0, c},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        WritePacer p = pacer;
        for (int i = 0; i < k.written; ++i)
            p.written(t0);
        HeldLineNap nap;
        for (int i = 0; i < k.looks; ++i)
            nap = NextPaceStep(p, t0 + k.at, k.before, nap).nap;
        EXPECT_EQ(NextPaceStep(p, t0 + k.at, k.waiting, nap).wait, k.wait);
    }
}
