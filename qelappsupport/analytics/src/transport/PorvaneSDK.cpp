#include <qelappsupport/analytics/src/transport/PorvaneSDK.h>

#include <qelappsupport/analytics/PorvaneNames.h>
#include <qelcore/appstatemanager/AppState.h>
#include <qelcore/config/Initializer.h>
#include <qelcore/config/TopLevel.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/debug/DebugDatabase.h>
#include <qelcore/logging/Log.h>

namespace qelappsupport::analytics {
namespace {

// Reading the key takes a process-wide lock, so each thread keeps the answer until some key changes.
bool IsImmediateSendForced() {
    thread_local std::uint64_t sChangeCount = 0;
    thread_local bool sIsForced = false;

    const auto& database = qelcore::debug::DebugDatabase::Instance();
    if (const std::uint64_t changeCount = database.ChangeCount(); changeCount != sChangeCount) {
        sIsForced = database.IsTrue(kForceImmediateSendKey);
        sChangeCount = changeCount;
    }
    return sIsForced;
}

} // namespace

PorvaneSDK::PorvaneSDK(ZRMProverbialBit inBit, std::shared_ptr<AdvancedAPIConfigurationKeys> inKeys,
                       ZRMTransport::StatusCallback inStatusCallback)
    : mProverbialBit(inBit), mKeys(std::move(inKeys)), mStatusCallback(std::move(inStatusCallback)) {}

PorvaneSDK::~PorvaneSDK() {
    mGuard->Revoke();
}

void PorvaneSDK::Configure() {
    qelcore::config::ExecuteOnInitializationCompleted(
        kPorvaneBindingInitializer, [this, guard = mGuard] { guard->Run([this] { CreateInstance(); }); },
        [this, guard = mGuard](const std::exception_ptr& inCause) { guard->Run([&] { Fail(inCause); }); });
}

void PorvaneSDK::CreateInstance() {
    const auto factory = ZRMAdvancedAnalyticsLibraryAPI::GetFactory();
    QEL_ASSERT_AS(factory != nullptr, "ZRMAdvancedAnalyticsLibraryAPI::GetFactory() != nullptr",
                  "Missing qelporvane library. No events will be sent to porvane-ingest.");
    if (!factory) {
        return;
    }

    ZRMEvent::DataMap metadata;
    ZRMEvent::AddCommonMetadata(metadata, mProverbialBit, nullptr);
    mInstance.reset(factory(*mKeys, metadata));
    mStatus = mInstance ? AdvancedAPIStatus::kInitialized : AdvancedAPIStatus::kInitializationError;

    using qelcore::appstatemanager::AppState;
    if (mInstance && mStatusCallback && !HasReachedAppStateAlready(AppState::kWillTerminate)) {
        // A copy, because the owner may let go of this object while it is being told.
        const ZRMTransport::StatusCallback callback = mStatusCallback;
        callback(AdvancedAPIStatus::kInitialized);
    }
}

void PorvaneSDK::Fail(const std::exception_ptr& inCause) {
    mStatus = AdvancedAPIStatus::kInitializationError;
    qelcore::config::ExecuteTopLevelFunction([&] { std::rethrow_exception(inCause); });
}

void PorvaneSDK::Send(ZRMEvent inEvent, const ZRMEventStatus& inStatus, bool inAuthenticated) const {
    try {
        if (IsImmediateSendForced()) {
            inEvent.SetEventPriority(ZRMEventPriority::kImmediate);
        }
        if (inAuthenticated) {
            mInstance->SendEventAuthenticated(inEvent, inStatus);
        } else {
            mInstance->SendEvent(inEvent, inStatus);
        }
    } catch (const std::exception&) {
        qelcore::logging::LogException(std::current_exception(), kBroadcastLogCategory);
    }
}

} // namespace qelappsupport::analytics
