/*
 * Exercises stations through their public functions: posting, broadcasting, filtering by type,
 * observation, and listeners that die, throw or are destroyed during a call. Posted messages wait
 * until a test pumps or drains the queue of the main thread, so the tests can check the state both
 * before and after delivery.
 */
#include <qelcore/messaging/Station.h>

#include <qelcore/messaging/SafeMessageAdaptor.h>
#include <qelcore/threads/MainThread.h>
#include <tests/support/Recorders.h>
#include <tests/support/Wait.h>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qelcore::messaging {
namespace {

using qeltest::PumpMainThread;

struct TextMessage : MessageImpl<TextMessage> {
    explicit TextMessage(std::string inText) : mText(std::move(inText)) {}
    std::string mText;
};

struct PingMessage : MessageImpl<PingMessage> {};

struct CountingListener : ISafeListener {
    void OnMessage(const Message&) override { ++mCount; }
    int mCount = 0;
};

TEST(Station, PostedMessagesReachOnlyTheirStationAndTypeOnTheMainThread) {
    const StationID station = RegisterUniqueStation();
    const StationID otherStation = RegisterUniqueStation();
    std::string heard;
    const auto hear = [&](const TextMessage& inMessage) {
        EXPECT_TRUE(threads::CurrentThreadIsMainThread());
        heard += inMessage.mText;
    };
    const SafeMessageAdaptor<TextMessage> adaptor(station, hear);

    // Posts from another thread to show that delivery still happens on the main one. The join puts
    // "a" in the queue ahead of "b".
    std::jthread([&] { PostMessageToUIThread(station, TextMessage("a")); }).join();
    // Reaches the listener but is dropped there for its ID; the next message goes to a station
    // without listeners.
    PostMessageToUIThread(station, PingMessage());
    PostMessageToUIThread(otherStation, TextMessage("x"));
    PostMessageToUIThread(station, TextMessage("b"));
    // Posting only queues, even when the caller is the main thread.
    EXPECT_EQ(heard, "");
    PumpMainThread();
    EXPECT_EQ(heard, "ab");
}

TEST(Station, AListenerHearsEveryTypeOnceUntilItIsRemovedOrDies) {
    const StationID station = "test";
    auto listener = std::make_shared<CountingListener>();
    AddListener(station, listener);
    // If the second call added an entry, the two broadcasts below would count 4.
    AddListener(station, listener);
    BroadcastMessage(station, PingMessage());
    BroadcastMessage(station, TextMessage("a"));
    PostMessageToUIThread(station, PingMessage());
    // The posted message is still queued here. It finds no listener when it is delivered, so the
    // count stays at 2.
    RemoveListener(station, listener);
    PumpMainThread();
    EXPECT_EQ(listener->mCount, 2);

    // With nobody listening, nothing is even queued.
    PostMessageToUIThread(station, PingMessage());
    EXPECT_EQ(threads::DrainMainThreadQueue(), 0U);

    AddListener(station, listener);
    listener.reset();
    // The dead listener's entry keeps the station in the table until this broadcast sweeps it out;
    // only then does the post below queue nothing.
    BroadcastMessage(station, PingMessage());
    PostMessageToUIThread(station, PingMessage());
    EXPECT_EQ(threads::DrainMainThreadQueue(), 0U);
}

TEST(Station, AListenerMayThrowOrDestroyItselfAndOthers) {
    const qeltest::AssertionRecorder assertions;
    const StationID station = RegisterUniqueStation();
    std::string order;
    std::optional<SafeMessageAdaptor<PingMessage>> first, second, third;
    first.emplace(station, [&](const auto&) {
        // Destroys the adaptor whose function is running, then the one whose turn comes next, so
        // '2' is never added.
        first.reset();
        second.reset();
        order += '1';
        throw std::runtime_error("gone");
    });
    second.emplace(station, [&](const auto&) { order += '2'; });
    third.emplace(station, [&](const auto&) { order += '3'; });

    BroadcastMessage(station, PingMessage());
    BroadcastMessage(station, PingMessage());
    // The first broadcast adds '1' and '3', the second only '3'. The single throw makes the single
    // assertion.
    EXPECT_EQ(order, "133");
    EXPECT_EQ(assertions.Count(), 1U);
}

TEST(Station, NoCallOutlivesItsAdaptor) {
    const StationID station = RegisterUniqueStation();
    std::atomic<int> generation = 0, lateCalls = 0;
    const std::jthread sender([&](std::stop_token inStop) {
        while (!inStop.stop_requested()) {
            BroadcastMessage(station, PingMessage());
        }
    });
    // The generation moves on only after the round's adaptor is destroyed, so a call that sees a
    // different number has outlived its adaptor.
    for (int round = 0; round < 50; generation = ++round) {
        // Declared before the adaptor and so destroyed after it, because the function opens the
        // gate on the sender's thread.
        threads::OpenOnceGate called;
        const SafeMessageAdaptor<PingMessage> adaptor(station, [&, round](const auto&) {
            called.Open();
            std::this_thread::yield();
            lateCalls += generation != round;
        });
        // Waits until a call has begun, which makes it likely that the destructor meets one still
        // running.
        called.PassThrough();
    }
    EXPECT_EQ(lateCalls, 0);
}

TEST(Station, TheObservationCallbackHearsOfEarlierAndLaterMarks) {
    using Reports = std::vector<std::pair<StationID, ObserveStation>>;
    Reports reports;
    const StationID earlier = RegisterUniqueStation(ObserveStation::kYes);
    RegisterUniqueStation(ObserveStation::kNo);
    RegisterObservationCallback([&](const auto&... inReport) { reports.emplace_back(inReport...); });
    const StationID later = RegisterUniqueStation(ObserveStation::kYes);
    SetStationObservation(earlier, ObserveStation::kNo);
    // The callback refers to the local reports, so it must be gone before the test ends. The last
    // change is therefore not reported, which leaves three reports.
    RegisterObservationCallback({});
    SetStationObservation(later, ObserveStation::kNo);

    EXPECT_EQ(
        reports,
        (Reports{{earlier, ObserveStation::kYes}, {later, ObserveStation::kYes}, {earlier, ObserveStation::kNo}}));
}

} // namespace
} // namespace qelcore::messaging
