/*
 * Stamps analytics events and passes them to connected slots and, where configured, to the Porvane
 * SDK. LogEvent numbers an event and adds the project, then either holds it in a bounded queue, as
 * long as the user and session are still to come, or gives it to BroadcastEvent. That adds the
 * user's fields, validates the event, fires the debugging signal and, for approved events while
 * uploading is enabled, the uploading signal and the SDK. FinishInitAndStartSendingEvents or
 * FinishInitNoLoggingAllowed ends the wait and broadcasts what was held. Threads share a Context
 * that is replaced as a whole under mMutex, which also guards the queue.
 */
#include <qelappsupport/analytics/ZRMTransport.h>

#include <qelappsupport/analytics/PorvaneNames.h>
#include <qelappsupport/analytics/src/event/ViolationReport.h>
#include <qelappsupport/analytics/src/transport/PorvaneSDK.h>
#include <qelappsupport/analytics/src/transport/UserType.h>
#include <qelappsupport/analytics/src/transport/ValidationErrorEvent.h>
#include <qelappsupport/feature/BetaFeature.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/debug/Trace.h>
#include <qelcore/logging/Log.h>

#include <fmt/core.h>

#include <chrono>
#include <mutex>
#include <utility>

namespace qelappsupport::analytics {
namespace {

// BroadcastEvent looks the feature up by its key, kPorvaneAuthFeature, and not through this
// object.
const feature::BetaFeature
    sPorvaneAuth(kPorvaneAuthFeature, feature::FeatureStage::kReleased, "Authenticated Events from Porvane",
                 "This enables the sending of authenticated events via the Porvane SDK. \n"
                 "This enriches each event with data from ZUA and ZOT for better customer segmentation.",
                 "QELDS-2713", feature::VisibilityInAllClientApps::kVisible,
                 feature::EnablementChanges::kRequireRestart, feature::DefaultEnablement::kEnabledByDefault);

struct User {
    User() = default;
    explicit User(const LicenseInfo::LicenseInfoData& inRecord)
        : mID(GetAccountID(inRecord)), mServiceLevel(inRecord.mEntitlementStatus), mType(ComputeUserType(inRecord)) {}

    std::string mID;
    // May be empty, in which case AddUserData leaves the field out of the event.
    std::string mServiceLevel;
    std::string mType;
};

// Marks the thread that is logging the report of a violation.
class ScSendingErrorEvent {
public:
    // The flag is per thread, so two threads can each report a violation at the same time. It is
    // no counter: the destructor clears it outright, so a second instance must not be created on a
    // thread where one is alive. SendValidationErrorEvent checks IsActive() first for that reason.
    ScSendingErrorEvent() { sActive = true; }
    ~ScSendingErrorEvent() { sActive = false; }

    static bool IsActive() { return sActive; }

private:
    static inline thread_local bool sActive = false;
};

// Threads that fire a signal together collide on its mutex, which puts the loser to sleep for far longer than a firing
// takes. So a thread gives way for a moment to one that is firing. This is no lock: after that moment it goes ahead
// regardless, so a slot may still block or log an event.
class ScGiveWay {
public:
    // If a slot logs an event, the nested Fire on the same thread finds the turn taken by its own
    // caller, waits out kPatience and goes ahead with mHasTurn false. Its destructor then leaves
    // the flag alone, so the outer firing keeps its turn until it ends.
    ScGiveWay() : mHasTurn(TryTakeTurn() || WaitForTurn()) {}
    ~ScGiveWay() {
        if (mHasTurn) {
            sIsTaken.store(false, std::memory_order_relaxed);
        }
    }

private:
    static constexpr std::chrono::microseconds kPatience{2};

    static bool TryTakeTurn() {
        // The plain read comes first so that waiting threads do not keep writing to a cache line
        // another thread owns; the exchange then settles which of several threads gets the turn.
        // Relaxed order is enough because the flag protects no data.
        return !sIsTaken.load(std::memory_order_relaxed) && !sIsTaken.exchange(true, std::memory_order_relaxed);
    }

    static bool WaitForTurn() {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline) {
            if (TryTakeTurn()) {
                return true;
            }
        }
        return false;
    }

    // Has a cache line to itself, so that spinning on it does not slow down access to neighbouring
    // variables.
    alignas(64) static inline std::atomic<bool> sIsTaken = false;
    const bool mHasTurn;
};

// Said when the wait ends, if it has cost events.
constexpr char kHeldEventsTrace[] = "qelappsupport.analytics.ZRMTransport";

// What the setting says, or its default if it is no count. A decision may never come, so the events held until then
// must not grow without end: at about a kilobyte each, the default takes some ten megabytes.
std::size_t GetHeldEventLimit() {
    return static_cast<std::size_t>(kHeldEventLimit.GetCount());
}

// The turn lasts until all slots have returned. One flag serves both signals and every transport
// in the process.
void Fire(ZRMTransport::EventSignal& ioSignal, const ZRMEvent& inEvent, const ZRMEventStatus& inStatus) {
    const ScGiveWay givingWay;
    ioSignal(inEvent, inStatus);
}

} // namespace

// What is stamped on events. A published context never changes, so an event reads it without holding a lock.
struct ZRMTransport::Context {
    // Starts out true and is cleared by FinishInit alone; no code here sets it again, so the wait
    // ends once and for good.
    bool mWaitingForAsyncInit = true;
    User mUser;
    std::string mSessionID;
    qelcore::UTF8String mProjectID;
    ZRMDataPrivacy mProjectIDPrivacy = ZRMDataPrivacy::kUGCPIIObfuscated;
};

// The policy is chosen by the member mValidator, since the parameter has been moved from by then.
// The member must therefore stay declared ahead of mDictionaryViolationPolicy in the class.
ZRMTransport::ZRMTransport(ZRMProverbialBit inBit, std::unique_ptr<ZRMValidator> inValidator,
                           std::shared_ptr<AdvancedAPIConfigurationKeys> inKeys, StatusCallback inStatusCallback)
    : mProverbialBit(inBit),
      mValidator(std::move(inValidator)),
      mDictionaryViolationPolicy(mValidator ? DictionaryViolationPolicy::kSendErrorEventAndAssert
                                            : DictionaryViolationPolicy::kIgnore),
      mContext(std::make_shared<Context>()),
      mSDK(inKeys ? std::make_unique<PorvaneSDK>(inBit, std::move(inKeys), std::move(inStatusCallback)) : nullptr) {
    if (mSDK) {
        mSDK->Configure();
    }
}

// Defined here, where PorvaneSDK is a complete type, as deleting it through mSDK requires.
ZRMTransport::~ZRMTransport() = default;

// The caller owns the result. Without a validator the policy is kIgnore, so BroadcastEvent treats
// each event as GLOBAL_APPROVED.
ZRMTransport* CreateZRMTransport(ZRMProverbialBit inBit, std::shared_ptr<AdvancedAPIConfigurationKeys> inKeys) {
    return new ZRMTransport(inBit, nullptr, std::move(inKeys), nullptr);
}

std::shared_ptr<const ZRMTransport::Context> ZRMTransport::GetContext() const {
    // The returned pointer keeps this context alive for the caller even if ChangeContext replaces
    // it a moment later.
    const std::shared_lock lock(mMutex);
    return mContext;
}

// Readers see either the old context or the finished new one, as the change is made to a copy.
// inChange runs with mMutex held exclusively, so it must not call GetContext or LogEvent, which
// would wait for the same mutex.
void ZRMTransport::ChangeContext(const std::function<void(Context&)>& inChange) {
    const std::lock_guard lock(mMutex);
    auto changed = std::make_shared<Context>(*mContext);
    inChange(*changed);
    mContext = std::move(changed);
}

void ZRMTransport::LogEvent(const ZRMEvent& inEvent) {
    ZRMEvent event = inEvent;
    // The number is given before the event may be held, so it keeps the order of logging even if
    // held events go out later than newer ones. A dropped event has used up its number, which
    // leaves a gap in the sequence.
    AddZRMDataUInt64(event, "qel", "session_sequence", mSessionSequence++);

    std::shared_ptr<const Context> context = GetContext();
    // The project is that of the moment of logging, also for an event that is held. The user and
    // session are added in BroadcastEvent instead, because they may be unknown until the wait
    // ends.
    if (!context->mProjectID.empty()) {
        event.AddZRMData("qel", "project_id", context->mProjectID, context->mProjectIDPrivacy);
    }
    if (context->mWaitingForAsyncInit) {
        if (CacheWhileWaiting(event)) {
            return;
        }
        // The wait ended between the two looks at the context. The one read first may lack the
        // user and session, so the event goes out with the current one.
        context = GetContext();
    }
    BroadcastEvent(std::move(event), *context);
}

// Takes the event unless the wait has ended meanwhile, making room for it by dropping the oldest.
bool ZRMTransport::CacheWhileWaiting(ZRMEvent& ioEvent) {
    const std::size_t limit = GetHeldEventLimit();
    std::optional<ZRMEvent> dropped; // Destroyed after the lock, like ioEvent.
    const std::lock_guard lock(mMutex);
    // Tested again under the lock that FinishInit holds while it clears the flag and takes the
    // queue. Without this, an event could enter the queue after it was emptied and stay there.
    if (!mContext->mWaitingForAsyncInit) {
        return false;
    }
    mCachedEvents.push_back(std::move(ioEvent));
    // With a limit of 3 and three events held, a fourth is appended and the first removed. With a
    // limit of 0 the new event itself is dropped, and the caller is still told that it was taken.
    while (mCachedEvents.size() > limit) {
        dropped = std::move(mCachedEvents.front());
        mCachedEvents.pop_front();
        ++mDroppedWhileWaiting;
    }
    return true;
}

void ZRMTransport::BroadcastEvent(ZRMEvent inEvent, const Context& inContext) {
    // Without a validator the stored policy is not consulted, since SetDictionaryViolationPolicy
    // stores any policy it is given. Below, every policy but kIgnore therefore implies a
    // validator.
    const DictionaryViolationPolicy policy =
        mValidator ? GetDictionaryViolationPolicy() : DictionaryViolationPolicy::kIgnore;
    const bool authenticated = feature::IsFeatureEnabled(kPorvaneAuthFeature);
    // Read once, so that the fields added by AddUserData match the later choice to send through
    // the SDK.
    const bool sdkInUse = GetAdvancedAPIInstance() != nullptr;

    // The assertion about a missing rule lists the keys of the event's own fields, not the user's.
    std::optional<ZRMEvent> asLogged;
    if (policy == DictionaryViolationPolicy::kSendErrorEventAndAssert &&
        mValidator->GetRouting(inEvent) == Routing::NO_ROUTING) {
        asLogged = inEvent;
    }
    // Must come before ValidateEvent, so that a rule is compared with the event as the receivers
    // get it.
    AddUserData(inEvent, inContext, authenticated, sdkInUse);

    const ZRMEventStatus status{policy == DictionaryViolationPolicy::kIgnore
                                    ? ValidationResults{.mRouting = Routing::GLOBAL_APPROVED}
                                    : mValidator->ValidateEvent(inEvent)};
    const ValidationResults& results = status.mValidationResults;
    if (!results.IsValid()) {
        // Only kSendErrorEventAndAssert raises the assertion; the error event below is sent
        // whatever the policy.
        QEL_ASSERT_AS(policy != DictionaryViolationPolicy::kSendErrorEventAndAssert,
                      "inDataDictionaryResults.IsValid()",
                      GetDictionaryViolationReport(asLogged ? *asLogged : inEvent, results));
        SendValidationErrorEvent(results);
    }

    // Only the SDK gets the unexpected keys.
    std::optional<ZRMEvent> stripped;
    if (!results.mUnexpectedExtraKeys.empty()) {
        stripped.emplace(inEvent).RemoveData(results.mUnexpectedExtraKeys);
    }
    const ZRMEvent& signalled = stripped ? *stripped : inEvent;

    if (mDebuggingSignalWasAskedFor) {
        Fire(mDebuggingSignal, signalled, status);
    }
    // Events without approval for upload stop here, but the debugging signal has already had them.
    if (results.mRouting != Routing::GLOBAL_APPROVED || !mUploadingEnabled) {
        return;
    }
    Fire(mUploadingSignal, signalled, status);
    QEL_ASSERT_AS(sdkInUse || !mSDK, "m_advancedAPIInstance",
                  "Porvane SDK intended but not initialized. Losing events.");
    if (sdkInUse && mUploadingEnabled) { // The user may have opted out while the slots ran.
        // Has to be the last use of the event, because signalled may refer to inEvent. A non-null
        // instance implies that mSDK is set.
        mSDK->Send(std::move(inEvent), status, authenticated);
    }
}

// The SDK adds the session itself and, for authenticated events, the user too.
void ZRMTransport::AddUserData(ZRMEvent& ioEvent, const Context& inContext, bool inAuthenticated,
                               bool inSDKInUse) const {
    const User& user = inContext.mUser;
    ioEvent.AddHashedUserID(inAuthenticated ? nullptr : &user.mID);
    // With the SDK and authentication, neither ID nor service level is added here. With the SDK
    // alone, both are. Without the SDK they are added in either case, and the session below as
    // well.
    if (!inSDKInUse || !inAuthenticated) {
        ioEvent.AddOrvikID(user.mID);
        if (!user.mServiceLevel.empty()) {
            ioEvent.AddServiceLevel(user.mServiceLevel);
        }
    }
    if (!inSDKInUse) {
        ioEvent.AddSessionID(inContext.mSessionID);
    }
    ioEvent.AddCommonMetadata(mProverbialBit);
    AddZRMDataString(ioEvent, "qel", "user_type", user.mType);
}

void ZRMTransport::SendValidationErrorEvent(const ValidationResults& inResults) {
    QEL_ASSERT_AS(!ScSendingErrorEvent::IsActive(), "!m_sendingErrorEvent");
    // LogEvent leads back to BroadcastEvent, which could find the report itself invalid and call
    // this method again. The mark ends that recursion after one level.
    if (!ScSendingErrorEvent::IsActive()) {
        const ScSendingErrorEvent sending;
        LogEvent(BuildValidationErrorEvent(inResults));
    }
}

ZRMTransport::EventSignal& ZRMTransport::GetDebuggingSignal() {
    // Until somebody asks for the signal, BroadcastEvent skips firing it. The flag is set before
    // the reference is handed out, so a slot connected through it gets later events.
    mDebuggingSignalWasAskedFor = true;
    return mDebuggingSignal;
}

bool ZRMTransport::IsLogging() const {
    // Counts the wait as logging, because events are held then and may still be sent.
    return mUploadingEnabled || !FinishInitComplete() || !mDebuggingSignal.empty();
}

void ZRMTransport::FinishInitAndStartSendingEvents(const LicenseInfo::LicenseInfoData& inUser,
                                                   const std::string& inSessionID) {
    // The User is built before FinishInit takes the lock, which keeps that work out of the
    // critical section.
    FinishInit([&, user = User(inUser)](Context& ioContext) {
        ioContext.mUser = user;
        ioContext.mSessionID = inSessionID;
    });
}

void ZRMTransport::FinishInitNoLoggingAllowed() {
    // Uploading has to be off before FinishInit broadcasts the held events, or they would be
    // uploaded. They still reach the debugging signal.
    mUploadingEnabled = false;
    mUploadingSignal.disconnect_all_slots();
    FinishInit([](Context& ioContext) {
        ioContext.mUser.mID = GetAccountID({});
        ioContext.mSessionID = "BRAVELIN_SESSION_ID_NOT_SET";
    });
}

void ZRMTransport::FinishInit(const std::function<void(Context&)>& inChange) {
    std::deque<ZRMEvent> events;
    std::uint64_t dropped = 0;
    // Clearing the flag and taking the queue form one step under the lock, together with the new
    // user data. The events are broadcast after the lock is released, since BroadcastEvent may log
    // a validation error, which needs the mutex again.
    ChangeContext([&](Context& ioContext) {
        inChange(ioContext);
        ioContext.mWaitingForAsyncInit = false;
        events.swap(mCachedEvents);
        dropped = std::exchange(mDroppedWhileWaiting, 0);
    });
    if (dropped > 0) {
        QEL_TRACE(
            1, kHeldEventsTrace,
            fmt::format("Dropped the {} oldest of the events logged before the decision, to hold at most {} ({})\n",
                        dropped, GetHeldEventLimit(), kHeldEventLimit.Key()));
    }

    // An exception costs only the event that caused it, because the loop still removes that one
    // and goes on. The context is fetched for each event, so a licence update made meanwhile
    // applies to the rest.
    for (; !events.empty(); events.pop_front()) {
        try {
            BroadcastEvent(std::move(events.front()), *GetContext());
        } catch (...) {
            qelcore::logging::LogException(std::current_exception(), kBroadcastLogCategory);
        }
    }
}

bool ZRMTransport::FinishInitComplete() const {
    return !GetContext()->mWaitingForAsyncInit;
}

void ZRMTransport::UpdateLicensingInfo(const LicenseInfo::LicenseInfoData& inUser) {
    ChangeContext([user = User(inUser)](Context& ioContext) { ioContext.mUser = user; });
}

void ZRMTransport::SetPersistentProjectID(const qelcore::UTF8String& inProjectID, ZRMDataPrivacy inPrivacy) {
    // Affects events logged from now on; those already held keep the project they were stamped
    // with. An empty ID makes LogEvent leave the field out, which is how ClearPersistentProjectID
    // works.
    ChangeContext([&](Context& ioContext) {
        ioContext.mProjectID = inProjectID;
        ioContext.mProjectIDPrivacy = inPrivacy;
    });
}

void ZRMTransport::ClearPersistentProjectID() {
    SetPersistentProjectID({}, ZRMDataPrivacy::kUGCPIIObfuscated);
}

void ZRMTransport::LoadBundledDictionariesSync() {
    QEL_ASSERT_AS(mValidator != nullptr, "m_Validator");
    if (mValidator) {
        // Should be done before the wait ends: held events meet the validator only in
        // BroadcastEvent, which reads its rules without a lock. If loading throws, no figures are
        // stored and LogDictionaryLoadPerformance logs nothing.
        mDictionaryLoadPerformanceData = mValidator->LoadBundledDictionaries();
    }
}

void ZRMTransport::LogDictionaryLoadPerformance() {
    if (const auto& figures = mDictionaryLoadPerformanceData) {
        ZRMEvent event("PERFORMANCE", "Lifecycle", "complete", "init-data-dictionaries");
        event.AddZRMData("qel", "event_duration_ms", figures->mLoadTimeInMs);
        event.AddZRMData("content", "count", figures->mNumberOfFilesLoaded);
        event.AddZRMData("content", "size_kb", figures->mTotalSizeInKb);
        LogEvent(event);
    }
}

void ZRMTransport::SetDictionaryViolationPolicy(DictionaryViolationPolicy inPolicy) {
    QEL_ASSERT_AS(mValidator || inPolicy == DictionaryViolationPolicy::kIgnore,
                  "m_Validator || (m_Validator == nullptr && inPolicy == DictionaryViolationPolicy::kIgnore)");
    mDictionaryViolationPolicy = inPolicy;
}

AdvancedAPIStatus ZRMTransport::GetAdvancedAPIStatus() const {
    return mSDK ? mSDK->GetStatus() : AdvancedAPIStatus::kNotConfigured;
}

ZRMAdvancedAnalyticsLibraryAPI* ZRMTransport::GetAdvancedAPIInstance() const {
    return mSDK ? mSDK->GetInstance() : nullptr;
}

} // namespace qelappsupport::analytics
