/*
 * Tests the engine that holds requests between attempts and the policy that sets the length of
 * each wait. A wait gets two tasks: one resends when its timer runs out, the other ends the
 * request if the wait is withdrawn. Withdraw and Close return the endings instead of running them,
 * so the tests run them and read the result from mHeard.
 */
#include <qelnet/http/RetryEngine.h>

#include <qelnet/tests/Calls.h>
#include <tests/support/ManualClock.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <string>

namespace qelnet::test {
namespace {

using namespace std::chrono_literals;
using http::RetryEngine;
using testing::ElementsAre;
using testing::IsEmpty;

// What the resends and endings of the waits did, in order, on whichever thread.
class Heard : public qeltest::Recorder<std::string> {
public:
    Heard() = default;

    RetryEngine::Task Note(std::string inWhat) const {
        return [add = Adder(), inWhat] { add(inWhat); };
    }
};

void RunAll(const std::vector<RetryEngine::Task>& inEndings) {
    for (const RetryEngine::Task& ending : inEndings) {
        ending();
    }
}

class Retries : public testing::Test {
protected:
    qeltest::ManualClock mClock;
    Heard mHeard;
    const RequestID mFirst = NewID();
    const RequestID mSecond = NewID();
    // Declared last, so it is destroyed before the recorder and the clock.
    RetryEngine mEngine{*http::GetGlobalRequestProcessor()};

    void Wait(const RequestID& inID, std::chrono::milliseconds inWait, const std::string& inName) {
        mEngine.Wait(inID, inWait, mHeard.Note(inName + " resent"), mHeard.Note(inName + " withdrawn"));
    }
};

TEST_F(Retries, TheClockRunsOutEachWaitAndThenItsRequestIsSentAgain) {
    Wait(mFirst, 2s, "a");
    Wait(mSecond, 500ms, "b");
    // Both waits begin at the same moment, so after these 500ms the 2s wait has 1500ms left.
    EXPECT_EQ(mClock.AdvanceToNextTimer(), 500ms);
    EXPECT_THAT(mHeard.WaitFor(1), ElementsAre("b resent"));
    EXPECT_EQ(mClock.AdvanceToNextTimer(), 1500ms);
    EXPECT_THAT(mHeard.WaitFor(2), ElementsAre("b resent", "a resent"));

    // It has ended, so nothing is left to withdraw.
    EXPECT_THAT(mEngine.Withdraw(mFirst), IsEmpty());
    EXPECT_THAT(mEngine.Close(), IsEmpty());
}

TEST_F(Retries, AWithdrawnWaitEndsOnceAndIsNeverSentAgain) {
    Wait(mFirst, 1s, "a1");
    Wait(mSecond, 1s, "b");
    // One ID can have several waits at once; withdrawing by ID ends them in the order they began.
    const RetryEngine::Ticket ticket = mEngine.Wait(mFirst, 2s, mHeard.Note("a2 resent"), mHeard.Note("a2 withdrawn"));
    Wait(mFirst, 3s, "a3");

    RunAll(mEngine.Withdraw(mFirst));
    EXPECT_THAT(mHeard.All(), ElementsAre("a1 withdrawn", "a2 withdrawn", "a3 withdrawn"));
    // The withdrawal by ID used up this ticket too, so no ending is left to run twice.
    EXPECT_FALSE(mEngine.Withdraw(ticket));
    EXPECT_THAT(mEngine.Withdraw(mFirst), IsEmpty());

    mClock.Advance(1min);
    EXPECT_THAT(mHeard.WaitFor(4), ElementsAre("a1 withdrawn", "a2 withdrawn", "a3 withdrawn", "b resent"));

    // A wait withdrawn alone leaves the others of its request be.
    mHeard.Take();
    const RetryEngine::Ticket alone = mEngine.Wait(mFirst, 1s, mHeard.Note("c resent"), mHeard.Note("c withdrawn"));
    Wait(mFirst, 1s, "d");
    mEngine.Withdraw(alone)();
    mClock.Advance(1s);
    EXPECT_THAT(mHeard.WaitFor(2), ElementsAre("c withdrawn", "d resent"));
}

TEST_F(Retries, AClosedEngineWithdrawsEveryWaitAndEachNewOneAsItBegins) {
    // The high ID waits first and for the shorter time, so the expected order of endings can come
    // only from the IDs.
    const auto [low, high] = std::minmax(mFirst, mSecond);
    Wait(high, 1s, "high");
    Wait(low, 2s, "low");
    RunAll(mEngine.Close());
    EXPECT_THAT(mHeard.All(), ElementsAre("low withdrawn", "high withdrawn"));

    // Once closed, the engine runs the ending within Wait itself and returns nothing for the
    // caller to run.
    Wait(low, 1s, "late");
    EXPECT_THAT(mHeard.All(), ElementsAre("low withdrawn", "high withdrawn", "late withdrawn"));
    mEngine.Wait(low, 1s, mHeard.Note("silent resent"), {});
    mClock.Advance(1min);
    EXPECT_EQ(mHeard.Count(), 3u);
}

// A road's resend holds what the request needs, a whole download perhaps: a withdrawn wait must not keep it until its
// timer runs out.
TEST_F(Retries, AWithdrawnWaitLetsGoOfWhatItHeldAtOnce) {
    // Close must come in the last round: a closed engine would end the next wait at once, and held
    // would be gone too early.
    for (const bool byID : {true, false}) {
        auto held = std::make_shared<int>();
        const std::weak_ptr<int> watch = held;
        mEngine.Wait(
            mFirst, 32s, [held] {}, [held] {});
        held.reset();
        ASSERT_FALSE(watch.expired());
        // The returned endings still own held, but they are a temporary that dies with this
        // statement, so the check below sees only what the engine kept.
        RunAll(byID ? mEngine.Withdraw(mFirst) : mEngine.Close());
        EXPECT_TRUE(watch.expired()) << byID;
        EXPECT_GE(mClock.CountTimers(), 1u); // The timer itself still runs.
    }
}

TEST(RetryPolicy, AsksItsPredicateOnlyWhileARetryRemains) {
    std::vector<int> asked;
    const http::RetryPolicy<int> policy{
        .mSchedule = {.mFirstWait = 1s, .mMostRetries = 2},
        .mMayRecover =
            [&](const int& inAttempt, const ResponsePtr& inAnswer) {
                asked.push_back(inAttempt);
                return inAnswer->GetStatusCode() == 503;
            },
    };
    const auto busy = std::make_shared<Response>(503);
    const auto missing = std::make_shared<Response>(404);
    // Takes the number of the coming retry, the attempt to show the predicate, and the answer. The
    // wait doubles from 1s to 2s.
    EXPECT_EQ(policy.WaitBefore(1, 10, busy), 1s);
    EXPECT_EQ(policy.WaitBefore(2, 20, busy), 2s);
    EXPECT_EQ(policy.WaitBefore(2, 21, missing), std::nullopt);
    // Retry 3 exceeds the limit of 2 and 0 is no retry, so neither 30 nor 0 reaches the predicate.
    EXPECT_EQ(policy.WaitBefore(3, 30, busy), std::nullopt);
    EXPECT_EQ(policy.WaitBefore(0, 0, busy), std::nullopt);
    EXPECT_THAT(asked, ElementsAre(10, 20, 21));
}

} // namespace
} // namespace qelnet::test
