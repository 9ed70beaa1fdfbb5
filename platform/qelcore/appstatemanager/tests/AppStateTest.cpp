/*
 * Reports states through SetState and checks what listeners see, in which order, and on what terms
 * they may come and go. The stage and the list of listeners belong to the process, so each test
 * keeps its listeners in local variables that end with it. The stage never goes back: the table
 * test needs a process in which kEventLoopRunning has not been reported, while the other tests
 * report only states that leave the stage alone.
 */
#include <qelcore/appstatemanager/AppState.h>

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qelcore::appstatemanager {
namespace {

using enum AppState;
using States = std::vector<AppState>;

auto AppendTo(States& ioStates) {
    return [&ioStates](AppState inState) { ioStates.push_back(inState); };
}

TEST(AppStateTest, OnlyTheLifeCycleMovesTheStageAndOnlyForward) {
    // Each row is reported on top of the rows before it. The second kInitialized cannot take the
    // stage back from 2 to 1, and kWillSleep, though numbered 12, is no stage and so does not
    // count as having passed the event loop.
    const struct {
        AppState mReported;
        bool mLoopWasReached;
        bool mLoopIsRunning;
    } kSteps[] = {
        {kInitialized, false, false},        {kWillSleep, false, false}, {kEventLoopRunning, true, true},
        {kInitialized, true, true},          {kDidWakeUp, true, true},   {kWillTerminate, true, true},
        {kEventLoopTerminated, true, false},
    };
    for (const auto& step : kSteps) {
        SCOPED_TRACE(static_cast<int>(step.mReported));
        // Asking from inside the listener shows that the stage is already stored when its delivery
        // begins.
        const AppStateListener listener([&](AppState) {
            EXPECT_EQ(HasReachedAppStateAlready(kEventLoopRunning), step.mLoopWasReached);
            EXPECT_EQ(IsEventLoopRunning(), step.mLoopIsRunning);
        });
        SetState(step.mReported);
    }
    EXPECT_FALSE(HasReachedAppStateAlready(kTerminating));
}

TEST(AppStateTest, StatesReportedByAListenerFollowTheCurrentOneForEverybody) {
    const AppStateListener reporter([](AppState inState) {
        if (inState == kActivated) {
            SetState(kWillSleep);
            SetState(kDidWakeUp);
        } else if (inState == kWillSleep) {
            // Joins the queue behind kDidWakeUp, which was put off during kActivated, and is
            // therefore delivered last.
            SetState(kDeactivated);
        }
    });
    States seen;
    const AppStateListener later(AppendTo(seen));

    SetState(kActivated);

    EXPECT_EQ(seen, (States{kActivated, kWillSleep, kDidWakeUp, kDeactivated}));
}

TEST(AppStateTest, AListenerMayThrowAndMayCreateAndDestroyListeners) {
    States seenByFirst, seenByDestroyed, seenByCreated, seenByLast;
    std::optional<AppStateListener> first, destroyed, created;
    // The long string lives in the function object, which the first line of the body gives up.
    // Reading it in the throw shows that the object outlives the call that is running.
    first.emplace([&, owned = std::string(100, 'x')](AppState inState) {
        first.reset();
        destroyed.reset();
        created.emplace(AppendTo(seenByCreated));
        seenByFirst.push_back(inState);
        throw std::runtime_error(owned);
    });
    destroyed.emplace(AppendTo(seenByDestroyed));
    const AppStateListener last(AppendTo(seenByLast));

    SetState(kActivated);
    SetState(kDeactivated);

    // The first listener ended itself and the second was gone before its turn. The one created
    // during kActivated starts with the next state, and the exception did not keep kActivated from
    // the last.
    EXPECT_EQ(seenByFirst, States{kActivated});
    EXPECT_EQ(seenByDestroyed, States{});
    EXPECT_EQ(seenByCreated, States{kDeactivated});
    EXPECT_EQ(seenByLast, (States{kActivated, kDeactivated}));
}

TEST(AppStateTest, DestructionWaitsForACallOnAnotherThread) {
    std::latch entered(1);
    std::atomic<bool> destroying = false;
    std::atomic<bool> finished = false;
    std::optional<AppStateListener> listener(std::in_place, [&](AppState) {
        entered.count_down();
        // Holds the call open until the main thread is about to destroy the listener. The yields
        // that follow give a destructor that does not wait the chance to return while finished is
        // still false.
        destroying.wait(false);
        for (int turn = 0; turn < 100; ++turn) {
            std::this_thread::yield();
        }
        finished = true;
    });
    const std::jthread reporter([] { SetState(kWillSleep); });
    entered.wait();

    destroying = true;
    destroying.notify_one();
    listener.reset();

    EXPECT_TRUE(finished);
}

TEST(AppStateTest, ListenersAgreeOnTheOrderOfStatesFromSeveralThreads) {
    constexpr int kRounds = 500;
    States seenByFirst, seenBySecond;
    const AppStateListener first(AppendTo(seenByFirst));
    const AppStateListener second(AppendTo(seenBySecond));
    {
        // The inner scope joins the reporters, so both vectors are complete when they are
        // compared. They need no lock of their own, since only one delivery runs at a time.
        std::vector<std::jthread> reporters;
        for (const AppState state : {kActivated, kDeactivated, kWillSleep, kDidWakeUp}) {
            reporters.emplace_back([state] {
                for (int round = 0; round < kRounds; ++round) {
                    // Adds and removes a listener in every round, so that the list changes while
                    // other threads deliver.
                    const AppStateListener passing([](AppState) {});
                    SetState(state);
                }
            });
        }
    }
    EXPECT_EQ(seenByFirst.size(), 4u * kRounds);
    EXPECT_EQ(seenByFirst, seenBySecond);
}

} // namespace
} // namespace qelcore::appstatemanager
