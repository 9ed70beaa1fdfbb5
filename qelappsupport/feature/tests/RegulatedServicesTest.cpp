/*
 * Checks the one-time decision whether regulated services are enabled, and the two separate sets
 * of named callbacks that wait for it. Callbacks are registered first, then the decision runs
 * those of the matching set before it returns. Each leaves its text in mCalls with the state it
 * saw.
 */
#include <qelappsupport/feature/RegulatedServicesFeature.h>

#include <tests/support/DeveloperKeys.h>
#include <tests/support/Recorders.h>

#include <gmock/gmock.h>

#include <future>

namespace qelappsupport::feature {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

class RegulatedServices : public testing::Test {
protected:
    std::function<void()> Note(const std::string& inText) {
        // The state is read when the callback runs, so the sign shows that the decision was
        // already in force by then.
        return [=, this] { mCalls += inText + (AreRegulatedServicesEnabled() ? "+" : "-"); };
    }

    std::string mCalls;
    qeltest::AssertionRecorder mAssertions;
};

TEST_F(RegulatedServices, TheFirstDecisionRunsItsCallbacksByName) {
    EXPECT_FALSE(RegisterRegulatedServicesEnabledCallback(nullptr, Note("nameless")));
    EXPECT_FALSE(RegisterRegulatedServicesEnabledCallback("empty", nullptr));
    EXPECT_FALSE(UnregisterRegulatedServicesEnabledCallback(nullptr));
    RegisterRegulatedServicesEnabledCallback("b", Note("replaced"));
    // The same name replaces the earlier callback. "a" is registered later but runs first, since
    // the order is by name.
    RegisterRegulatedServicesEnabledCallback("b", Note("b"));
    RegisterRegulatedServicesEnabledCallback("a", Note("a"));
    RegisterRegulatedServicesWillNotEnableCallback("no", Note("no"));
    EXPECT_FALSE(UnregisterRegulatedServicesWillNotEnableCallback("a"));
    EXPECT_FALSE(AreRegulatedServicesEnabled());

    EnableRegulatedServices();
    // Accepted after the decision, but never run. The opposite decision that follows is refused
    // with an assertion and changes nothing.
    EXPECT_TRUE(RegisterRegulatedServicesEnabledCallback("late", Note("late")));
    RegulatedServicesWillNotEnable();

    EXPECT_EQ(mCalls, "a+b+");
    EXPECT_TRUE(AreRegulatedServicesEnabled());
    EXPECT_THAT(mAssertions.Messages(), ElementsAre("Attempted to enable/disable services twice, inEnabled: 0"));
}

TEST_F(RegulatedServices, TheDeveloperKeyOverrulesTheHostOnAnyThread) {
    qeltest::SetDeveloperKey(kDisableRegulatedServicesKey);
    RegisterRegulatedServicesEnabledCallback("yes", Note("yes"));
    RegisterRegulatedServicesWillNotEnableCallback("no", Note("no"));
    // Waiting for the result lets mCalls be read without a lock. The call off the main thread
    // raises an assertion, yet still decides, and the key turns enabling into the opposite.
    std::async(std::launch::async, EnableRegulatedServices).get();
    EXPECT_EQ(mCalls, "no-");
    EXPECT_THAT(mAssertions.Expressions(), ElementsAre("qelcore::threads::CurrentThreadIsMainThread()"));
}

TEST_F(RegulatedServices, ACallbackMayRegisterAndUnregisterWhileOtherThreadsWait) {
    std::future<std::string> seenByOtherThread;
    // The callback holds its own note and uses it after unregistering itself, so it must outlive
    // its registration.
    RegisterRegulatedServicesWillNotEnableCallback("a", [&, note = Note("a")] {
        EXPECT_TRUE(UnregisterRegulatedServicesWillNotEnableCallback("a"));
        EXPECT_TRUE(UnregisterRegulatedServicesWillNotEnableCallback("b"));
        RegisterRegulatedServicesWillNotEnableCallback("c", Note("too late"));
        RegisterRegulatedServicesWillNotEnableCallback("new", Note("too late"));

        seenByOtherThread = std::async(std::launch::async, [this] {
            UnregisterRegulatedServicesWillNotEnableCallback("d");
            return mCalls;
        });
        // The other thread has to be still blocked in its call here, as callbacks are running.
        EXPECT_EQ(seenByOtherThread.wait_for(50ms), std::future_status::timeout);
        note();
    });
    for (const char* name : {"b", "c", "d"}) {
        RegisterRegulatedServicesWillNotEnableCallback(name, Note(name));
    }
    RegulatedServicesWillNotEnable();
    // "b" was unregistered before its turn, and neither the old "c" nor its replacement runs, nor
    // does "new". The other thread gets through only after "d" has run, too late to stop it.
    EXPECT_EQ(seenByOtherThread.get(), "a-d-");
}

} // namespace
} // namespace qelappsupport::feature
