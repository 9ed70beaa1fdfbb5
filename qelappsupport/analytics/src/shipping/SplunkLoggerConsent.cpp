// While the feature "porvane-auth" is on, it is not the system integration that gives the shipper its user: the host's
// consent provider is asked until it has decided, and if it agrees the shipper follows the current user.

#include <qelappsupport/analytics/PorvaneNames.h>
#include <qelappsupport/analytics/ZRMAdvancedAnalyticsLibraryAPI.h>
#include <qelappsupport/analytics/src/shipping/SplunkLoggerSettings.h>
#include <qelappsupport/feature/BetaFeature.h>
#include <qelcore/config/Initializer.h>
#include <qelcore/threads/MainThread.h>
#include <qelcore/utility/Immortal.h>

#include <chrono>
#include <mutex>

namespace qelappsupport::analytics {
namespace {

constexpr std::chrono::seconds kPollInterval{10};

// Kept here because the facade forgets the consent when its pipeline is taken down.
struct Consent {
    // Guards mOptedOut, and is held while a change of user acts on it. It comes after the system integration's lock and
    // before the shipper's.
    std::mutex mMutex;
    bool mOptedOut = false;
};

Consent& GetConsent() {
    static qelcore::utility::Immortal<Consent> sConsent;
    return *sConsent;
}

void OnUserChanged(const LicenseInfo::LicenseInfoData& inUser) {
    const std::lock_guard lock(GetConsent().mMutex);
    if (GetConsent().mOptedOut) {
        ClearSplunkLoggerUserInfo();
    } else {
        ConfigureSplunkLoggerForUser(inUser, ZRMAdvancedAnalyticsLibraryAPI::GetSessionID());
    }
}

void PollDesktopAppUsageConsentStatus() {
    using Status = ZRMAdvancedAnalyticsLibraryAPI::DesktopAppUsageConsentStatus;
    switch (ZRMAdvancedAnalyticsLibraryAPI::GetDesktopAppUsageConsentStatus()) {
    case Status::kUndecided:
        qelcore::threads::AsyncCallFromMainThread(PollDesktopAppUsageConsentStatus, kPollInterval);
        break;
    case Status::kGranted:
        LicenseInfo::RegisterCurrentUserChangedNotification(OnUserChanged, true);
        break;
    case Status::kDenied:
    case Status::kUnavailable:
        ClearSplunkLoggerUserInfo();
        break;
    case Status::kError:
        break;
    }
}

bool PollOnceTheBindingIsReady() {
    qelcore::config::ExecuteOnInitializationCompleted(kPorvaneBindingInitializer, [] {
        if (feature::IsFeatureEnabled(kPorvaneAuthFeature)) {
            qelcore::threads::AsyncCallFromMainThread(PollDesktopAppUsageConsentStatus, kPollInterval);
        }
    });
    return true;
}

const qelcore::config::InitializerRegistrar sRegistrar({
    .mName = "qelappsupport::SplunkLogger",
    .mInit = PollOnceTheBindingIsReady,
});

} // namespace

void SetSplunkLoggerOptedOut(bool inOptedOut) {
    const std::lock_guard lock(GetConsent().mMutex);
    GetConsent().mOptedOut = inOptedOut;
}

} // namespace qelappsupport::analytics
