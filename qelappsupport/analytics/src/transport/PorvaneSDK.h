// The transport's link to the analytics SDK: waits for the binding's initializer, creates the one instance through the
// binding's factory, and hands it events. Thread-safe.
#pragma once

#include <qelappsupport/analytics/ZRMAdvancedAnalyticsLibraryAPI.h>
#include <qelappsupport/analytics/ZRMTransport.h>
#include <qelcore/threads/CallbackGuard.h>

#include <atomic>
#include <exception>
#include <memory>

namespace qelappsupport::analytics {

// Under which an exception that loses one event is logged.
inline constexpr char kBroadcastLogCategory[] =
    "void qelappsupport::analytics::ZRMTransport::BroadcastEvent(const qelappsupport::analytics::ZRMEvent &)";

class PorvaneSDK {
public:
    PorvaneSDK(ZRMProverbialBit inBit, std::shared_ptr<AdvancedAPIConfigurationKeys> inKeys,
               ZRMTransport::StatusCallback inStatusCallback);

    // Waits if the instance is being created on another thread.
    ~PorvaneSDK();

    // Creates the instance when the binding has initialized; at once if it has already.
    void Configure();

    AdvancedAPIStatus GetStatus() const { return mStatus; }

    ZRMAdvancedAnalyticsLibraryAPI* GetInstance() const {
        return mStatus == AdvancedAPIStatus::kInitialized ? mInstance.get() : nullptr;
    }

    // Needs the instance. A std::exception from it is logged, and loses the event.
    void Send(ZRMEvent inEvent, const ZRMEventStatus& inStatus, bool inAuthenticated) const;

private:
    void CreateInstance();
    void Fail(const std::exception_ptr& inCause);

    const ZRMProverbialBit mProverbialBit;
    const std::shared_ptr<AdvancedAPIConfigurationKeys> mKeys;
    const ZRMTransport::StatusCallback mStatusCallback;
    const std::shared_ptr<qelcore::threads::CallbackGuard> mGuard = std::make_shared<qelcore::threads::CallbackGuard>();

    // Written once, before the status says that it is there.
    std::unique_ptr<ZRMAdvancedAnalyticsLibraryAPI> mInstance;
    std::atomic<AdvancedAPIStatus> mStatus = AdvancedAPIStatus::kConfigured;
};

} // namespace qelappsupport::analytics
