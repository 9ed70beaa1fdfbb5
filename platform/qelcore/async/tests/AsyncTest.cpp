#include <qelcore/async/Channel.h>
#include <qelcore/async/Future.h>

#include <qelcore/threads/MainThread.h>
#include <qelcore/threads/Shutdown.h>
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

TEST(Future, EveryCopyYieldsTheValueOrTheException) {
    const auto value = AsyncWithExecutor(GetCPUBoundExecutor(), [] { return std::string("path"); });
    EXPECT_EQ(Future(value).Get(), "path");
    EXPECT_EQ(value.Get(), "path");

    const auto error = AsyncWithExecutor(GetCPUBoundExecutor(), []() -> int { throw std::range_error("far"); });
    EXPECT_THROW(Future(error).Get(), std::range_error);
    EXPECT_THROW(error.Get(), std::range_error);

    EXPECT_THROW(Future<int>().Get(), FutureIsCancelledException);
}

TEST(Future, AWaitThatTimedOutCanBeRepeated) {
    qeltest::ManualClock clock;
    const auto future = AsyncWithExecutor(GetRegisteredMainThread(), [] { return 7; });
    std::jthread waiter([&] { EXPECT_FALSE(WaitForUntypedUntil(future, Now() + 5s)); });
    EXPECT_EQ(clock.AdvanceToNextTimer(), 5s);
    waiter.join();

    PumpMainThread();
    EXPECT_TRUE(WaitForUntypedUntil(future, Now()));
    EXPECT_EQ(future.Get(), 7);
}

TEST(Future, DroppingItCancelsTheTask) {
    bool ran = false;
    {
        const auto dropped = AsyncWithExecutor(GetRegisteredMainThread(), [&] { return ran = true; });
    }
    PumpMainThread();
    EXPECT_FALSE(ran);
}

TEST(Future, FailsIfItsTaskIsRefusedOrDiscarded) {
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
    std::vector<int> first, second, published(1000);
    std::iota(published.begin(), published.end(), 0);
    Receiver firstReceiver(
        channel, [&](int inValue) { first.push_back(inValue); }, pool);
    Receiver secondReceiver(
        channel, [&](int inValue) { second.push_back(inValue); }, pool);
    firstReceiver.Start();
    secondReceiver.Start();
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
    for (int round = 0; round < 5; ++round) {
        DrainMainThreadQueue();
    }
    EXPECT_EQ(assertions.Count(), 1U);
}

// A flood of assertions, each a trail, while the receivers are busy.
TEST(Channel, ATrailReceiverThatFallsBehindHoldsAFewAndSaysHowManyItDropped) {
    constexpr std::size_t kTrails = 300'000;
    const qeltest::TraceRecorder traces("qelcore.debug.mirel", 1);
    std::size_t received = 0;
    ReceiverWithFunctionOnExecutor<debug::mirel::Trail> receiver(
        debug::mirel::GetTrailChannel(), [&](const auto&) { ++received; }, GetRegisteredMainThread());
    receiver.Start();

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

    for (int round = 0; round < 3; ++round) {
        DrainMainThreadQueue();
    }
    EXPECT_EQ(received, 1000U);
    EXPECT_THAT(traces.Lines(),
                testing::ElementsAre(fmt::format("Dropped {} trails that a receiver had no time for, to hold at most "
                                                 "1000\n",
                                                 kTrails - 1000)));
}

} // namespace
} // namespace qelcore::async
