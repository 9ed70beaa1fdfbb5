// Where the optional binding of the analytics SDK plugs in. The binding derives from this class and registers a factory
// while it initializes; the transport creates one instance and sends it the events that may be uploaded.
//
// The static functions may be called from any thread, and run no callback under a lock. When the application state
// becomes Terminating the deletion notifiers run, and then the exit function, factory and consent provider are dropped,
// so that nothing points into the binding when it is unloaded.
#pragma once

#include <qelappsupport/analytics/ZRMAdvancedAnalyticsLibraryConfig.h>
#include <qelappsupport/analytics/ZRMEvent.h>
#include <qelcore/Export.h>
#include <qelcore/string/String.h>

#include <cstdint>
#include <functional>
#include <string>

namespace qelappsupport::analytics {

struct ZRMEventStatus;

class QEL_EXPORT ZRMAdvancedAnalyticsLibraryAPI {
public:
    // The initializer that serves the hooks.
    static constexpr char kModuleIdentifier[] = "qelappsupport::analytics::zrmadvancedanalyticslibraryapi";

    // Whether the user agreed to share how they use desktop applications.
    enum class DesktopAppUsageConsentStatus : std::int32_t {
        kUndecided = 0,
        kGranted = 1,
        kDenied = 2,
        kError = 3,
        kUnavailable = 4,
    };

    // Given the host's keys and the application's common metadata. The caller owns the instance.
    using FnAdvancedAPIFactory =
        std::function<ZRMAdvancedAnalyticsLibraryAPI*(const AdvancedAPIConfigurationKeys&, const ZRMEvent::DataMap&)>;
    using FnAdvancedAPIExit = std::function<void()>;
    using FnAdvancedAPIDeleteInstance = std::function<void()>;
    using FnDesktopAppUsageConsentStatus = std::function<DesktopAppUsageConsentStatus()>;

    virtual ~ZRMAdvancedAnalyticsLibraryAPI();

    // Called on the threads that log, possibly several at once: the first while the feature "porvane-auth" is on, the
    // second otherwise.
    virtual void SendEventAuthenticated(const ZRMEvent& inEvent, const ZRMEventStatus& inStatus) = 0;
    virtual void SendEvent(const ZRMEvent& inEvent, const ZRMEventStatus& inStatus) = 0;

    // What the console's analytics dump prints about the instance.
    virtual qelcore::UTF8String GetDescription() const = 0;

    // For the binding. The exit function is called once the instance has been destroyed. Setting either a second time
    // asserts, and the last one wins. The getters answer empty when nothing is set.
    static void SetFactory(FnAdvancedAPIFactory inFactory);
    static FnAdvancedAPIFactory GetFactory();
    static void SetExit(FnAdvancedAPIExit inExit);
    static FnAdvancedAPIExit GetExit();

    // For the host. Replaces any earlier provider; an empty function removes it.
    static void SetDesktopAppUsageConsentStatusFn(FnDesktopAppUsageConsentStatus inProvider);

    // Asks the provider, on the calling thread. kUnavailable without one.
    static DesktopAppUsageConsentStatus GetDesktopAppUsageConsentStatus();

    // A GUID that names this run of the application.
    static std::string GetSessionID();

    // Notifiers run once, in order of registration. One that is registered after they ran never does.
    static void RegisterDeletionNotifier(FnAdvancedAPIDeleteInstance inNotifier);
};

} // namespace qelappsupport::analytics
