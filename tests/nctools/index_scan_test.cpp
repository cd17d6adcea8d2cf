/*
 * Tests the rules that time and guard the program-index rebuild: the delay each trigger arms,
 * whether a text is worth scanning at all, when a stored entry no longer matches its line, and how
 * a wait for the rebuild can be ended. The last two tests work on IndexScanState, whose waiting
 * flag and done flag together decide what cancelWait returns and whether abortOffered is true.
 */
#include "nctools/index_scan.h"

#include <gtest/gtest.h>

using IndexScan::Trigger;

TEST(IndexScan, WhenTheRebuildRuns)
{
    EXPECT_EQ(IndexScan::DelayAfter(Trigger::Load, false), 1);
    EXPECT_EQ(IndexScan::DelayAfter(Trigger::Open, false), 100);
    // With the second argument true, Save still arms 1000 while Edit gives -1, which means no
    // rebuild.
    EXPECT_EQ(IndexScan::DelayAfter(Trigger::Save, true), 1000);
    EXPECT_EQ(IndexScan::DelayAfter(Trigger::Edit, false), 1000);
    EXPECT_EQ(IndexScan::DelayAfter(Trigger::Edit, true), -1)
        << "typing arms nothing when it is off";

    EXPECT_TRUE(IndexScan::ShouldRebuild(false, "G0\nO100\n"));
    // Passing true gives false even for a text that holds a program line.
    EXPECT_FALSE(IndexScan::ShouldRebuild(true, "G0\nO100\n"));
    EXPECT_FALSE(IndexScan::ShouldRebuild(false, "G0\nOX\n")) << "no program number, no scan";
}

TEST(IndexScan, AnEntryIsStaleWhenItsLineReadsOtherwiseOrHasGone)
{
    ProgramIndexEntry entry;
    entry.line = 3;
    entry.text = "O100";
    EXPECT_FALSE(IndexScan::IsStale(entry, 5, u"O100"));
    EXPECT_TRUE(IndexScan::IsStale(entry, 5, u"O1000"));
    EXPECT_TRUE(IndexScan::IsStale(entry, 2, u"O100")) << "past the end of the text";
}

TEST(IndexScan, TheAbortButtonEndsOnlyAWaitThatIsGoingOn)
{
    IndexScanState state;
    EXPECT_FALSE(state.cancelWait());
    state.waitingForIndexScan = true;
    // The first successful cancel marks the scan done and clears the wait, so a later wait finds
    // IndexScanDone set and returns false.
    EXPECT_TRUE(state.cancelWait());
    EXPECT_TRUE(state.IndexScanDone);
    EXPECT_FALSE(state.waitingForIndexScan);
    state.waitingForIndexScan = true;
    EXPECT_FALSE(state.cancelWait()) << "the scan had already run";
}

TEST(IndexScan, TheAbortButtonIsOfferedOnlyWhileSomeoneWaitsForTheRebuild)
{
    const struct
    {
        bool waiting, done, offered;
    } cases[] = {
        {false, false, false}, // a rebuild nobody waits for cannot be stopped
        {false, true, false},
        {true, false, true},
        {true, true, false}, // the rebuild has run: nothing left to end
    };
    for (const auto& c : cases) {
        IndexScanState state;
        state.waitingForIndexScan = c.waiting;
        state.IndexScanDone = c.done;
        // The four cases cover every pair of flags; only waiting without done offers the button.
        EXPECT_EQ(state.abortOffered(), c.offered) << c.waiting << c.done;
    }
}
