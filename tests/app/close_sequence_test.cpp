#include "app/close_sequence.h"

#include <gtest/gtest.h>

using Step = CloseSequence::Step;
using Situation = CloseSequence::Situation;

TEST(CloseSequence, BoxesThenTheTransferThenOneQuestionThenTheEnd)
{
    CloseSequence close;
    EXPECT_EQ(close.next({true, true, true}), Step::DismissBoxes);
    EXPECT_EQ(close.next({false, true, true}), Step::StopTransfer);
    EXPECT_EQ(close.next({false, true, true}), Step::StopTransfer) << "still running";
    EXPECT_EQ(close.next({false, false, true}), Step::AskToSave);
    // Another request (a second SIGTERM) while the question shows does nothing.
    EXPECT_EQ(close.next({true, false, true}), Step::Nothing);
    close.answered(false); // saved, or "いいえ"
    EXPECT_TRUE(close.pending());
    // Whatever the text says now (it may read as changed), no second question.
    EXPECT_EQ(close.next({false, false, true}), Step::Finish);
    EXPECT_TRUE(close.finished());
    EXPECT_EQ(close.next({false, false, false}), Step::Nothing) << "closed once";
    EXPECT_EQ(close.next({true, false, false}), Step::DismissBoxes)
        << "a box of the end itself goes when asked again";
}

TEST(CloseSequence, CancelKeepsTheWindowAndTheNextRequestAsksAgain)
{
    CloseSequence close;
    EXPECT_EQ(close.next({false, false, true}), Step::AskToSave);
    close.answered(true);
    EXPECT_FALSE(close.pending());
    EXPECT_FALSE(close.finished());
    EXPECT_EQ(close.next({false, false, true}), Step::AskToSave) << "a second SIGTERM asks again";
    close.answered(false);
    EXPECT_EQ(close.next({false, false, false}), Step::Finish);
}

TEST(CloseSequence, UnchangedTextClosesWithoutAQuestion)
{
    CloseSequence close;
    EXPECT_FALSE(close.pending());
    EXPECT_EQ(close.next({false, false, false}), Step::Finish);
}
