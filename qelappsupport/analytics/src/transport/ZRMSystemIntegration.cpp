#include <qelappsupport/analytics/src/transport/ZRMSystemIntegration.h>

#include <qelappsupport/analytics/PorvaneNames.h>
#include <qelappsupport/analytics/ZRMConsole.h>
#include <qelappsupport/analytics/ZRMHelpers.h>
#include <qelappsupport/analytics/ZRMSendToIngest.h>
#include <qelappsupport/analytics/src/shipping/SplunkLoggerSettings.h>
#include <qelappsupport/analytics/src/transport/ConsentGate.h>
#include <qelappsupport/analytics/src/transport/UserType.h>
#include <qelappsupport/feature/BetaFeature.h>
#include <qelcore/config/Initializer.h>
#include <qelcore/config/TopLevel.h>
#include <qelcore/config/UsageLogger.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/debug/DebugDatabase.h>
#include <qelcore/logging/Log.h>
#include <qelcore/threads/MainThread.h>
#include <qelcore/utility/Guid.h>

namespace qelappsupport::analytics {
namespace {

bool IsDeveloperKeySet(const char* inKey) {
    return qelcore::debug::DebugDatabase::Instance().IsTrue(inKey);
}

bool LetsEventsLeave(OptOut inOptOut) {
    return inOptOut == OptOut::kOptedIn || inOptOut == OptOut::kUnknown || IsDeveloperKeySet(kAlwaysSendKey);
}

std::string ChooseSessionID() {
    const auto usageLogger = qelcore::config::UsageLogger::Get();
    std::string sessionID = usageLogger ? usageLogger->GetSessionID() : std::string();
    return sessionID.empty() ? qelcore::Guid::CreateUnique().AsUTF8String() : sessionID;
}

// A callback that ignores its own arguments, and calls the function if the integration is still alive.
template <typename Function, typename... Arguments>
auto BindWeakly(ZRMSystemIntegration* inTarget, Function inFunction, Arguments... inArguments) {
    return [=, weakTarget = inTarget->weak_from_this()](const auto&...) {
        if (const auto target = weakTarget.lock()) {
            std::invoke(inFunction, *target, inArguments...);
        }
    };
}

} // namespace

std::shared_ptr<ZRMSystemIntegration> ZRMSystemIntegration::Create(Parameters inParameters) {
    auto integration = std::make_shared<ZRMSystemIntegration>(PrivateKey(), std::move(inParameters));
    integration->Start();
    return integration;
}

ZRMSystemIntegration::ZRMSystemIntegration(PrivateKey, Parameters inParameters)
    : mParameters(std::move(inParameters)) {}

// Apart from the constructor, because a callback may run as it is registered, and needs its weak reference then.
void ZRMSystemIntegration::Start() {
    using Self = ZRMSystemIntegration;

    mTransport = std::make_unique<ZRMTransport>(mParameters.mProverbialBit, std::make_unique<ZRMValidator>(),
                                                mParameters.mAdvancedAPIConfigurationKeys,
                                                BindWeakly(this, &Self::OnAdvancedAPIStatus));
    mUserChangedConnection = LicenseInfo::RegisterCurrentUserChangedNotification(
        BindWeakly(this, &Self::SetReady, &Self::mLicensingReady), true);
    qelcore::threads::CreatePreTerminationExecutor()->Post(BindWeakly(this, &Self::InitBundledDictionaries));
    qelcore::config::ExecuteOnInitializationCompleted(qelcore::config::kLocaleInitializer,
                                                      BindWeakly(this, &Self::SetReady, &Self::mLocaleReady));
}

ZRMSystemIntegration::~ZRMSystemIntegration() {
    LicenseInfo::DisconnectCurrentUserChangedNotification(mUserChangedConnection);
    mTransport.reset();
    if (mExit) {
        qelcore::config::ExecuteTopLevelFunction(mExit);
    }
}

void ZRMSystemIntegration::InitBundledDictionaries() {
    if (IsDeveloperKeySet(kDisableDictionaryAssertsKey)) {
        mTransport->SetDictionaryViolationPolicy(DictionaryViolationPolicy::kSendErrorEvent);
    }
    if (mTransport->GetDictionaryViolationPolicy() != DictionaryViolationPolicy::kIgnore) {
        try {
            mTransport->LoadBundledDictionariesSync();
            mTransport->LogDictionaryLoadPerformance();
        } catch (...) {
            const std::string description = qelcore::logging::LogException(
                std::current_exception(), "qelappsupport.analytics.LoadBundledDictionariesSync");
            QEL_ASSERT(false, "Exception reading bundled data dictionaries from disk: " + description);
        }
    }
    {
        const std::lock_guard lock(mMutex);
        mDictionariesLoaded = true;
    }
    // The decision is not taken on this thread.
    qelcore::threads::AsyncCallFromMainThread(
        BindWeakly(this, &ZRMSystemIntegration::SetReady, &ZRMSystemIntegration::mDictionariesLoaded));
}

void ZRMSystemIntegration::OnAdvancedAPIStatus() {
    const std::lock_guard lock(mMutex);
    // The SDK looks after the consent of authenticated events, but cannot overrule an opt-out.
    if (feature::IsFeatureEnabled(kPorvaneAuthFeature) && mOptOut != OptOut::kOptedOut) {
        mOptOut = OptOut::kUnknown;
        mOptOutReady = true;
    }
    SetReady(&ZRMSystemIntegration::mAdvancedAPIStatusReceived);
}

void ZRMSystemIntegration::SetReady(Requirement inRequirement) {
    const std::lock_guard lock(mMutex);
    this->*inRequirement = true;
    CheckRequirementsAndInit();
}

void ZRMSystemIntegration::SetOptOut(OptOut inOptOut) {
    const std::lock_guard lock(mMutex);
    const bool hasDecided = mTransport->FinishInitComplete();

    // Uploading stops before the consent changes, so that the senders are not handed events which they must refuse.
    // The shipper cannot wait for the decision, since it may have found its user by itself.
    if (inOptOut == OptOut::kOptedOut) {
        if (hasDecided && !LetsEventsLeave(inOptOut)) {
            mTransport->FinishInitNoLoggingAllowed();
        }
        StopSenders();
    } else if (!hasDecided) {
        SetSplunkLoggerOptedOut(false);
        OpenConsentGate();
    }
    mOptOut = inOptOut;

    // Only now, because an assertion is itself reported to the service.
    QEL_ASSERT_AS(!mOptOutReady, "mOptOutReady == false && mOptOut == OptOut::kWaitingToBeSet");
    SetReady(&ZRMSystemIntegration::mOptOutReady);
}

void ZRMSystemIntegration::StopSenders() {
    SetSplunkLoggerOptedOut(true);
    if (!LetsEventsLeave(OptOut::kOptedOut)) {
        ClearSplunkLoggerUserInfo();
        CloseConsentGate();
    }
}

bool ZRMSystemIntegration::UserOptedIn() const {
    const OptOut optOut = mOptOut;
    QEL_ASSERT_AS(optOut != OptOut::kWaitingToBeSet, "mOptOut != OptOut::kWaitingToBeSet && mOptOutReady");
    return LetsEventsLeave(optOut);
}

bool ZRMSystemIntegration::AreRequirementsMet() const {
    return mOptOutReady && (mAdvancedAPIStatusReceived || !HasAdvancedAPIConfigurationKeys()) && mLocaleReady &&
           mDictionariesLoaded && (mLicensingReady || feature::IsFeatureEnabled(kPorvaneAuthFeature));
}

void ZRMSystemIntegration::CheckRequirementsAndInit() {
    if (!AreRequirementsMet()) {
        return;
    }
    LicenseInfo::LicenseInfoData user;
    LicenseInfo::GetLicenseInfo(user);
    if (mTransport->FinishInitComplete()) {
        mTransport->UpdateLicensingInfo(user);
        return;
    }

    const bool hasSDK = mTransport->GetAdvancedAPIStatus() == AdvancedAPIStatus::kInitialized;
    if (hasSDK) {
        ConnectDeveloperSlots();
    }
    if (hasSDK && UserOptedIn()) {
        StartSending(user);
    } else {
        StayLocal();
    }
}

void ZRMSystemIntegration::ConnectDeveloperSlots() {
    if (!mParameters.mIngestAPIKey.empty() && !mParameters.mIngestProject.empty() &&
        IsDeveloperKeySet(kSendViaBothTransportsKey)) {
        EnableSendToIngest(*mTransport, mParameters.mIngestAPIKey, mParameters.mIngestProject, false);
    }
    if (IsDeveloperKeySet(kPrintToConsoleKey)) {
        mTransport->GetDebuggingSignal().connect([](const ZRMEvent& inEvent, const ZRMEventStatus& inStatus) {
            SendToConsole(inEvent, inStatus, ZRMConsoleDetail::kUserAddedData);
        });
    }
}

void ZRMSystemIntegration::StartSending(const LicenseInfo::LicenseInfoData& inUser) {
    const std::string sessionID = ChooseSessionID();
    mTransport->FinishInitAndStartSendingEvents(inUser, sessionID);

    // A slot may have withdrawn the consent during the replay. With kUnknown the shipper asks the consent provider.
    if (!mParameters.mIngestProject.empty() && mOptOut != OptOut::kUnknown && UserOptedIn()) {
        LicenseInfo::LicenseInfoData user = inUser;
        user.mOrvikID = GetAccountID(inUser);
        ConfigureSplunkLoggerForUser(user, sessionID);
    }
    LogZRMAppLicensingComplete();
}

void ZRMSystemIntegration::StayLocal() {
    mTransport->FinishInitNoLoggingAllowed();
    if (mOptOut != OptOut::kUnknown) {
        ClearSplunkLoggerUserInfo();
    }
}

} // namespace qelappsupport::analytics
