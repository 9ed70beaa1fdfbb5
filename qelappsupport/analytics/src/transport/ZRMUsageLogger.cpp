/*
 * Puts one process-wide analytics pipeline behind static logging functions. The host's
 * InitializeZRMUsageLogger call merely stores parameters; the registered initializer later builds
 * the ZRMSystemIntegration from them, so the call has to come first. Logging and query functions
 * each take their own shared pointer to the integration, which keeps it alive during the call even
 * if it is released meanwhile. Without an integration, events are dropped and queries give a
 * neutral answer. An opt-out is kept or acted on even if there is no integration.
 */
#include <qelappsupport/analytics/ZRMUsageLogger.h>

#include <qelappsupport/analytics/ZRMAdvancedAnalyticsLibraryAPI.h>
#include <qelappsupport/analytics/src/transport/ZRMSystemIntegration.h>
#include <qelcore/appstatemanager/AppState.h>
#include <qelcore/config/Initializer.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/utility/Immortal.h>

#include <iterator>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>

namespace qelappsupport::analytics {
namespace {

using qelcore::appstatemanager::AppState;
using qelcore::appstatemanager::AppStateListener;
using Parameters = ZRMSystemIntegration::Parameters;

// By the state's number.
constexpr const char* kAppStateNames[] = {
    nullptr,
    "initialized-state",
    "event-loop-running-state",
    "app-running-state",
    "prepare-to-quit-state",
    "will-terminate-state",
    "event-loop-terminated-state",
    "terminating-state",
    "fast-exit-state",
    "will-terminate-initializers",
    "activated-state",
    "deactivated-state",
    "will-sleep-state",
    "did-wake-up-state",
};

// The null entry and numbers past the table are not logged. State 3 gives "app-running-state",
// while state 0 and any from 14 up give no event.
void LogAppState(AppState inState) {
    const auto number = static_cast<std::size_t>(inState);
    if (number < std::size(kAppStateNames) && kAppStateNames[number]) {
        ZRMEvent event("APP", "State", "enter", kAppStateNames[number]);
        event.AddZRMData("content", "type", "app-state-manager");
        ZRMUsageLogger::LogEvent(event);
    }
}

// The process's pipeline, from the host's parameters to its release.
class Pipeline {
public:
    static Pipeline& Instance() {
        // Built on first use, so the host can set parameters before the initializers run, whatever
        // the order in which static objects are constructed.
        static qelcore::utility::Immortal<Pipeline> sPipeline;
        return *sPipeline;
    }

    void SetParameters(Parameters inParameters) {
        const std::lock_guard lock(mMutex);
        // Once true, it stays true, although a later call replaces the parameters. If the host
        // first gives keys and then parameters without any, Release still lets go of the
        // integration.
        mWasGivenKeys = mWasGivenKeys || inParameters.mAdvancedAPIConfigurationKeys;
        mPendingParameters = std::move(inParameters);
    }

    void Initialize() {
        // Events from this listener go through ZRMUsageLogger::LogEvent and are dropped until
        // mIntegration is set.
        mAppStateLogger.emplace(LogAppState);

        std::unique_lock lock(mMutex);
        std::optional<Parameters> parameters = std::exchange(mPendingParameters, std::nullopt);
        if (!parameters) {
            // Set under the same lock that reads the early opt-out. An opt-out on another thread
            // thus either comes first and is seen here, or comes later, finds mIsInitialized true
            // and stops the senders itself.
            mIsInitialized = true;
            const bool optedOutEarly = mOptedOutEarly;
            lock.unlock();
            if (optedOutEarly) {
                ZRMSystemIntegration::StopSenders();
            }
            return;
        }
        // Create runs unlocked, because anything in it that logs would come back to GetIntegration
        // and wait for this mutex.
        lock.unlock();

        const auto integration = ZRMSystemIntegration::Create(*std::move(parameters));
        if (integration->HasAdvancedAPIConfigurationKeys()) {
            ZRMAdvancedAnalyticsLibraryAPI::RegisterDeletionNotifier([this] { Release(); });
        } else {
            // Without keys there is no deletion notifier to wait for, so the application's state
            // has to trigger the release. Release then acts only if keys were given at some time.
            mTerminationListener.emplace([this](AppState inState) {
                if (inState == AppState::kTerminating) {
                    Release();
                }
            });
        }
        // Before anybody else can reach the integration, so that an early opt-out is its first consent.
        lock.lock();
        // mIsInitialized is still false, so this also catches an opt-out that arrived while Create
        // was running.
        if (mOptedOutEarly) {
            lock.unlock();
            integration->SetOptOut(OptOut::kOptedOut);
            lock.lock();
        }
        // Both are set under one lock, so SetOptOut cannot see a finished initialization without
        // the integration that belongs to it.
        mIntegration = integration;
        mIsInitialized = true;
    }

    // Stops the logging of states but keeps the integration and mTerminationListener, as the
    // release may be still to come.
    void Terminate() { mAppStateLogger.reset(); }

    // Null before the initializer has run and after the release.
    std::shared_ptr<ZRMSystemIntegration> GetIntegration() const {
        const std::shared_lock lock(mMutex);
        return mIntegration;
    }

    // The shipper does not need the pipeline, so it must hear of an opt-out also if there is none, or none any more.
    // A host may well apply the user's saved answer before it creates the Application: an opt-out then is kept for the
    // initializer, while any other answer is forgotten.
    void SetOptOut(OptOut inOptOut) {
        // Takes the lock exclusively because it may set mOptedOutEarly. The integration is copied
        // and called after unlocking, so that it may log or query in turn.
        std::unique_lock lock(mMutex);
        const std::shared_ptr<ZRMSystemIntegration> integration = mIntegration;
        const bool isInitialized = mIsInitialized;
        if (!isInitialized && inOptOut == OptOut::kOptedOut) {
            mOptedOutEarly = true;
        }
        lock.unlock();

        if (integration) {
            integration->SetOptOut(inOptOut);
        } else if (isInitialized && inOptOut == OptOut::kOptedOut) {
            ZRMSystemIntegration::StopSenders();
        }
    }

private:
    // Only the SDK has to go before the process does. A host that never had one can log to the very end.
    void Release() {
        std::shared_ptr<ZRMSystemIntegration> integration;
        // The lock ends with this if statement. Only the pointer is taken under it, so the
        // integration is neither called nor destroyed while the mutex is held. A second call finds
        // it null and does nothing.
        if (const std::lock_guard lock(mMutex); mWasGivenKeys) {
            integration.swap(mIntegration);
        }
        if (integration) {
            // Other threads may still be logging through their own copies. The exit function is
            // handed over instead of being called here, so that the SDK goes after the last of
            // them has finished.
            integration->CallWhenDestroyed(ZRMAdvancedAnalyticsLibraryAPI::GetExit());
        }
    }

    // Used by the initializer's functions alone.
    std::optional<AppStateListener> mAppStateLogger;
    std::optional<AppStateListener> mTerminationListener;

    // Guards the members below. The integration is never called while it is held.
    mutable std::shared_mutex mMutex;
    std::optional<Parameters> mPendingParameters;
    bool mWasGivenKeys = false;
    bool mIsInitialized = false;
    bool mOptedOutEarly = false; // SetOptOut(kOptedOut) came before the initializer had run.
    std::shared_ptr<ZRMSystemIntegration> mIntegration;
};

std::shared_ptr<ZRMSystemIntegration> GetIntegration() {
    return Pipeline::Instance().GetIntegration();
}

// The dependency has the SDK's module initialized before this one. The initializer also reports
// success if the host gave no parameters, so an application without analytics starts normally.
const qelcore::config::InitializerRegistrar sRegistrar({
    .mName = ZRMUsageLogger::kModuleIdentifier,
    .mDependencies = {ZRMAdvancedAnalyticsLibraryAPI::kModuleIdentifier},
    .mInit =
        [] {
            Pipeline::Instance().Initialize();
            return true;
        },
    .mTerminate = [] { Pipeline::Instance().Terminate(); },
});

// Takes one value or none.
void BuildAndLog(const char* inWorkflow, const char* inSubcategory, const char* inType, const char* inSubtype,
                 const auto&... inValue) {
    // The event is built inside the try block, so a failure there does not reach the caller
    // either; LogEvent has its own handler for what follows.
    try {
        ZRMEvent event(inWorkflow, inSubcategory, inType, inSubtype);
        (event.AddValue(inValue, ZRMDataPrivacy::kNotObfuscated), ...);
        ZRMUsageLogger::LogEvent(event);
    } catch (...) {
        QEL_ASSERT(false, "Exception Caught in ZRMUsageLogger::LogEvent(helper)");
    }
}

} // namespace

void ZRMUsageLogger::InitializeZRMUsageLogger(const std::string& inIngestAPIKey, const std::string& inIngestProject,
                                              ZRMProverbialBit inBit) {
    // The null pointer stands for no SDK keys. Parameters set after the initializer has run are
    // not picked up.
    Pipeline::Instance().SetParameters({inIngestAPIKey, inIngestProject, inBit, nullptr});
}

void ZRMUsageLogger::InitializeZRMUsageLogger(const std::string& inIngestAPIKey, const std::string& inIngestProject,
                                              ZRMProverbialBit inBit, AdvancedAPIConfigurationKeys&& inKeys) {
    Pipeline::Instance().SetParameters(
        {inIngestAPIKey, inIngestProject, inBit, std::make_shared<AdvancedAPIConfigurationKeys>(std::move(inKeys))});
}

void ZRMUsageLogger::LogEvent(const ZRMEvent& inEvent) {
    try {
        // The local copy holds the integration, and with it the transport, until the event has
        // been handled.
        if (const auto integration = GetIntegration()) {
            integration->GetTransport()->LogEvent(inEvent);
        }
    } catch (...) {
        QEL_ASSERT(false, "Exception Caught in ZRMUsageLogger::LogEvent");
    }
}

void ZRMUsageLogger::LogEvent(const char* inWorkflow, const char* inSubcategory, const char* inType,
                              const char* inSubtype) {
    BuildAndLog(inWorkflow, inSubcategory, inType, inSubtype);
}

void ZRMUsageLogger::LogEvent(const char* inWorkflow, const char* inSubcategory, const char* inType,
                              const char* inSubtype, const qelcore::UTF8String& inValue) {
    BuildAndLog(inWorkflow, inSubcategory, inType, inSubtype, inValue);
}

void ZRMUsageLogger::LogEvent(const char* inWorkflow, const char* inSubcategory, const char* inType,
                              const char* inSubtype, const unsigned int& inValue) {
    BuildAndLog(inWorkflow, inSubcategory, inType, inSubtype, inValue);
}

void ZRMUsageLogger::LogEvent(const char* inWorkflow, const char* inSubcategory, const char* inType,
                              const char* inSubtype, const int& inValue) {
    BuildAndLog(inWorkflow, inSubcategory, inType, inSubtype, inValue);
}

void ZRMUsageLogger::LogEvent(const char* inWorkflow, const char* inSubcategory, const char* inType,
                              const char* inSubtype, const float& inValue) {
    BuildAndLog(inWorkflow, inSubcategory, inType, inSubtype, inValue);
}

void ZRMUsageLogger::LogEvent(const char* inWorkflow, const char* inSubcategory, const char* inType,
                              const char* inSubtype, const double& inValue) {
    BuildAndLog(inWorkflow, inSubcategory, inType, inSubtype, inValue);
}

void ZRMUsageLogger::SetOptOut(OptOut inOptOut) {
    Pipeline::Instance().SetOptOut(inOptOut);
}

OptOut ZRMUsageLogger::GetOptOut() {
    const auto integration = GetIntegration();
    // Before the initializer has run and after a release the answer is kWaitingToBeSet, even if
    // SetOptOut has been called.
    return integration ? integration->GetOptOut() : OptOut::kWaitingToBeSet;
}

bool ZRMUsageLogger::UserOptedIn() {
    const auto integration = GetIntegration();
    return integration && integration->UserOptedIn();
}

bool ZRMUsageLogger::IsLogging() {
    const auto integration = GetIntegration();
    // Can be true before the user has decided, since the transport counts the time in which it
    // holds events.
    return integration && integration->GetTransport()->IsLogging();
}

// Returns false if inFunction was not called. The transport is kept alive during the call alone,
// so inFunction must not store the pointer. Unlike in LogEvent, exceptions pass through to the
// caller.
bool ZRMUsageLogger::WithTransportLogger(const std::function<void(ZRMTransport*)>& inFunction) {
    const auto integration = GetIntegration();
    if (integration) {
        inFunction(integration->GetTransport());
    }
    return integration != nullptr;
}

} // namespace qelappsupport::analytics
