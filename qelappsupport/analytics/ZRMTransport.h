// The road that every analytics event takes: it is numbered, held back until one of the two FinishInit operations has
// run, given the user's data, checked against the data dictionaries, and then handed to the signals and the analytics
// SDK. A host seldom makes one: ZRMUsageLogger has the process's own.
//
// Thread-safe. Slots and the SDK are called on the thread that logs, or that ends the wait, outside any lock of the
// transport. Events logged while the held ones are being replayed may overtake them.
#pragma once

#include <qelappsupport/analytics/ZRMEvent.h>
#include <qelappsupport/analytics/ZRMEventStatus.h>
#include <qelappsupport/analytics/ZRMValidator.h>
#include <qelappsupport/licenseinfo/LicenseInfo.h>
#include <qelcore/Export.h>
#include <qelcore/config/Settings.h>
#include <qelcore/string/String.h>

#include <boost/signals2/signal.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>

namespace qelappsupport::analytics {

struct AdvancedAPIConfigurationKeys;
class PorvaneSDK;
class ZRMAdvancedAnalyticsLibraryAPI;

// The maker's mail domains, without the "@", whose users get the type "Orvik". One that is unset matches no address.
inline constexpr qelcore::config::Setting kMakerMailDomain{"analytics.maker_mail_domain"};
inline constexpr qelcore::config::Setting kMakerTestMailDomain{"analytics.maker_test_mail_domain"};

// How many events are held at most while the wait lasts: a number, 0 or more.
inline constexpr qelcore::config::Setting kHeldEventLimit{"analytics.held_event_limit", "10000"};

enum class DictionaryViolationPolicy : std::int32_t {
    kIgnore = 0,                  // Nothing is validated, and every event may be uploaded.
    kSendErrorEvent = 1,          // An invalid event is preceded by an event that reports it.
    kSendErrorEventAndAssert = 2, // And by an assertion before that.
};

enum class AdvancedAPIStatus : std::int32_t {
    kNotConfigured = 0,       // No keys, so the SDK is not wanted.
    kConfigured = 1,          // The binding has not initialized, or has registered no factory.
    kInitialized = 3,         // The instance exists.
    kInitializationError = 4, // The binding failed, or its factory made nothing.
};

class QEL_EXPORT ZRMTransport {
public:
    using EventSignal = boost::signals2::signal<void(const ZRMEvent&, const ZRMEventStatus&)>;
    using StatusCallback = std::function<void(AdvancedAPIStatus)>;

    // The last three may be empty. With keys, the SDK instance is created once the binding has initialized, which may
    // be during this call; the callback then hears kInitialized, unless the application is about to terminate.
    ZRMTransport(ZRMProverbialBit inBit, std::unique_ptr<ZRMValidator> inValidator,
                 std::shared_ptr<AdvancedAPIConfigurationKeys> inKeys, StatusCallback inStatusCallback);

    // Events that are still held are dropped.
    ~ZRMTransport();

    ZRMTransport(const ZRMTransport&) = delete;
    ZRMTransport& operator=(const ZRMTransport&) = delete;

    // Holds or broadcasts a copy of the event. Of the events held, only the newest kHeldEventLimit are kept, and the
    // end of the wait traces how many were dropped. What the event model or a slot throws reaches the caller.
    void LogEvent(const ZRMEvent& inEvent);

    // Fires for every event that is broadcast, whatever its routing and the user's consent.
    EventSignal& GetDebuggingSignal();

    // Fires for the events routed GLOBAL_APPROVED, unless the transport is local-only.
    EventSignal& GetUploadingSignal() { return mUploadingSignal; }

    // Whether an event could reach anybody: false only for a local-only transport without a debugging slot.
    bool IsLogging() const;

    // Ends the wait and broadcasts the held events in order; one that throws is logged, and the rest follow.
    void FinishInitAndStartSendingEvents(const LicenseInfo::LicenseInfoData& inUser, const std::string& inSessionID);

    // The same for an anonymous user, having made the transport local-only for good and dropped the uploading slots.
    void FinishInitNoLoggingAllowed();

    bool FinishInitComplete() const;

    // Replaces the user of the events broadcast from now on. The session stays.
    void UpdateLicensingInfo(const LicenseInfo::LicenseInfoData& inUser);

    // While one is set, every event logged gets it as "qel.project_id". An event that has its own asserts and keeps it.
    void SetPersistentProjectID(const qelcore::UTF8String& inProjectID, ZRMDataPrivacy inPrivacy);
    void ClearPersistentProjectID();

    // Fills the validator, and throws what it throws. Call it from one thread, before the wait ends.
    void LoadBundledDictionariesSync();

    // Logs the figures of that load, if there was one.
    void LogDictionaryLoadPerformance();

    // kSendErrorEventAndAssert at first. Without a validator it is kIgnore, and any other asserts and has no effect.
    void SetDictionaryViolationPolicy(DictionaryViolationPolicy inPolicy);
    DictionaryViolationPolicy GetDictionaryViolationPolicy() const { return mDictionaryViolationPolicy; }

    static qelcore::UTF8String GetDictionaryViolationDescription(const ZRMEvent& inEvent,
                                                                 const ValidationResults& inResults) {
        return analytics::GetDictionaryViolationDescription(inEvent, inResults);
    }

    AdvancedAPIStatus GetAdvancedAPIStatus() const;

    // Null until the status is kInitialized; then it lives as long as the transport.
    ZRMAdvancedAnalyticsLibraryAPI* GetAdvancedAPIInstance() const;

private:
    struct Context;

    std::shared_ptr<const Context> GetContext() const;
    void ChangeContext(const std::function<void(Context&)>& inChange);

    bool CacheWhileWaiting(ZRMEvent& ioEvent);
    void FinishInit(const std::function<void(Context&)>& inChange);
    void BroadcastEvent(ZRMEvent inEvent, const Context& inContext);
    void AddUserData(ZRMEvent& ioEvent, const Context& inContext, bool inAuthenticated, bool inSDKInUse) const;
    void SendValidationErrorEvent(const ValidationResults& inResults);

    const ZRMProverbialBit mProverbialBit;
    const std::unique_ptr<ZRMValidator> mValidator;
    std::optional<DictionaryLoadPerformanceData> mDictionaryLoadPerformanceData;
    std::atomic<DictionaryViolationPolicy> mDictionaryViolationPolicy;
    std::atomic<bool> mUploadingEnabled = true;
    std::atomic<bool> mDebuggingSignalWasAskedFor = false; // Until then it has no slot, and need not be fired.
    std::atomic<std::uint64_t> mSessionSequence = 1;

    EventSignal mDebuggingSignal;
    EventSignal mUploadingSignal;

    // Guards the three members below. Nothing is called while it is held.
    mutable std::shared_mutex mMutex;
    std::shared_ptr<const Context> mContext;
    std::deque<ZRMEvent> mCachedEvents;
    std::uint64_t mDroppedWhileWaiting = 0; // The oldest held events, beyond kHeldEventLimit.

    // Null without keys. Last, so that its callback ends before anything else is destroyed.
    const std::unique_ptr<PorvaneSDK> mSDK;
};

// A transport without a validator. The caller owns it.
QEL_EXPORT ZRMTransport* CreateZRMTransport(ZRMProverbialBit inBit,
                                            std::shared_ptr<AdvancedAPIConfigurationKeys> inKeys);

} // namespace qelappsupport::analytics
