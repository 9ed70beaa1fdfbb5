#include <qelcore/config/Application.h>

#include <qelcore/appstatemanager/AppState.h>
#include <qelcore/appstatemanager/src/Delivery.h>
#include <qelcore/config/ApplicationInfo.h>
#include <qelcore/config/src/InitializerRegistry.h>
#include <qelcore/config/src/ProcessEvents.h>
#include <qelcore/threads/Gate.h>
#include <qelcore/threads/MainThread.h>
#include <qelcore/threads/RecursiveMutex.h>
#include <qelcore/threads/Shutdown.h>
#include <qelcore/utility/Immortal.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

namespace qelcore::config {
namespace {

using appstatemanager::AppState;

enum class Exit { kNone, kOrderly, kFast };

void Reach(AppState inStage) {
    if (!appstatemanager::HasReachedAppStateAlready(inStage)) {
        appstatemanager::SetState(inStage);
    }
}

// Some modules read the parameter and others the setting, so whichever the host gave is copied to the other.
void ReconcileHeadless(Parameters& ioParameters) {
    const bool headless = ioParameters.Find<bool>(kAppIsHeadless).value_or(GetAppIsHeadless());
    ioParameters.Set(kAppIsHeadless, headless);
    kHeadless.Set(headless ? "true" : "false");
}

// The application's life, which outlasts the host's handle on it.
class LifeCycle {
public:
    void Start(Parameters inParameters) {
        const std::lock_guard lock(mMutex);
        if (mStarted) {
            throw std::logic_error("A process can have only one Application.");
        }
        InitializerRegistry::Instance().Plan();
        mStarted = true;
        mParameters = std::move(inParameters);
        ReconcileHeadless(mParameters);

        threads::RegisterMainThread();
        ReportProcessBegin(mParameters);
        InitializerRegistry::Instance().InitializeBeforeEventLoop();
        Reach(AppState::kInitialized);
    }

    // Any step may be the one in which somebody asks to quit.
    void EnterEventLoop() {
        const std::lock_guard lock(mMutex);
        if (mExit == Exit::kNone) {
            Reach(AppState::kEventLoopRunning);
        }
        if (mExit == Exit::kNone) {
            InitializerRegistry::Instance().InitializeRemaining();
        }
        if (mExit == Exit::kNone) {
            Reach(AppState::kAppRunning);
        }
    }

    // True for the first caller, whose kind of exit it will be.
    bool ChooseExit(Exit inExit) {
        Exit none = Exit::kNone;
        if (!mExit.compare_exchange_strong(none, inExit)) {
            return false;
        }
        mQuitter = std::this_thread::get_id();
        return true;
    }

    // Takes the chosen exit, or waits for the thread that is taking it.
    void Stop() {
        appstatemanager::ExecuteOutsideDelivery([this] {
            const std::lock_guard lock(mMutex);
            if (!std::exchange(mStopped, true)) {
                TakeExit();
                mEnded.Open();
            }
        });
    }

    // Leaves the exit to the thread that chose it. Overtaken, that thread would block in here, and if it is a pool's,
    // the shutdown would wait for it in vain. It cannot be counted on once the process exits.
    void StopOrAwaitQuitter() {
        if (mQuitter == std::this_thread::get_id() || threads::IsProcessExiting()) {
            Stop();
        } else {
            appstatemanager::ExecuteOutsideDelivery([this] { mEnded.PassThrough(); });
        }
    }

private:
    void TakeExit() const {
        Reach(AppState::kPrepareToQuit);
        Reach(AppState::kWillTerminate);
        Reach(AppState::kEventLoopTerminated);
        Reach(AppState::kTerminating);
        if (mExit == Exit::kFast) {
            Reach(AppState::kFastExit);
        } else {
            threads::StopPreTerminationExecutors();
            Reach(AppState::kWillTerminateInitializers);
            InitializerRegistry::Instance().Terminate();
            threads::StopExecutors();
        }
        ReportProcessEnd(mParameters);
    }

    std::atomic<Exit> mExit = Exit::kNone;
    std::atomic<std::thread::id> mQuitter; // the thread that chose the exit
    threads::OpenOnceGate mEnded;

    // Held for the whole of each transition, and guards the members below. Recursive because what a transition calls,
    // a listener or an initializer, may quit.
    threads::RecursiveMutex mMutex;
    Parameters mParameters;
    bool mStarted = false;
    bool mStopped = false;
};

LifeCycle& GetLifeCycle() {
    static utility::Immortal<LifeCycle> sLifeCycle;
    return *sLifeCycle;
}

} // namespace

Application::Application(Parameters inParameters) {
    GetLifeCycle().Start(std::move(inParameters));
}

Application::~Application() {
    GetLifeCycle().ChooseExit(Exit::kOrderly);
    GetLifeCycle().StopOrAwaitQuitter();
}

void Application::EnterEventLoop() {
    GetLifeCycle().EnterEventLoop();
}

void Application::Quit() {
    if (GetLifeCycle().ChooseExit(Exit::kOrderly)) {
        GetLifeCycle().Stop();
    }
}

void Application::FastExit() {
    if (GetLifeCycle().ChooseExit(Exit::kFast)) {
        GetLifeCycle().Stop();
    }
}

} // namespace qelcore::config
