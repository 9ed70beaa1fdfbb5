/*
 * Tests futures and channels, mostly on the registered main thread, where queued work waits until
 * the test pumps it; that fixes what is still pending at each step. A manual clock stands in for
 * real time wherever a timeout or a report interval matters. The later channel tests use the
 * process-wide trail channel, whose bound of 1000 waiting values and whose report of losses they
 * check through recorded trace lines.
 */
#include <qelcore/async/Channel.h>
#include <qelcore/async/Future.h>

#include <qelcore/threads/MainThread.h>
#include <qelcore/threads/Shutdown.h>
#include <qelcore/utility/Immortal.h>
#include <tests/support/ManualClock.h>
#include <tests/support/Recorders.h>
#include <tests/support/Wait.h>

#include <fmt/core.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <numeric>
#include <string>
#include <thread>

namespace qelcore::async {
namespace {

using namespace std::chrono_literals;
using namespace threads;
using qeltest::PumpMainThread;
using Receiver = ReceiverWithFunctionOnExecutor<int>;

// The 1000 must agree with the bound of the trail channel, which the counts in the tests below
// also rely on.
std::string DroppedTrails(std::size_t inCount) {
    return fmt::format("Dropped {} trails that a receiver had no time for, to hold at most 1000\n", inCount);
}

TEST(Future, EveryCopyYieldsTheValueOrTheException) {
    const auto value = AsyncWithExecutor(GetCPUBoundExecutor(), [] { return std::string("path"); });
    EXPECT_EQ(Future(value).Get(), "path");
    EXPECT_EQ(value.Get(), "path");

    const auto error = AsyncWithExecutor(GetCPUBoundExecutor(), []() -> int { throw std::range_error("far"); });
    EXPECT_THROW(Future(error).Get(), std::range_error);
    EXPECT_THROW(error.Get(), std::range_error);

    // A future without a task has nothing to wait for, so Get throws instead of blocking.
    EXPECT_THROW(Future<int>().Get(), FutureIsCancelledException);
}

TEST(Future, AWaitThatTimedOutCanBeRepeated) {
    qeltest::ManualClock clock;
    // Nobody pumps the main thread until the waiter has given up, so the task is sure to be
    // pending at the deadline.
    const auto future = AsyncWithExecutor(GetRegisteredMainThread(), [] { return 7; });
    std::jthread waiter([&] { EXPECT_FALSE(WaitForUntypedUntil(future, Now() + 5s)); });
    EXPECT_EQ(clock.AdvanceToNextTimer(), 5s);
    waiter.join();

    PumpMainThread();
    // The deadline is already here, so this is true only because the task has finished.
    EXPECT_TRUE(WaitForUntypedUntil(future, Now()));
    EXPECT_EQ(future.Get(), 7);
}

TEST(Future, DroppingItCancelsTheTask) {
    bool ran = false;
    {
        // The queued task holds the outcome only weakly. When this one future goes at the end of
        // the scope, the producer finds nothing to fill and skips the function.
        const auto dropped = AsyncWithExecutor(GetRegisteredMainThread(), [&] { return ran = true; });
    }
    PumpMainThread();
    EXPECT_FALSE(ran);
}

TEST(Future, FailsIfItsTaskIsRefusedOrDiscarded) {
    // Queued before the executors stop and refused after: in both cases the function never runs,
    // and the destruction of its producer stores the exception.
    const auto discarded = AsyncWithExecutor(GetRegisteredMainThread(), [] { return 1; });
    StopExecutors();
    const auto refused = AsyncWithExecutor(CreatePreTerminationExecutor(), [] { return 1; });
    PumpMainThread();
    for (const auto& future : {discarded, refused}) {
        ASSERT_TRUE(WaitForUntypedUntil(future, threads::Now()));
        EXPECT_THROW(future.Get(), ExecutorIsTerminatedException);
    }
}

TEST(Channel, EveryReceiverGetsEveryValueInOrderEvenOnAPool) {
    Channel<int> channel;
    const auto pool = CreateCPUBoundExecutor();
    // The vectors need no lock: each receiver has a sub-executor that runs its calls one at a
    // time, even on a pool with several threads.
    std::vector<int> first, second, published(1000);
    std::iota(published.begin(), published.end(), 0);
    Receiver firstReceiver(
        channel, [&](int inValue) { first.push_back(inValue); }, pool);
    Receiver secondReceiver(
        channel, [&](int inValue) { second.push_back(inValue); }, pool);
    firstReceiver.Start();
    secondReceiver.Start();
    // A second Start must not add a second connection, or this receiver would see every value
    // twice.
    secondReceiver.Start();
    for (const int value : published) {
        channel.Publish(value);
    }
    ASSERT_TRUE(pool->Flush(qeltest::kPatience));
    EXPECT_EQ(first, published);
    EXPECT_EQ(second, published);
}

TEST(Channel, NothingArrivesFromBeforeAStartOrAfterAStop) {
    Channel<int> channel;
    std::vector<int> received;
    const auto receiveAndStop = [&](Receiver& ioReceiver, int inValue) {
        received.push_back(inValue);
        ioReceiver.Stop();
    };
    Receiver receiver(
        channel, [&](int inValue) { receiveAndStop(receiver, inValue); }, GetRegisteredMainThread());
    // Value 1 finds no receiver. Value 2 is queued for a connection that Stop revokes, and the new
    // Start does not revive it. Value 3 arrives and stops the receiver from within its own call,
    // which drops 4.
    channel.Publish(1);
    receiver.Start();
    channel.Publish(2);
    receiver.Stop();
    receiver.Start();
    channel.Publish(3);
    channel.Publish(4);
    PumpMainThread();
    EXPECT_EQ(received, std::vector{3});
}

TEST(Channel, StopWaitsForARunningCall) {
    Channel<int> channel;
    OpenOnceGate entered, stopped;
    std::atomic<bool> ended = false;
    const auto function = [&](int) {
        entered.Open();
        // The gate opens only after Stop has returned, so it has to stay shut for as long as this
        // call runs. A Stop that did not wait would open it within the 50 ms.
        EXPECT_FALSE(stopped.PassThroughFor(50ms));
        ended = true;
    };
    Receiver receiver(channel, function, GetIOBoundExecutor());
    receiver.Start();
    channel.Publish(1);
    entered.PassThrough();
    receiver.Stop();
    EXPECT_TRUE(ended);
    stopped.Open();
}

TEST(Channel, ATrailReceiverThatAlwaysThrowsDoesNotFeedItself) {
    const qeltest::AssertionRecorder assertions;
    ReceiverWithFunctionOnExecutor<debug::mirel::Trail> receiver(
        debug::mirel::GetTrailChannel(), [](const auto&) { throw std::runtime_error("always"); },
        GetRegisteredMainThread());
    receiver.Start();
    debug::mirel::TrailMarker("name", "value");
    // The reported exception leaves a trail of its own, which comes back to this receiver and
    // makes it throw again. Several rounds give such a loop time to show; only the first exception
    // may get out of the connection.
    for (int round = 0; round < 5; ++round) {
        DrainMainThreadQueue();
    }
    EXPECT_EQ(assertions.Count(), 1U);
}

// A receiver of every trail, which runs only when the test drains the main thread, and the clock, in the test's hands.
struct MainThreadTrailReceiver {
    MainThreadTrailReceiver() { mReceiver.Start(); }

    // The order matters: the receiver is declared last and so destroyed first, and what its Stop
    // still has to report finds the recorder and the clock alive.
    qeltest::ManualClock mClock;
    const qeltest::TraceRecorder mTraces{"qelcore.debug.mirel", 1};
    std::size_t mReceived = 0;
    ReceiverWithFunctionOnExecutor<debug::mirel::Trail> mReceiver{
        debug::mirel::GetTrailChannel(), [this](const auto&) { ++mReceived; }, GetRegisteredMainThread()};
};

// A flood of assertions, each a trail, while the receivers are busy.
TEST(Channel, ATrailReceiverThatFallsBehindHoldsAFewAndSaysHowManyItDropped) {
    constexpr std::size_t kTrails = 300'000;
    MainThreadTrailReceiver receiver;

    // Bytes in use on the heap. The limit of 4 MiB below leaves about 4 KiB for each of 1000
    // waiting trails, whereas holding all 300,000 would break it at 14 bytes apiece.
    const std::size_t heldBefore = mallinfo2().uordblks;
    const auto began = std::chrono::steady_clock::now();
    for (std::size_t index = 0; index < kTrails; ++index) {
        debug::mirel::LeaveTrail({{debug::mirel::kCheckpointCategory, debug::mirel::kCheckpointCategory_Assert},
                                  {debug::mirel::kCheckpointLevel, debug::mirel::kCheckpointLevel_Error},
                                  {"message", "Unable to find key: id"},
                                  {"file", "qelcore/serialization/src/JSON.cpp"}},
                                 debug::CaptureCallStack());
    }
    const auto took = std::chrono::steady_clock::now() - began;
    const std::size_t held = mallinfo2().uordblks - heldBefore;
    fmt::print("{} trails: {} ms, {} KiB held\n", kTrails,
               std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), held >> 10);
    EXPECT_LT(held, 4U << 20);

    // The first pump handles the 1000 waiting trails, and the first of those schedules the report.
    // It falls due only when the clock moves, and the second pump runs it, telling of 299,000.
    PumpMainThread();
    receiver.mClock.Advance(kDroppedReportInterval);
    PumpMainThread();
    EXPECT_EQ(receiver.mReceived, 1000U);
    EXPECT_THAT(receiver.mTraces.Lines(), testing::ElementsAre(DroppedTrails(kTrails - 1000)));
}

// A burst of assertions that a receiver keeps falling behind on, as each of these rounds does, is told in one line a
// second.
TEST(Channel, ATrailReceiverThatKeepsFallingBehindIsToldOfItsLossesOnceASecond) {
    MainThreadTrailReceiver receiver;
    // Publishes that many more than can wait, then handles the 1000 that were kept, so each round
    // starts with nothing waiting.
    const auto overfill = [](std::size_t inBeyondTheBound) {
        for (std::size_t index = 0; index < 1000 + inBeyondTheBound; ++index) {
            debug::mirel::LeaveTrail({{debug::mirel::kCheckpointCategory, debug::mirel::kCheckpointCategory_Assert}});
        }
        PumpMainThread();
    };

    // The first round schedules the report and the later ones add to the same count, 5 + 3 + 4 + 2
    // = 14. No time passes on the manual clock, so nothing is told yet.
    for (const std::size_t beyond : {5, 3, 4, 2}) {
        overfill(beyond);
    }
    EXPECT_THAT(receiver.mTraces.Lines(), testing::IsEmpty());
    receiver.mClock.Advance(kDroppedReportInterval);
    PumpMainThread();
    EXPECT_THAT(receiver.mTraces.Lines(), testing::ElementsAre(DroppedTrails(14)));
    // With no new loss, the report does not schedule another.
    EXPECT_EQ(receiver.mClock.CountTimers(), 0U);

    overfill(6);
    receiver.mClock.Advance(kDroppedReportInterval);
    PumpMainThread();
    EXPECT_THAT(receiver.mTraces.Lines(), testing::ElementsAre(DroppedTrails(14), DroppedTrails(6)));

    // What is left to tell when the receiver stops is told then.
    overfill(1);
    // The report for this loss is still waiting for its second, so Stop tells it on the calling
    // thread.
    receiver.mReceiver.Stop();
    EXPECT_THAT(receiver.mTraces.Lines(), testing::ElementsAre(DroppedTrails(14), DroppedTrails(6), DroppedTrails(1)));
    // Six rounds of 1000 handled trails; the dropped ones never reach the function.
    EXPECT_EQ(receiver.mReceived, 6000U);
}

// A receiver that runs to the end, as most do, is told at exit what it was not yet told.
TEST(ChannelDeathTest, WhatAReceiverThatRunsToTheEndWasNotToldIsToldAtExit) {
    const auto scenario = [] {
        // Never destroyed, and so never stopped, as the library's own receivers are.
        static utility::Immortal<ReceiverWithFunctionOnExecutor<debug::mirel::Trail>> sReceiver(
            debug::mirel::GetTrailChannel(), [](const auto&) {}, GetRegisteredMainThread());
        // No trail is ever handled here, so no report gets scheduled and the 3 lost beyond the
        // bound are still untold when the process exits.
        sReceiver->Start();
        for (int index = 0; index < 1003; ++index) { // The main thread never takes one.
            debug::mirel::LeaveTrail({{debug::mirel::kCheckpointCategory, debug::mirel::kCheckpointCategory_Assert}});
        }
        std::exit(0);
    };
    // The pattern is anchored at both ends: the error output must be this single line, with any
    // prefix, and nothing more.
    EXPECT_EXIT(scenario(), testing::ExitedWithCode(0), "^[^\n]*" + DroppedTrails(3) + "$");
}

} // namespace
} // namespace qelcore::async
