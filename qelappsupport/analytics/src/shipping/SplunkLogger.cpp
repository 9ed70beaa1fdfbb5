/*
 * Keeps the process-wide record of the project, the current user's settings and the one shared
 * logger, and lets other code replace or copy them. Load and Store hold the mutex just long enough
 * to copy or assign a whole member. A change of user stores the new settings first and then starts
 * the logger, which reads them back through GetSplunkLoggerSettings when it logs or sends.
 */
#include <qelappsupport/analytics/SplunkLogger.h>

#include <qelappsupport/analytics/src/shipping/EventLogger.h>
#include <qelappsupport/analytics/src/shipping/SplunkLoggerSettings.h>
#include <qelappsupport/cloudservice/StagingEnvironment.h>
#include <qelappsupport/feature/FeatureEntitlement.h>
#include <qelcore/config/ApplicationInfo.h>
#include <qelcore/utility/Immortal.h>

#include <mutex>
#include <utility>

namespace qelappsupport::analytics {
namespace {

struct Shipper {
    std::mutex mMutex; // Guards the members below. No other lock is taken under it.
    std::string mProjectID;
    SplunkLoggerSettings mSettings;
    std::weak_ptr<SplunkLogger> mLogger;
};

// Built on first use, because SplunkStructuredLogger asks for the logger while the library's
// static objects are still being initialized.
Shipper& GetShipper() {
    static qelcore::utility::Immortal<Shipper> sShipper;
    return *sShipper;
}

// The copy is made before the lock is released, so a caller gets settings that belong together,
// never one user's GUID with another's session.
template <typename T>
T Load(T Shipper::*inMember) {
    const std::lock_guard lock(GetShipper().mMutex);
    return GetShipper().*inMember;
}

template <typename T>
void Store(T Shipper::*inMember, T inValue) {
    const std::lock_guard lock(GetShipper().mMutex);
    GetShipper().*inMember = std::move(inValue);
}

} // namespace

SplunkLogger::~SplunkLogger() = default;

void InitializeSplunkLogger(const std::string& inProjectID) {
    Store(&Shipper::mProjectID, inProjectID);
}

std::string GetSplunkLoggerProjectID() {
    return Load(&Shipper::mProjectID);
}

// The record holds the logger weakly, so its users own it; once the last has let go, the next call
// makes a new one. Looking and creating happen under one lock, so that two callers at once get the
// same logger.
std::shared_ptr<SplunkLogger> CreateSplunkLogger() {
    Shipper& shipper = GetShipper();
    const std::lock_guard lock(shipper.mMutex);
    std::shared_ptr<SplunkLogger> logger = shipper.mLogger.lock();
    if (!logger) {
        logger = std::make_shared<EventLogger>();
        shipper.mLogger = logger;
    }
    return logger;
}

SplunkLoggerSettings GetSplunkLoggerSettings() {
    return Load(&Shipper::mSettings);
}

void SetSplunkLoggerUserInfo(const qelcore::UTF8String& inUserGUID, const qelcore::UTF8String& inSessionGUID,
                             const qelcore::UTF8String& inAuthorization, const qelcore::UTF8String& inProjectID,
                             const qelcore::UTF8String& inUserEmail, const qelcore::UTF8String& inUserName) {
    // The headless and staging flags are sampled now and stay as they are until the settings are
    // stored again.
    Store(&Shipper::mSettings, {
                                   .mUserGUID = inUserGUID,
                                   .mSessionGUID = inSessionGUID,
                                   .mAuthorization = inAuthorization,
                                   .mProjectID = inProjectID,
                                   .mUserEmail = inUserEmail,
                                   .mUserName = inUserName,
                                   .mIsSet = true,
                                   .mIsAuthenticated = true,
                                   .mIsHeadless = qelcore::config::GetAppIsHeadless(),
                                   .mIsStage = cloudservice::GetIsStagingEnvironment(),
                               });
    // This comes after the store, because Startup queues a send at once and that send reads the
    // settings. Load has released the mutex by then, as it must: the send loop takes the logger's
    // lock first and this one second. Once the logger has started, further calls to Startup do
    // nothing.
    if (const auto logger = Load(&Shipper::mLogger).lock()) {
        logger->Startup();
    }
}

void ClearSplunkLoggerUserInfo() {
    // Set but not authenticated is what IsAnonymous tests for, so Log drops new messages. The
    // logger itself is not stopped, and a later user can be set as usual.
    Store(&Shipper::mSettings, {.mIsSet = true, .mIsHeadless = true, .mIsStage = true});
}

void ConfigureSplunkLoggerForUser(const LicenseInfo::LicenseInfoData& inUser, const qelcore::UTF8String& inSessionID) {
    const std::string projectID = GetSplunkLoggerProjectID();
    // Without this check the settings would be authenticated but have no project: AllowsSending
    // would be false, yet Log would go on queueing messages instead of dropping them.
    if (projectID.empty()) {
        ClearSplunkLoggerUserInfo();
        return;
    }
    const bool isInternal = feature::IsEntitlementSetToInternalFeaturesAllowed();
    SetSplunkLoggerUserInfo(inUser.mOrvikID, inSessionID, "", projectID, isInternal ? inUser.mUserID : "",
                            isInternal ? inUser.mUserName : "");
}

} // namespace qelappsupport::analytics
