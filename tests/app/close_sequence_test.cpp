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

// A close while a reception runs asks first; "いいえ" keeps the window and
// the reception. A signal asks nobody.
TEST(CloseSequence, AReceptionIsStoppedOnlyWhenTheOperatorSaysSo)
{
    Situation receiving;
    receiving.transferRunning = true;
    receiving.receptionRunning = true;

    CloseSequence declined;
    EXPECT_EQ(declined.next(receiving), Step::AskToStopReception);
    EXPECT_EQ(declined.next(receiving), Step::Nothing) << "the question is showing";
    declined.answeredStop(false);
    EXPECT_FALSE(declined.pending());

    CloseSequence confirmed;
    EXPECT_EQ(confirmed.next(receiving), Step::AskToStopReception);
    confirmed.answeredStop(true);
    EXPECT_TRUE(confirmed.pending());
    EXPECT_EQ(confirmed.next(receiving), Step::StopTransfer);
    EXPECT_EQ(confirmed.next(receiving), Step::StopTransfer) << "asked once";
    EXPECT_EQ(confirmed.next({}), Step::Finish);

    Situation signalled = receiving;
    signalled.bySignal = true;
    CloseSequence bySignal;
    EXPECT_EQ(bySignal.next(signalled), Step::StopTransfer);
    EXPECT_TRUE(bySignal.bySignal());
}

// A signal that comes while a close's question shows does not wait for the
// answer: the question goes, the reception stops, and unsaved edits go to
// the recovery file instead of a second question.
TEST(CloseSequence, ASignalTakesOverAQuestionShowing)
{
    Situation receiving;
    receiving.transferRunning = true;
    receiving.receptionRunning = true;
    receiving.modified = true;

    CloseSequence close;
    EXPECT_EQ(close.next(receiving), Step::AskToStopReception);
    Situation signalled = receiving;
    signalled.boxOpen = true;
    signalled.bySignal = true;
    EXPECT_EQ(close.next(signalled), Step::DismissBoxes);
    close.answeredStop(false); // the dismissed question reads as "いいえ"
    EXPECT_TRUE(close.pending());
    EXPECT_EQ(close.next(receiving), Step::StopTransfer);
    Situation ended;
    ended.modified = true;
    EXPECT_EQ(close.next(ended), Step::SaveRecovery);
    EXPECT_EQ(close.next(ended), Step::Finish);

    // Edits and a signal, nothing else: no question at all.
    CloseSequence edits;
    ended.bySignal = true;
    EXPECT_EQ(edits.next(ended), Step::SaveRecovery);
    EXPECT_EQ(edits.next(ended), Step::Finish);

    // The save question showing when the signal comes.
    CloseSequence asking;
    Situation modified;
    modified.modified = true;
    EXPECT_EQ(asking.next(modified), Step::AskToSave);
    Situation boxAndSignal = modified;
    boxAndSignal.boxOpen = true;
    boxAndSignal.bySignal = true;
    EXPECT_EQ(asking.next(boxAndSignal), Step::DismissBoxes);
    asking.answered(true); // dismissed: reads as cancelled
    EXPECT_TRUE(asking.pending());
    EXPECT_EQ(asking.next(modified), Step::SaveRecovery);
}
