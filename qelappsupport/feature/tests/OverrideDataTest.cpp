/*
 * Checks the overrides kept by control ID, and the observers told when one changes or when a read
 * falls back to its default. Notifications are queued and run only when the main thread's queue is
 * pumped. So most tests act first, then call Deliver and compare the texts that the callbacks left
 * in mCalls.
 */
#include <qelappsupport/feature/OverrideData.h>

#include <qelcore/appstatemanager/AppState.h>
#include <qelcore/threads/MainThread.h>
#include <tests/support/Recorders.h>
#include <tests/support/Wait.h>

#include <gmock/gmock.h>

#include <thread>

namespace qelappsupport::feature {
namespace {

using namespace testing;
using enum OverrideDataCategory;

class Overrides : public Test {
protected:
    // The callback copies the ID, since it runs long after the argument may be gone.
    ObserverID ObserveChanges(const ControlID& inControlID) {
        return RegisterOverrideChangeNotification(inControlID,
                                                  [=, this] { mCalls.push_back(inControlID + " changed"); });
    }

    ObserverID ObserveDefaults(const ControlID& inControlID) {
        return RegisterDefaultValueTakenNotification(
            inControlID, [this](const ControlID& inTaken) { mCalls.push_back(inTaken + " defaulted"); });
    }

    // The notifications that were waiting. None may have run before the main thread's queue does.
    std::vector<std::string> Deliver() {
        EXPECT_THAT(mCalls, IsEmpty());
        qeltest::PumpMainThread();
        // Emptying the record makes each call return only what came since the one before.
        return std::exchange(mCalls, {});
    }

    std::vector<std::string> mCalls;
};

TEST_F(Overrides, IntegersAndTextsShareOneValue) {
    EXPECT_EQ(GetOverrideData("a", 3), 3);
    EXPECT_EQ(GetOverrideStringData("a", "default"), "default");
    EXPECT_EQ(GetAsJSON(), u"{}");

    // The number is read from the start of the text: "word" gives 0 and " 12ab" gives 12. An empty
    // text is still an override and reads as -1, not as the default 3. 4294967298 is 2^32 + 2, of
    // which the low 32 bits leave 2.
    for (const auto& [text, number] : {std::pair{"word", 0}, {" 12ab", 12}, {"", -1}, {"4294967298", 2}}) {
        SetOverrideStringData("a", text, kClearable);
        EXPECT_EQ(GetOverrideData("a", 3), number);
        EXPECT_EQ(GetOverrideStringData("a", "default"), text);
    }

    SetOverrideData("a", -5, kClearable);
    // The byte FF is not valid UTF-8, so the JSON has U+FFFD in its place, and the quote is
    // escaped. "B" sorts before "a", and a control that is only observed gets no entry.
    SetOverrideStringData("B", "\"\xFF", kKept);
    ObserveChanges("only observed");
    EXPECT_EQ(GetOverrideData("a", 3), -5);
    EXPECT_EQ(GetAsJSON(), u"{\"B\":\"\\\"\uFFFD\",\"a\":\"-5\"}");
}

TEST_F(Overrides, ClearingSparesOtherCategories) {
    SetOverrideData("cleared", 1, kClearable);
    // Category 9 survives just as kKept does: clearing takes out what is kClearable rather than
    // sparing one particular category.
    SetOverrideData("integer", 2, OverrideDataCategory(9));
    SetOverrideStringData("text", "3", kKept);
    // Observing starts after the values are set, so the setting adds nothing to what Deliver
    // returns.
    for (const char* id : {"cleared", "integer", "text"}) {
        ObserveChanges(id);
    }
    ClearOverrides();
    EXPECT_EQ(GetAsJSON(), uR"({"integer":"2","text":"3"})");
    EXPECT_THAT(Deliver(), ElementsAre("cleared changed"));

    RemoveOverride("text");
    RemoveOverride("unknown");
    EXPECT_EQ(GetAsJSON(), uR"({"integer":"2"})");
    EXPECT_THAT(Deliver(), ElementsAre("text changed"));
}

TEST_F(Overrides, DefaultObserversOutliveTheOverride) {
    ObserveDefaults("a");
    // A null callback is accepted beside the real one, and delivery has to pass over it.
    RegisterDefaultValueTakenNotification("a", nullptr);
    // The plus turns the lambda into a function pointer, the type that ClearOverrides decays to,
    // so both fit one list. The second round passes only if the observer survived the first
    // removal.
    for (const auto remove : {+[] { RemoveOverride("a"); }, ClearOverrides}) {
        SetOverrideData("a", 1, kClearable);
        EXPECT_EQ(GetOverrideData("a", 3), 1);
        EXPECT_THAT(Deliver(), IsEmpty());

        remove();
        EXPECT_EQ(GetOverrideData("a", 3), 3);
        EXPECT_THAT(Deliver(), ElementsAre("a defaulted"));
    }
}

TEST_F(Overrides, UnregisteringTheLastObserverForgetsTheControlAndItsNotifications) {
    const qeltest::AssertionRecorder assertions;
    // IDs count from 1 for each control and each kind of observer. The braces fix the order of
    // evaluation from left to right.
    EXPECT_THAT((std::vector{ObserveChanges("a"), ObserveChanges("a"), ObserveDefaults("a"), ObserveChanges("b")}),
                ElementsAre(1, 2, 1, 1));
    // An unknown ID on a known control still returns true and shows only as an assertion; an
    // unknown control, as with "b" below, returns false.
    EXPECT_TRUE(UnregisterDefaultValueTakenNotification("a", 2));

    // This queues a notification although "b" has no override. Unregistering must discard it: the
    // next observer of "b" gets ID 1 again and would otherwise receive it.
    RemoveOverride("b");
    EXPECT_TRUE(UnregisterOverrideChangeNotification("b", 1));
    EXPECT_FALSE(UnregisterOverrideChangeNotification("b", 1));
    EXPECT_EQ(ObserveChanges("b"), 1U);
    EXPECT_THAT(Deliver(), IsEmpty());

    EXPECT_THAT(assertions.Messages(),
                ElementsAre("OverrideController::UnRegisterDefaultValueTakenNotification: Could not find a registered "
                            "observer with the ID [2]",
                            "UnregisterOverrideChangeNotification: control [b] was not found"));
}

TEST_F(Overrides, AnObserverMayUnregisterItselfAndThoseAfterIt) {
    // The callback goes on using its captures after unregistering itself, so it must stay alive
    // until it returns. Observer 2 is next in line and must no longer run.
    RegisterOverrideChangeNotification("a", [this] {
        UnregisterOverrideChangeNotification("a", 1);
        UnregisterOverrideChangeNotification("a", 2);
        mCalls.push_back(GetOverrideStringData("a", "removed"));
    });
    ObserveChanges("a");
    RemoveOverride("a");
    EXPECT_THAT(Deliver(), ElementsAre("removed"));
}

TEST_F(Overrides, ChangesFromWorkersNotifyOnTheMainThreadUntilTermination) {
    int count = 0;
    // A call on another thread would add 0, and the count would never reach 400.
    RegisterOverrideChangeNotification("a", [&] { count += qelcore::threads::CurrentThreadIsMainThread(); });
    std::array<std::jthread, 4> workers;
    for (std::jthread& worker : workers) {
        worker = std::jthread([] {
            for (int value = 0; value < 100; ++value) {
                // These short-lived observers change the list while other workers notify through
                // it. The first observer stays, so the control is not forgotten.
                const ObserverID passing = RegisterOverrideChangeNotification("a", [] {});
                SetOverrideData("a", value, kClearable);
                UnregisterOverrideChangeNotification("a", passing);
            }
        });
    }
    // Four workers set 100 values each, and no notification may be merged with another or lost.
    ASSERT_TRUE(qeltest::PumpUntil([&] { return count == 400; }));

    RemoveOverride("a");
    // The removal before this would make the count 401 if its notification still ran after
    // termination began.
    SetState(qelcore::appstatemanager::AppState::kWillTerminate);
    qeltest::PumpMainThread();
    EXPECT_EQ(count, 400);
}

} // namespace
} // namespace qelappsupport::feature
