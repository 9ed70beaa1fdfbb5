/*
 * Measures how long the application stays active and how long it stays quiet. Messages and direct
 * calls merely set a flag; a polling thread takes the flag at each interval, decides which state
 * holds, and adds the length of each finished period to that state's sampler. The thread starts
 * when the event loop runs, provided the application has opted in by then, and ends at termination
 * or process exit. While the feature is off there is no observer, and activity is not recorded.
 */
#include <qelappsupport/analytics/ActivityObserver.h>

#include <qelappsupport/analytics/DistributionSampler.h>
#include <qelappsupport/feature/BetaFeature.h>
#include <qelcore/appstatemanager/StateListenerRegistrar.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/debug/Trace.h>
#include <qelcore/messaging/Station.h>
#include <qelcore/threads/Gate.h>
#include <qelcore/threads/NamedThread.h>
#include <qelcore/threads/Shutdown.h>
#include <qelcore/utility/Immortal.h>

#include <fmt/core.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace qelappsupport::analytics::ActivityObserver {
namespace {

namespace messaging = qelcore::messaging;
namespace threads = qelcore::threads;
using qelcore::appstatemanager::AppState;
using qelcore::appstatemanager::StateListenerRegistrar;

constexpr char kFeatureID[] = "qelappsupport.ActivityObserver";
constexpr unsigned int kMinPollInterval = 20;
constexpr unsigned int kDefaultPollInterval = 100;

const feature::BetaFeature sActivityObserverFeature(
    kFeatureID, feature::FeatureStage::kInternal,
    "$$$/UIF/ActivityObserver/FeatureName=Monitor application activity. "
    "#{comment}QELAP-1795 Monitor various points of activity in the application.",
    "$$$/UIF/ActivityObserver/FeatureDesc=Monitor various points of activity in the application. "
    "#{comment}QELAP-1795 Monitor various points of activity in the application.",
    "QELAP-1795", feature::VisibilityInAllClientApps::kHidden, feature::EnablementChanges::kRequireRestart,
    feature::DefaultEnablement::kEnabledByDefault);

// Constant-initialized, so OptIn may be called even before this file's dynamic initialization has
// run.
constinit std::atomic<bool> sOptIn = false;

ZRMEvent MakeActivityObservationEvent() {
    return {"OPERATIONAL", "Performance", "aggregate", "activity-observation"};
}

// One of the two things that the application can be, and how long it was so each time.
struct ObservationState {
    using Sampler = DistributionSampler<double, 1800>;

    ObservationState(const char* inName, const char* inEventValue)
        : mName(inName),
          mDurations(LogQuantilesWithZRM<Sampler>(MakeActivityObservationEvent, inEventValue, 0.01f, true)) {}

    const char* const mName;
    Sampler mDurations;
};

// From the first poll that found a state to the last that did, so a state that only one poll found lasted no time.
struct Period {
    // A state found by polls at 0, 100 and 200 ms but not at 300 ms lasted 200 ms. The time
    // between the last poll of one state and the first of the next counts for neither.
    double GetMilliseconds() const { return std::chrono::duration<double, std::milli>(mLastPoll - mFirstPoll).count(); }
    void Record() const { mState->mDurations.AddSample(GetMilliseconds()); }

    ObservationState* mState;
    threads::TimePoint mFirstPoll;
    // Relies on mFirstPoll being declared, and so initialized, before it. A new period thus starts
    // with a length of 0.
    threads::TimePoint mLastPoll = mFirstPoll;
};

// Never destroyed.
class Observer final : public messaging::ISafeListener, public std::enable_shared_from_this<Observer> {
public:
    void OnMessage(const messaging::Message&) override { NoteActivity(); }
    // Relaxed order is enough because no other data is handed over with the flag. However often it
    // is set between two polls, it counts once.
    void NoteActivity() { mSawActivity.store(true, std::memory_order_relaxed); }
    // Read anew for each wait, so a wait already under way keeps its old length.
    void SetPollInterval(unsigned int inMilliseconds) { mPollIntervalMS = inMilliseconds; }

    // shared_from_this works only because GetActivityObserver creates the observer through
    // std::make_shared.
    void Listen(const messaging::StationID& inStation, messaging::ObserveStation inObserve) {
        const auto change =
            inObserve == messaging::ObserveStation::kYes ? messaging::AddListener : messaging::RemoveListener;
        change(inStation, shared_from_this());
    }

    // Asserts unless so.
    bool ExpectIdle() const {
        const bool isIdle = !mIsObserving;
        QEL_ASSERT_AS(isIdle, "!mPollThread");
        return isIdle;
    }

    // Only the state listener calls this, so calls do not overlap.
    void BeginObservation() {
        if (!ExpectIdle()) {
            return;
        }
        // An earlier EndObservation leaves the gate open, and a new thread that found it so would
        // stop after its first poll.
        mStopGate.Close();
        messaging::RegisterObservationCallback(std::bind_front(&Observer::Listen, this));
        // Activity from before the start must not make the first poll find an active state.
        mSawActivity = false;
        {
            // Held until mIsObserving is set too. Whoever takes the thread in EndObservation
            // therefore comes after that store, and its own reset to false cannot be overwritten
            // by it.
            const std::lock_guard lock(mMutex);
            mPollThread = threads::CreateNamedThread("ActivityObserver", [this] { RunObservationLoop(); });
            mIsObserving = true;
        }
        // Covers an exit that kWillTerminate did not precede. If both happen, the later call finds
        // no thread to take and returns.
        threads::CallAtExit([this] { EndObservation(); });
    }

    // Reports the last period at once: later the analytics pipeline may be gone.
    void EndObservation() {
        // Of several callers only one gets the running thread. The others, and a call without any
        // observation, get a thread that is not joinable.
        std::thread pollThread = TakePollThread();
        if (!pollThread.joinable()) {
            return;
        }
        // Has to come before the join, which would otherwise wait for a loop that nothing stops.
        mStopGate.Open();
        // A thread that joins itself gets a std::system_error, so this case must be sorted out
        // before the join.
        if (pollThread.get_id() == std::this_thread::get_id()) {
            pollThread.detach(); // A receiver of one of its events is ending the process.
            return;
        }
        pollThread.join();
        messaging::RegisterObservationCallback({});
        // Flushed only after the join, because the loop adds the last, still open period on its
        // way out.
        mActive.mDurations.Flush(true);
        mQuiet.mDurations.Flush(true);
        mIsObserving = false;
    }

private:
    std::thread TakePollThread() {
        const std::lock_guard lock(mMutex);
        return std::move(mPollThread);
    }

    void RunObservationLoop() {
        // Quiet is assumed from the start of the thread. If the first poll already finds activity,
        // a quiet period of 0 ms is recorded.
        Period period{&mQuiet, threads::Now()};
        // The flag is tested after the poll, so one more poll follows the opening of the gate and
        // activity since the previous one still counts.
        for (bool isStopping = false; !isStopping;) {
            isStopping = mStopGate.PassThroughFor(std::chrono::milliseconds(mPollIntervalMS));
            Poll(period);
        }
        period.Record();
        feature::MarkFeatureUsed(kFeatureID);
    }

    void Poll(Period& ioPeriod) {
        // Reads and clears in one step, so that activity noted in between is not lost but left for
        // the next poll.
        ObservationState* const state = mSawActivity.exchange(false) ? &mActive : &mQuiet;
        const threads::TimePoint now = threads::Now();
        if (state == ioPeriod.mState) {
            ioPeriod.mLastPoll = now;
            return;
        }
        QEL_TRACE(6, "ActivityObserver",
                  fmt::format("Transitioning from {} state to {} after {:g}ms\n", ioPeriod.mState->mName, state->mName,
                              ioPeriod.GetMilliseconds()));
        ioPeriod.Record();
        ioPeriod = {state, now};
    }

    ObservationState mActive{"ACTIVE", "active-duration-ms"};
    ObservationState mQuiet{"QUIET", "quiet-duration-ms"};
    threads::Gate mStopGate;
    std::atomic<unsigned int> mPollIntervalMS = kDefaultPollInterval;
    std::atomic<bool> mSawActivity = false; // since the last poll
    // Lets ExpectIdle answer without taking mMutex.
    std::atomic<bool> mIsObserving = false;

    std::mutex mMutex; // Guards mPollThread, which whoever ends the observation takes.
    std::thread mPollThread;
};

// Null while the feature is off, which is decided once.
Observer* GetActivityObserver() {
    // The first call decides, from whichever thread it comes, so enabling the feature later has no
    // effect in this process. Being immortal, the pointer also stays valid for calls made late
    // during exit.
    static const qelcore::utility::Immortal<std::shared_ptr<Observer>> sObserver(
        feature::IsFeatureEnabled(kFeatureID) ? std::make_shared<Observer>() : nullptr);
    return sObserver->get();
}

void OnAppStateChanged(AppState inState) {
    Observer* const observer = GetActivityObserver();
    if (observer && inState == AppState::kEventLoopRunning && sOptIn) {
        observer->BeginObservation();
    } else if (observer && inState == AppState::kWillTerminate) {
        // Harmless if observation never began, since there is then no thread to take.
        observer->EndObservation();
    }
}

const StateListenerRegistrar sRegistrar("qelappsupport::analytics::ActivityObserver", OnAppStateChanged);

} // namespace

void OptIn(bool inOptIn) {
    // The choice is read when the state changes to kEventLoopRunning, so it must be made before
    // that.
    QEL_ASSERT_AS(!HasReachedAppStateAlready(AppState::kEventLoopRunning), "!sAlreadyRunning");
    sOptIn = inOptIn;
}

void SetObservationPollInterval(unsigned int inPollIntervalMS) {
    if (Observer* const observer = GetActivityObserver()) {
        QEL_ASSERT(inPollIntervalMS >= kMinPollInterval);
        observer->SetPollInterval(inPollIntervalMS);
    }
}

void ObserveStation(const qelcore::ImmutableString& inStation) {
    if (Observer* const observer = GetActivityObserver()) {
        observer->Listen(inStation, messaging::ObserveStation::kYes);
    }
}

void DisregardStation(const qelcore::ImmutableString& inStation) {
    if (Observer* const observer = GetActivityObserver()) {
        observer->Listen(inStation, messaging::ObserveStation::kNo);
    }
}

// Records nothing. It only checks through ExpectIdle that no observation is under way, so
// activities are to be announced before it begins.
void ObserveActivity(const ActivityID&) {
    if (const Observer* const observer = GetActivityObserver()) {
        observer->ExpectIdle();
    }
}

// Which activity it was makes no difference: all set the same flag.
void NoteActivity(const ActivityID&) {
    if (Observer* const observer = GetActivityObserver()) {
        observer->NoteActivity();
    }
}

} // namespace qelappsupport::analytics::ActivityObserver
