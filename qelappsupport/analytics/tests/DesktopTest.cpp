// Power events and the hang badge, over a real message bus.

#include <qelappsupport/feature/FeatureEntitlement.h>
#include <qelcore/appstatemanager/AppState.h>
#include <qelcore/config/Application.h>
#include <qelcore/config/ApplicationInfo.h>
#include <qelcore/config/Initializer.h>
#include <qelcore/debug/MainThreadWatchdog.h>
#include <tests/support/ManualClock.h>
#include <tests/support/PrivateBus.h>
#include <tests/support/Recorders.h>
#include <tests/support/Wait.h>

#include <gmock/gmock.h>
#include <sdbus-c++/sdbus-c++.h>

namespace qelappsupport::analytics {
namespace {

using namespace std::chrono_literals;
using namespace qelcore::debug;
using qelcore::appstatemanager::AppState;
using qelcore::config::Application;
using testing::ElementsAre;

// Anybody on the bus who sends the login manager's signals.
class PowerAnnouncer {
public:
    // Owning this name is all that sets the manager apart from an impostor, which sends the same
    // signals from the same object path.
    void BecomeLoginManager() { mConnection->requestName("org.freedesktop.login1"); }

    // Returns when the bus has passed the signal on.
    void Send(const char* inSignal, auto inArgument, const std::string& inDestination = {}) {
        // The argument can be of any type, so a test can also send a signal with the wrong
        // signature. With a destination the signal goes to that one connection, without one it is
        // broadcast.
        sdbus::Signal signal = mObject->createSignal("org.freedesktop.login1.Manager", inSignal);
        if (!inDestination.empty()) {
            signal.setDestination(inDestination);
        }
        signal << inArgument;
        mObject->emitSignal(signal);
        // The bus handles the messages of one connection in order, so its reply to this call shows
        // that it has dealt with the signal.
        ListNames();
    }

    std::vector<std::string> ListNames() {
        std::vector<std::string> names;
        sdbus::createProxy(*mConnection, "org.freedesktop.DBus", "/")
            ->callMethod("ListNames")
            .onInterface("org.freedesktop.DBus")
            .storeResultsTo(names);
        return names;
    }

private:
    // Declared ahead of mObject, which is created on this connection and must be destroyed before
    // it.
    const std::unique_ptr<sdbus::IConnection> mConnection = sdbus::createSystemBusConnection();
    const std::unique_ptr<sdbus::IObject> mObject = sdbus::createObject(*mConnection, "/org/freedesktop/login1");
};

class PowerStateRecorder : public qeltest::Recorder<AppState> {
    const qelcore::appstatemanager::AppStateListener mListener{[add = Adder()](AppState inState) {
        // Leaves out the states that an application passes through when it starts and quits.
        if (inState >= AppState::kWillSleep) {
            add(inState);
        }
    }};
};

TEST(PowerTest, OnlyTheLoginManagerIsBelieved) {
    const qeltest::PrivateBus bus;
    PowerAnnouncer manager;
    PowerAnnouncer impostor;
    manager.BecomeLoginManager();
    PowerStateRecorder states;
    qeltest::TrailRecorder trails(mirel::kCheckpointCategory_Signal);
    Application application;

    // The library subscribes in the background.
    ASSERT_TRUE(qeltest::WaitUntil([&] {
        // Sent again and again, because a signal that goes out before the library has subscribed
        // is lost. Several may arrive, so only the first trail is compared below.
        manager.Send("PrepareForShutdown", true);
        return trails.Count() > 0;
    }));
    const qelcore::utility::Dictionary expected{
        {"level", "debug"}, {"category", "signal"}, {"checkpoint", "Mac.WillPowerOffNotification"}};
    EXPECT_EQ(trails.All().at(0).mCheckpoint, expected);

    impostor.Send("PrepareForSleep", false);
    // A signal addressed to a connection reaches it without a matching subscription, so the
    // impostor also tries each unique name on the bus. Those begin with a colon; for other names
    // it broadcasts once more.
    for (const std::string& name : impostor.ListNames()) {
        impostor.Send("PrepareForSleep", false, name.starts_with(':') ? name : "");
    }
    // Neither a wrong argument type nor a different signal may change the state. The valid signal
    // comes last from the same sender, so once its state has arrived, the earlier ones have been
    // dealt with too.
    manager.Send("PrepareForSleep", "no flag");
    manager.Send("SessionNew", false);
    manager.Send("PrepareForSleep", true);
    ASSERT_THAT(states.WaitFor(1), ElementsAre(AppState::kWillSleep));

    // The cancelled shutdown must leave no trail. The wake-up sent after it has been handled by
    // the time the marker is left, so a wrong trail would come before "end".
    const qeltest::TrailRecorder laterTrails;
    manager.Send("PrepareForShutdown", false);
    manager.Send("PrepareForSleep", false);
    EXPECT_THAT(states.WaitFor(2), ElementsAre(AppState::kWillSleep, AppState::kDidWakeUp));
    mirel::TrailMarker("end", "");
    EXPECT_EQ(laterTrails.WaitFor(1).at(0).mCheckpoint.GetText(mirel::kCheckpointName), "end");

    // Counted while the library is still connected. One name fewer after quitting shows that it
    // has closed its connection.
    const std::size_t namesBefore = manager.ListNames().size();
    application.Quit();
    EXPECT_TRUE(qeltest::WaitUntil([&] { return manager.ListNames().size() == namesBefore - 1; }));
}

TEST(PowerTest, ABusThatNeverAnswersHoldsUpNeitherStartNorQuit) {
    // Optional, so that the bus can be taken away in the middle of the test.
    std::optional<qeltest::PrivateBus> bus(std::in_place);
    bus->Freeze();
    const qeltest::TraceRecorder failures("DevicePowerManagement");
    Application().Quit();
    EXPECT_THAT(qelcore::config::GetFailedInitializers(), testing::IsEmpty());
    EXPECT_EQ(failures.Count(), 0u) << "The attempt to connect should still be under way.";

    // Removing the bus ends the pending attempt to connect, which must then be reported exactly
    // once, although the application is long gone.
    bus.reset();
    EXPECT_EQ(failures.WaitFor(1).size(), 1u);
}

// Records the badge as "<application> <count>", or "<application> hidden".
class Launcher : public qeltest::Recorder<std::string> {
public:
    Launcher() {
        const auto record = [add = Adder()](sdbus::Message& ioSignal) {
            std::string application;
            std::map<std::string, sdbus::Variant> properties;
            // The values have to be extracted in the order in which the signal carries them. The
            // count is read only for a visible badge.
            ioSignal >> application >> properties;
            const bool isVisible = properties.at("count-visible").get<bool>();
            add(application + ' ' +
                (isVisible ? std::to_string(properties.at("count").get<std::int64_t>()) : "hidden"));
        };
        // The floating slot ties the match to the lifetime of the connection, so there is no
        // handle to keep.
        mConnection->addMatch("interface='com.canonical.Unity.LauncherEntry',member='Update'", record,
                              sdbus::floating_slot);
        mConnection->enterEventLoopAsync();
    }

    // Counts updates from 1. If the awaited one does not come in time, the result is "none", which
    // shows up in the failure message instead of an exception from at().
    std::string PumpUntilUpdate(std::size_t inNumber) const {
        return qeltest::PumpUntil([&] { return Count() >= inNumber; }) ? All().at(inNumber - 1) : "none";
    }

private:
    const std::unique_ptr<sdbus::IConnection> mConnection = sdbus::createSessionBusConnection();
};

void LeaveHang() {
    // The category alone marks the trail as a hang, so the test need not block a thread for each
    // one.
    mirel::LeaveTrail({{mirel::kCheckpointCategory, kHangThreadCategory}});
}

TEST(HangTest, InternalUsersSeeTheCountUntilHangsStop) {
    const qeltest::PrivateBus bus;
    const Launcher launcher;
    qelcore::config::kDesktopID.Set("org.example.Editor");
    feature::SetEntitlementForFeatures(feature::FeatureEntitlement::kExternalUser);
    Application application;
    application.EnterEventLoop();
    qeltest::ManualClock clock;
    LeaveHang(); // not counted

    feature::SetEntitlementForFeatures(feature::FeatureEntitlement::kInternalUser);
    // Entering the same state twice must not make one hang count double. The first update below
    // has to say 1, which also rules out the external user's hang and the trail of another kind.
    SetState(AppState::kAppRunning);
    SetState(AppState::kAppRunning);
    mirel::TrailMarker("no hang", "");

    // The main thread is blocked for as long as this test does not pump it.
    std::optional<MainThreadWatchdog> watchdog(1h);
    clock.Advance(1h);
    ASSERT_TRUE(clock.WaitForTimers(2));
    // Removes the watchdog, so that it adds no further hang or timer to the steps that follow.
    watchdog.reset();
    EXPECT_EQ(clock.AdvanceToNextTimer(), 250ms);
    EXPECT_EQ(launcher.PumpUntilUpdate(1), "application://org.example.Editor.desktop 1");

    LeaveHang();
    ASSERT_TRUE(clock.WaitForTimers(3));
    EXPECT_EQ(clock.AdvanceToNextTimer(), 250ms);
    EXPECT_EQ(launcher.PumpUntilUpdate(2), "application://org.example.Editor.desktop 2");

    // The first hang's time is up, but the second keeps the badge; a third shows that nothing was sent between.
    EXPECT_EQ(clock.AdvanceToNextTimer(), 1750ms);
    // Lets the main thread act on the timer before the third hang. A badge hidden too early would
    // then arrive as update 3 and fail the comparison below.
    qeltest::PumpMainThread();
    LeaveHang();
    ASSERT_TRUE(clock.WaitForTimers(3));
    clock.Advance(250ms);
    EXPECT_EQ(launcher.PumpUntilUpdate(3), "application://org.example.Editor.desktop 3");

    // Two seconds after the last update, at 4500 ms, no hang is left to keep the badge.
    EXPECT_EQ(clock.AdvanceToNextTimer(), 2s);
    EXPECT_EQ(launcher.PumpUntilUpdate(4), "application://org.example.Editor.desktop hidden");
}

} // namespace
} // namespace qelappsupport::analytics
