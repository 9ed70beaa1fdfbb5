// Turns the machine's sleep and wake into application states, and its power-off into a checkpoint on the trail.

#include <qelappsupport/analytics/src/instrumentation/PowerEvents.h>
#include <qelcore/appstatemanager/AppState.h>
#include <qelcore/config/Initializer.h>
#include <qelcore/debug/Trail.h>
#include <qelcore/threads/Shutdown.h>

#include <atomic>

namespace qelappsupport::analytics {
namespace {

namespace mirel = qelcore::debug::mirel;
using qelcore::appstatemanager::AppState;

// Owned. The terminate function and an exit on another thread may race to take it.
constinit std::atomic<PowerEventListener*> sListener = nullptr;

void OnPowerEvent(PowerEvent inEvent) {
    switch (inEvent) {
    case PowerEvent::kWillSleep:
        return SetState(AppState::kWillSleep);
    case PowerEvent::kDidWake:
        return SetState(AppState::kDidWakeUp);
    case PowerEvent::kWillPowerOff:
        // Those who read the trail know the checkpoint by this name on every system.
        return mirel::LeaveTrail({
            {mirel::kCheckpointLevel, mirel::kCheckpointLevel_Debug},
            {mirel::kCheckpointCategory, mirel::kCheckpointCategory_Signal},
            {mirel::kCheckpointName, "Mac.WillPowerOffNotification"},
        });
    }
}

void StopListening() {
    delete sListener.exchange(nullptr);
}

bool StartListening() {
    sListener = new PowerEventListener(OnPowerEvent);
    qelcore::threads::CallAtExit(StopListening);
    return true;
}

const qelcore::config::InitializerRegistrar sRegistrar({
    .mName = "qelappsupport::analytics::devicepowermanagement",
    .mInit = StartListening,
    .mTerminate = StopListening,
});

} // namespace
} // namespace qelappsupport::analytics
