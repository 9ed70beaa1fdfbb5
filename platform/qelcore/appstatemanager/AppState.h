// Where the application is in its life, and a way to hear when that changes. `config::Application` reports the stages
// of the life cycle; the host and the power observer report the rest.
//
// States are delivered one at a time, on the thread that reports them, so every listener sees the same order.
// Everything here is thread-safe and works before `main` and during static destruction.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/threads/Subscription.h>

#include <cstdint>
#include <functional>

namespace qelcore::appstatemanager {

// The numbers are stored and sent, and must not change.
enum class AppState : std::uint32_t {
    // The stages of the life cycle. An exit has either `kFastExit` or `kWillTerminateInitializers`.
    kUninitialized = 0,
    kInitialized = 1,
    kEventLoopRunning = 2,
    kAppRunning = 3,
    kPrepareToQuit = 4,
    kWillTerminate = 5,
    kEventLoopTerminated = 6,
    kTerminating = 7,
    kFastExit = 8,
    kWillTerminateInitializers = 9,

    // Things that happen at any stage, and leave it as it is.
    kActivated = 10,
    kDeactivated = 11,
    kWillSleep = 12,
    kDidWakeUp = 13,
};

// Delivers the state to every listener, oldest first, and returns when all have had it; a delivery under way on another
// thread is waited for. Called from a listener it returns at once, and the state follows the one being delivered.
QEL_EXPORT void SetState(AppState inState);

// Whether that stage of the life cycle, or a later one, has been reported. Already true for that stage's listeners.
QEL_EXPORT bool HasReachedAppStateAlready(AppState inStage);

// True from `kEventLoopRunning` until `kEventLoopTerminated`.
QEL_EXPORT bool IsEventLoopRunning();

// Calls a function with every state whose delivery begins during the listener's lifetime. The function may throw, which
// is reported, and it may create and destroy listeners, its own included.
//
// Keep one in a member, or in a `std::optional` to start and stop at will. Its end waits if the function is running on
// another thread, so do not hold a lock that it takes.
class QEL_EXPORT AppStateListener {
public:
    explicit AppStateListener(std::function<void(AppState)> inFunction);

    AppStateListener(const AppStateListener&) = delete;
    AppStateListener& operator=(const AppStateListener&) = delete;

private:
    const threads::Subscription mSubscription;
};

} // namespace qelcore::appstatemanager
