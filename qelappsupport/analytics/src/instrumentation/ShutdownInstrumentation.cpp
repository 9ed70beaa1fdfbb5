/*
 * Keeps a record of how far this process gets in its life, and judges the previous run by the
 * record it left. A single recorder is created at load and listens to the application's states. At
 * process begin it takes over the old record and starts a new one; each later stage overwrites the
 * stored state, and process end seals it. The old record is reported once the application is
 * initialized. Until the record is opened, states are not stored and the previous run counts as
 * normal.
 */
#include <qelappsupport/analytics/ShutdownInstrumentation.h>

#include <qelappsupport/analytics/src/instrumentation/LifetimeTrace.h>
#include <qelappsupport/analytics/src/instrumentation/ShutdownEvents.h>
#include <qelappsupport/analytics/src/instrumentation/ShutdownRecord.h>
#include <qelcore/appstatemanager/AppState.h>
#include <qelcore/config/Initializer.h>
#include <qelcore/config/ProcessNotifications.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/utility/Immortal.h>
#include <qelcore/utility/ProcessInfo.h>

#include <atomic>
#include <chrono>
#include <optional>

namespace qelappsupport::analytics {
namespace {

namespace config = qelcore::config;
using qelcore::appstatemanager::AppState;
using qelcore::utility::ScDelayFlushingChangesToOS;

constexpr std::uint32_t kRecordVersion = 4;

// Follows the process through its life and keeps its record. Never destroyed.
class RunRecorder {
public:
    void OnProcessBegin(const config::Parameters& inParameters) {
        mTrace.Restart(qelcore::utility::GetCurrentProcessUpTime());
        // The mere presence of the first parameter turns recording on; its text matters later,
        // when the registry key is chosen. An application that doesn't say whether it is headless
        // counts as not headless.
        if (inParameters.Find<std::string>(kEnableShutdownAnalytics) &&
            !inParameters.Find<bool>(config::kAppIsHeadless).value_or(false)) {
            OpenRecord(inParameters);
        }
        mTrace.TraceTime("main", "begin");
        // The callback keeps a bare pointer to the recorder, which is valid for the rest of the
        // process because the recorder is never destroyed.
        config::RegisterNotificationForRegex(".*", [this](std::string_view inName, auto inStatus) {
            mTrace.TraceTime(inName, config::Convert(inStatus));
        });
    }

    void OnProcessEnd() const {
        if (mEnabled) {
            record::RecordAppState(record::kProcessEndMagicValue);
        }
    }

    // Also answers kNormal while the record isn't open, so that answer doesn't prove that a
    // previous run ended well.
    SessionExitClassification ClassifyPreviousRun() const {
        return mEnabled ? mPrevious.Classify() : SessionExitClassification::kNormal;
    }

private:
    // In one write, so that a kill at any moment leaves either the previous run's record or this one's.
    void OpenRecord(const config::Parameters& inParameters) {
        const ScDelayFlushingChangesToOS inOneWrite;
        // Has to be the first use of the key: Take() and RecordAppState() call GetKey() without
        // parameters and get whichever key was chosen here.
        const auto& key = record::GetKey(&inParameters);
        // Comes before the version is written, because Take() reads the version but leaves it in
        // place. In the other order, the old run would be reported with this run's version.
        mPrevious = record::ShutdownDiagnostics::Take();
        key.SetUInt32Value(record::kMetadataVersion, kRecordVersion);
        record::RecordAppState(record::kProcessBeginMagicValue);
        // Set last, so that another thread which sees true in ClassifyPreviousRun() also sees a
        // complete mPrevious.
        mEnabled = true;
    }

    void OnAppStateChanged(AppState inState) {
        if (!mEnabled || mHasShutDown) {
            return;
        }
        const auto number = static_cast<std::uint32_t>(inState);
        // Sleep and wake go under a name of their own, so that kAppState still holds the last
        // stage reached. Other states beyond the last stage are not recorded.
        if (inState == AppState::kWillSleep || inState == AppState::kDidWakeUp) {
            record::GetKey().SetUInt32Value(record::kLastPowerState, number);
        } else if (inState <= AppState::kWillTerminateInitializers) {
            const ScDelayFlushingChangesToOS inOneWrite;
            record::RecordAppState(number);
            OnStageReached(inState);
        }
    }

    void OnStageReached(AppState inStage) {
        switch (inStage) {
        case AppState::kInitialized:
            mTrace.TraceTime("app-state", "initialized");
            EmitDiagnostics(mPrevious);
            break;
        case AppState::kWillTerminate:
            mTrace.TraceTime("app-state", "will terminate");
            mTrace.Restart({});
            mShutdownStart = qelcore::threads::Now();
            // Marks a shutdown under way. The value is deleted at the last stage, so if the
            // process dies in between, the next run finds it and reports a dirty shutdown.
            record::GetKey().SetUInt32Value(record::kShutdownStarted, 0);
            break;
        case AppState::kEventLoopTerminated:
            mTrace.TraceTime("app-state", "eventloop terminated");
            RecordShutdownTime(record::kGUIShutdownTime);
            break;
        case AppState::kTerminating:
            mTrace.TraceTime("app-state", "terminate");
            break;
        case AppState::kFastExit:
        case AppState::kWillTerminateInitializers:
            RecordShutdownTime(record::kTotalShutdownTime);
            record::GetKey().DeleteValue(record::kShutdownStarted);
            // From here on OnAppStateChanged() ignores what it is told, so a late state can't
            // replace the final stage; only OnProcessEnd() still writes.
            mHasShutDown = true;
            break;
        default:
            break;
        }
    }

    // Stores whole milliseconds since kWillTerminate, rounded down: 1234.9 ms becomes 1234. If
    // that stage was never reached, as may happen with a fast exit, nothing is stored and the next
    // run finds no duration.
    void RecordShutdownTime(std::string_view inName) const {
        if (mShutdownStart) {
            const auto elapsed = floor<std::chrono::milliseconds>(qelcore::threads::Now() - *mShutdownStart);
            record::GetKey().SetUInt32Value(inName, static_cast<std::uint32_t>(elapsed.count()));
        }
    }

    LifetimeTrace mTrace;

    record::ShutdownDiagnostics mPrevious; // Written once, before mEnabled is set.
    std::atomic<bool> mEnabled = false;

    // Only the listener uses these, and states are delivered one at a time.
    std::optional<qelcore::threads::TimePoint> mShutdownStart;
    bool mHasShutDown = false;

    // Must stay the last member: members are initialized in the order of declaration, so the
    // callback finds the others ready.
    const qelcore::appstatemanager::AppStateListener mListener{
        [this](AppState inState) { OnAppStateChanged(inState); }};
};

RunRecorder& GetRecorder() {
    static qelcore::utility::Immortal<RunRecorder> sRecorder;
    return *sRecorder;
}

// Makes the recorder at load, so that it has stored a state before a listener of the host can hang or crash in it.
const config::ProcessBeginEndNotificationRegistrar
    sRegistrar(std::bind_front(&RunRecorder::OnProcessBegin, &GetRecorder()),
               [](const config::Parameters&) { GetRecorder().OnProcessEnd(); });

} // namespace

// Writes straight to the store for the next run to read. The classification of the previous run
// doesn't change, since it rests on what was taken at process begin.
void ReportIssue(IssueType inIssueType) {
    QEL_ASSERT(inIssueType == IssueType::kForceQuit);
    record::GetKey().SetBooleanValue(record::kForceQuit, true);
}

SessionExitClassification GetPreviousSessionExitClassification() {
    return GetRecorder().ClassifyPreviousRun();
}

} // namespace qelappsupport::analytics
