/*
 * Drives TransferRunner and TransferRelay with transfers built from plain functions. A worker
 * thread calls the relay's view methods, and the relay carries them over to the recording view on
 * the GUI thread, which the tests pump with processEventsUntil. On a question the relay blocks the
 * worker until the GUI thread answers. The runner runs one transfer thread at a time and emits
 * finished after it ends. It shares a TransferControl whose stop request cuts a sleepUnlessAborted
 * wait short, and on destruction it stops the transfer and answers any open question with Cancel.
 */
#include "support/transfer_fakes.h"
#include "transfer/transfer_relay.h"
#include "transfer/transfer_runner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Pumps this thread's events until done returns true or ten seconds pass, so a relay that never
// delivers fails the expectations instead of hanging the run.
void processEventsUntil(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A transfer made of a function, for driving the runner.
class FunctionTransfer : public Transfer
{
public:
    // run hands the body this transfer's own outcome, so whatever the body sets there is what
    // outcome() later reports to the runner.
    explicit FunctionTransfer(std::function<void(TransferOutcome&)> body) : m_body(std::move(body))
    {
    }
    void run() override { m_body(m_outcome); }
    TransferOutcome outcome() const override { return m_outcome; }

private:
    std::function<void(TransferOutcome&)> m_body;
    TransferOutcome m_outcome;
};

} // namespace

// A transfer thread floods the view with line updates; the GUI thread sees
// them in order, coalesced, and every question is answered on the GUI thread.
TEST(TransferRelay, CoalescesLineUpdatesKeepsOrderAndAnswersOnTheWindowThread)
{
    RecordingTransferView target;
    target.answers = {BoxButton::No};
    TransferRelay view(target);
    std::atomic<bool> done{false};
    int answer = 0;
    // The worker sends 100000 line, progress and panel-1 updates between two panel-2 messages,
    // then blocks in ask until the GUI thread answers from target.answers.
    std::thread sender([&] {
        view.setTransferStatus(2, "waiting");
        for (int line = 1; line <= 100000; ++line) {
            view.highlightLine(line);
            view.setProgress(100000, line);
            view.setTransferStatus(1, QString::number(line));
        }
        BoxRequest box;
        box.text = "go on?";
        box.buttons = BoxButton::Yes | BoxButton::No;
        answer = view.ask(box);
        view.setTransferStatus(2, "done");
        done = true;
    });
    // Waiting for the last panel-2 text as well as done makes sure the update queued after ask has
    // reached the view before the checks run.
    processEventsUntil([&] { return done && target.transferPanels[2] == "done"; });
    sender.join();

    EXPECT_EQ(answer, BoxButton::No);
    EXPECT_EQ(target.asked, QStringList({"go on?"}));
    EXPECT_EQ(target.askedOnThread, QList<QThread*>({QThread::currentThread()}));
    EXPECT_EQ(target.highlighted.last(), 100000);
    // Fewer highlights than lines sent shows the coalescing, while sorted order and a last value
    // of 100000 show nothing was reordered and the final update was not lost.
    EXPECT_LT(target.highlighted.size(), 100000) << "updates are coalesced";
    EXPECT_TRUE(std::is_sorted(target.highlighted.begin(), target.highlighted.end()));
    EXPECT_EQ(target.progress, qMakePair(100000, 100000));
    EXPECT_EQ(target.transferPanels[1], "100000");
    // Panel-2 messages are not merged away like the line updates: both reach the history, in the
    // order sent.
    EXPECT_EQ(target.statusHistory.filter("2:"), QStringList({"2:waiting", "2:done"}));
}

TEST(TransferRunner, ReportsTheEndAfterTheThreadHasFinished)
{
    RecordingTransferView window;
    TransferRunner runner(window);
    QList<TransferOutcome> ends;
    QObject::connect(&runner, &TransferRunner::finished,
                     [&](const TransferOutcome& outcome) { ends.append(outcome); });
    // The transfer spins until release, so isRunning and the refused second start are checked
    // while the first transfer is certainly still running.
    std::atomic<bool> release{false};
    ASSERT_TRUE(runner.start([&](TransferView& view, TransferControl&) {
        return std::make_unique<FunctionTransfer>([&view, &release](TransferOutcome& outcome) {
            view.setTransferStatus(2, "running");
            while (!release)
                std::this_thread::yield();
            outcome.TransferSucceeded = true;
            outcome.ErrorNumber = 7;
        });
    }));
    EXPECT_TRUE(runner.isRunning());
    EXPECT_FALSE(runner.start([](TransferView&, TransferControl&) { return nullptr; }))
        << "one transfer at a time";
    release = true;
    processEventsUntil([&] { return !ends.isEmpty(); });
    ASSERT_EQ(ends.size(), 1);
    EXPECT_TRUE(ends[0].TransferSucceeded);
    EXPECT_EQ(ends[0].ErrorNumber, 7);
    EXPECT_FALSE(runner.isRunning());
    EXPECT_EQ(window.transferPanels[2], "running") << "the transfer's updates come before its end";
}

TEST(TransferRunner, AStopEndsAFixedWaitAtOnceAndIsClearedForTheNextTransfer)
{
    RecordingTransferView window;
    TransferRunner runner(window);
    int ends = 0;
    QObject::connect(&runner, &TransferRunner::finished, [&](const TransferOutcome&) { ++ends; });
    std::atomic<bool> waitEnded{false}, wasAborted{false};
    runner.start([&](TransferView&, TransferControl& control) {
        return std::make_unique<FunctionTransfer>([&](TransferOutcome&) {
            wasAborted = !control.sleepUnlessAborted(3'600'000); // an hour, unless stopped
            waitEnded = true;
        });
    });
    // The stop may come before the transfer reaches its wait, and the hour-long wait must still
    // end at once, returning false.
    runner.requestStop();
    processEventsUntil([&] { return ends == 1; });
    EXPECT_TRUE(waitEnded);
    EXPECT_TRUE(wasAborted);

    // abortSeen starts true, so the check fails unless the second transfer really ran and read an
    // AbortRequested flag cleared after the first stop.
    std::atomic<bool> abortSeen{true};
    runner.start([&](TransferView&, TransferControl& control) {
        return std::make_unique<FunctionTransfer>(
            [&](TransferOutcome&) { abortSeen = control.AbortRequested.load(); });
    });
    processEventsUntil([&] { return ends == 2; });
    EXPECT_FALSE(abortSeen);
}

// The window goes away while the transfer waits for an answer that will
// never come: the question gets Cancel, the transfer stops, nothing hangs.
TEST(TransferRunner, DestroyedWhileTheTransferWaitsForAnAnswer)
{
    RecordingTransferView window;
    std::atomic<int> answer{-1};
    std::atomic<bool> asking{false};
    {
        TransferRunner runner(window);
        runner.start([&](TransferView& view, TransferControl&) {
            return std::make_unique<FunctionTransfer>([&](TransferOutcome&) {
                BoxRequest box;
                box.text = "ready?";
                asking = true;
                answer = view.ask(box); // the window never runs its events here
            });
        });
        // The runner is destroyed only once the transfer is inside ask, with no events processed
        // that could let the relay answer it.
        while (!asking)
            std::this_thread::yield();
    }
    EXPECT_EQ(answer, BoxButton::Cancel);
    EXPECT_TRUE(window.asked.isEmpty());
}

// The window goes away while the transfer sits in a long wait: the runner
// asks it to stop before it waits for its thread, so nothing hangs.
TEST(TransferRunner, DestroyedWhileTheTransferWaitsAsksItToStopFirst)
{
    RecordingTransferView window;
    std::atomic<bool> waiting{false}, stopped{false};
    {
        TransferRunner runner(window);
        runner.start([&](TransferView&, TransferControl& control) {
            return std::make_unique<FunctionTransfer>([&](TransferOutcome&) {
                waiting = true;
                stopped = !control.sleepUnlessAborted(3'600'000); // an hour, unless stopped
            });
        });
        // Leaving the scope only after the wait has begun makes the destructor meet a transfer
        // that is actually sleeping.
        while (!waiting)
            std::this_thread::yield();
    }
    EXPECT_TRUE(stopped);
}
