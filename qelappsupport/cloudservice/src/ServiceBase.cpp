#include <qelappsupport/cloudservice/ServiceBase.h>

#include <qelappsupport/cloudservice/src/ServiceOrigins.h>
#include <qelappsupport/licenseinfo/LicenseInfo.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/utility/Hash.h>
#include <qelnet/URL.h>

#include <fmt/core.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace qelappsupport::cloudservice {
namespace {

using qelcore::kSuccess;
using qelcore::Result;
using qelcore::UTF8String;

bool HasIdentity(const ServiceInfo& inInfo) {
    return !inInfo.mClientID.empty() || !inInfo.mInstanceID.IsNull();
}

// Stores all three, or none if one is empty.
bool SetCredentials(ServiceInfo& ioInfo, const UTF8String& inClientID, const UTF8String& inClientSecret,
                    const Scopes& inScopes) {
    if (inClientID.empty() || inClientSecret.empty() || inScopes.mScopeSet.empty()) {
        return false;
    }
    ioInfo.mClientID = inClientID;
    ioInfo.mClientSecret = inClientSecret;
    ioInfo.mScopes = inScopes;
    return true;
}

ServiceInstanceID DeriveInstanceID(const HostName& inHostName, const qelnet::URL& inDiscoveryURL,
                                   const ServiceInfo& inInfo) {
    qelcore::utility::HashValueMixerState state;
    // Without the lengths, the clients "ab" with secret "c" and "a" with secret "bc" would share a chain and its token.
    const auto add = [&state](std::string_view inText) {
        UpdateHashState(state, fmt::format("{}:{}", inText.size(), inText));
    };

    add("qelappsupport::cloudservice::ServiceBase::ConfigureForZUAAuthTokenCache");
    add(inHostName);
    add(inDiscoveryURL);
    add(inInfo.mClientID);
    add(inInfo.mClientSecret);
    for (const qelcore::ImmutableString& scope : inInfo.mScopes.mScopeSet) {
        add(scope);
    }
    add(std::to_string(static_cast<int>(inInfo.mOnConnectivityError)));
    return GetHashResult(state);
}

// What a verb hands its manager: its own arguments, and the completion made to name the service that sends.
template <typename Argument>
const Argument& NamingSender(const Argument& inArgument, const ServiceInstanceID&,
                             const std::shared_ptr<const OriginRule>&) {
    return inArgument;
}

qelnet::CompletionFunction NamingSender(const qelnet::CompletionFunction& inCompletion, const ServiceInstanceID& inID,
                                        const std::shared_ptr<const OriginRule>& inRule) {
    return NameSender(inID, inRule, inCompletion);
}

} // namespace

ServiceBase::ServiceBase() : ServiceBase(CreateServiceManager()) {}

ServiceBase::ServiceBase(const IServiceManagerRef& inServiceManager)
    : mServiceManager(inServiceManager), mOriginRule(std::make_shared<OriginRule>()) {}

ServiceBase::~ServiceBase() {
    // From now on, the requests of the services that share the chain follow their own rules alone.
    WithdrawOriginRule(mServiceInfo.mInstanceID, mOriginRule);
    if (mRegisteredWithManager) {
        mServiceManager->UnregisterService(mServiceInfo);
    }
}

void* ServiceBase::GetInterfaceByID(const qelcore::Guid& inID) {
    return inID == kInterfaceID || inID == IService::kInterfaceID ? this : nullptr;
}

// Checks and changes under one lock, so that only one of two simultaneous configurations succeeds. inChange says
// whether it accepts its arguments.
template <typename Change>
Result ServiceBase::ChangeConfiguration(Change inChange) {
    if (const std::lock_guard lock(mMutex); !HasIdentity(mServiceInfo)) {
        return inChange() ? kSuccess : kErrorConfigurationRefused;
    }
    QEL_ASSERT(false, "trying to configure an already configured service");
    return kErrorConfigurationRefused;
}

Result ServiceBase::ConfigureRequestThrottling(int inReadLimit, int inWriteLimit) {
    return ChangeConfiguration([&] {
        mServiceInfo.mReadThrottleLimit = inReadLimit;
        mServiceInfo.mWriteThrottleLimit = inWriteLimit;
        return true;
    });
}

Result ServiceBase::Configure(const ServiceInstanceID& inInstanceID, const UTF8String& inClientID,
                              const UTF8String& inClientSecret, const Scopes& inScopes, OnConnectivityError inPolicy) {
    return ChangeConfiguration([&] {
        if (!SetCredentials(mServiceInfo, inClientID, inClientSecret, inScopes)) {
            return false;
        }
        mServiceInfo.mInstanceID = inInstanceID;
        mServiceInfo.mOnConnectivityError = inPolicy;
        return true;
    });
}

Result ServiceBase::ConfigureForCachedZUATokenAuthProcessor(const HostName& inHostName, const UTF8String& inClientID,
                                                            const UTF8String& inClientSecret, const Scopes& inScopes,
                                                            const qelnet::URL& inDiscoveryURL,
                                                            OnConnectivityError inPolicy) {
    return ChangeConfiguration([&] {
        if (!SetCredentials(mServiceInfo, inClientID, inClientSecret, inScopes)) {
            return false;
        }
        mServiceInfo.mOnConnectivityError = inPolicy;
        mServiceInfo.mRequiresZUA = true;
        mServiceInfo.mInstanceID = DeriveInstanceID(inHostName, inDiscoveryURL, mServiceInfo);
        mOriginRule->Set([origins = std::make_shared<const NamedOrigins>(inHostName, inDiscoveryURL)](
                             const std::string& inOrigin) { return origins->Contains(inOrigin); });
        PublishOriginRule(mServiceInfo.mInstanceID, mOriginRule);
        mDiscoveryURL = inDiscoveryURL;
        return true;
    });
}

Result ServiceBase::ConfigureForAuthorizationProcessor(
    const ServiceInstanceID& inInstanceID,
    const qelnet::http::AuthorizationProcessor::NeedANewAuthTokenFunction& inNeedANewAuthToken,
    OnConnectivityError inPolicy) {
    ServiceInfo unconfigured;
    const Result configured = ChangeConfiguration([&] {
        unconfigured = mServiceInfo;
        mServiceInfo.mInstanceID = inInstanceID;
        mServiceInfo.mOnConnectivityError = inPolicy;
        mServiceInfo.mNeedANewAuthTokenFunction = inNeedANewAuthToken;
        return true;
    });
    if (qelcore::ResultFailed(configured)) {
        return configured;
    }

    const ServiceInfo info = GetServiceInfo();
    PublishOriginRule(info.mInstanceID, mOriginRule);
    const Result registered = mServiceManager->RegisterService(info);
    if (qelcore::ResultFailed(registered)) {
        WithdrawOriginRule(info.mInstanceID, mOriginRule);
    }

    // Refused, the instance ID belongs to another service's chain: this one stays unconfigured, so that it neither
    // sends through that chain nor gives it a token, and may be configured again once that service has gone.
    const std::lock_guard lock(mMutex);
    mRegisteredWithManager = qelcore::ResultSucceeded(registered);
    if (!mRegisteredWithManager) {
        mServiceInfo = std::move(unconfigured);
    }
    return registered;
}

void ServiceBase::SetIsServiceOrigin(std::function<bool(const std::string&)> inIsServiceOrigin) {
    mOriginRule->Set(std::move(inIsServiceOrigin));
}

bool ServiceBase::IsConfigured() const {
    const std::lock_guard lock(mMutex);
    return HasIdentity(mServiceInfo);
}

ServiceInfo ServiceBase::GetServiceInfo() const {
    const std::lock_guard lock(mMutex);
    return mServiceInfo;
}

qelnet::URL ServiceBase::GetDiscoveryURL() const {
    const std::lock_guard lock(mMutex);
    return mDiscoveryURL;
}

Result ServiceBase::SetAuthToken(const qelnet::http::AuthToken& inToken, const qelnet::HeaderKey& inHeaderKey) {
    // A copy, because a completion that runs inside the call may release this service.
    const IServiceManagerRef manager = mServiceManager;
    return manager ? manager->SetAuthToken(GetServiceInfo(), inToken, inHeaderKey) : kErrorNoProcessorChain;
}

Result ServiceBase::FetchZUATokenAsync(ZUAAuthTokenCache::TokenFetchedFn inCallback, bool inForceRefresh) const {
    const ServiceInfo info = GetServiceInfo();
    if (info.mScopes.mScopeSet.empty()) {
        QEL_ASSERT(false, "Scopes not set in Service, cannot fetch token");
        return kErrorScopesNotSet;
    }
    if (info.mClientID.empty()) {
        QEL_ASSERT(false, "ClientID not set in Service, cannot fetch token");
        return kErrorClientIDNotSet;
    }
    const auto cache = LicenseInfo::CanRequestAccessToken() ? ZUAAuthTokenCache::GetInstance() : nullptr;
    if (!cache) {
        return kErrorCannotRequestToken;
    }
    return cache->GetZUAAccessToken(info.mScopes, info.mClientID, info.mClientSecret, std::move(inCallback),
                                    inForceRefresh);
}

void ServiceBase::AppendBasicHeaders(qelnet::Headers& ioHeaders) const {
    const std::lock_guard lock(mMutex);
    if (!mServiceInfo.mClientID.empty()) {
        ioHeaders.emplace(qelnet::kHEADER_XAPI_KEY, mServiceInfo.mClientID);
    }
}

// inLeading are the arguments that inVerb takes between the ServiceInfo and the headers.
template <typename Verb, typename... Leading>
Result ServiceBase::Send(Verb inVerb, qelnet::Headers inHeaders, const qelnet::Configuration& inConfiguration,
                         bool inAppendBasicHeaders, const Leading&... inLeading) const {
    if (inAppendBasicHeaders) {
        AppendBasicHeaders(inHeaders);
    }
    // A copy, because the completion may release this service before the call returns.
    const IServiceManagerRef manager = mServiceManager;
    if (!manager) {
        return kErrorNoProcessorChain;
    }
    const ServiceInfo info = GetServiceInfo();
    const SendingService sending(info.mInstanceID, mOriginRule);
    return ((*manager).*inVerb)(info, NamingSender(inLeading, info.mInstanceID, mOriginRule)..., inHeaders,
                                inConfiguration);
}

Result ServiceBase::HttpGet(const qelnet::RequestID& inID, const qelnet::CompletionFunction& inCompletion,
                            const qelnet::URL& inURL, const qelnet::Headers& inHeaders,
                            const qelnet::Configuration& inConfiguration, bool inAppendBasicHeaders) const {
    return Send(&IServiceManager::HttpGet, inHeaders, inConfiguration, inAppendBasicHeaders, inID, inCompletion, inURL);
}

Result ServiceBase::HttpStreamingGet(const qelnet::RequestID& inID, const qelnet::DataReadyFunction& inDataReady,
                                     const qelnet::CompletionFunction& inCompletion, const qelnet::URL& inURL,
                                     const qelnet::Headers& inHeaders, const qelnet::Configuration& inConfiguration,
                                     bool inAppendBasicHeaders) const {
    return Send(&IServiceManager::HttpStreamingGet, inHeaders, inConfiguration, inAppendBasicHeaders, inID, inDataReady,
                inCompletion, inURL);
}

Result ServiceBase::HttpHead(const qelnet::RequestID& inID, const qelnet::CompletionFunction& inCompletion,
                             const qelnet::URL& inURL, const qelnet::Headers& inHeaders,
                             const qelnet::Configuration& inConfiguration, bool inAppendBasicHeaders) const {
    return Send(&IServiceManager::HttpHead, inHeaders, inConfiguration, inAppendBasicHeaders, inID, inCompletion,
                inURL);
}

Result ServiceBase::HttpPut(const qelnet::RequestID& inID, const qelnet::CompletionFunction& inCompletion,
                            const qelnet::URL& inURL, const qelnet::Payload& inPayload,
                            const qelnet::Headers& inHeaders, const qelnet::Configuration& inConfiguration,
                            bool inAppendBasicHeaders) const {
    return Send(&IServiceManager::HttpPut, inHeaders, inConfiguration, inAppendBasicHeaders, inID, inCompletion, inURL,
                inPayload);
}

Result ServiceBase::HttpPost(const qelnet::RequestID& inID, const qelnet::CompletionFunction& inCompletion,
                             const qelnet::URL& inURL, const qelnet::Payload& inPayload,
                             const qelnet::Headers& inHeaders, const qelnet::Configuration& inConfiguration,
                             bool inAppendBasicHeaders) const {
    return Send(&IServiceManager::HttpPost, inHeaders, inConfiguration, inAppendBasicHeaders, inID, inCompletion, inURL,
                inPayload);
}

Result ServiceBase::HttpPatch(const qelnet::RequestID& inID, const qelnet::CompletionFunction& inCompletion,
                              const qelnet::URL& inURL, const qelnet::Payload& inPayload,
                              const qelnet::Headers& inHeaders, const qelnet::Configuration& inConfiguration,
                              bool inAppendBasicHeaders) const {
    return Send(&IServiceManager::HttpPatch, inHeaders, inConfiguration, inAppendBasicHeaders, inID, inCompletion,
                inURL, inPayload);
}

Result ServiceBase::HttpDel(const qelnet::RequestID& inID, const qelnet::CompletionFunction& inCompletion,
                            const qelnet::URL& inURL, const qelnet::Headers& inHeaders,
                            const qelnet::Configuration& inConfiguration, bool inAppendBasicHeaders) const {
    return Send(&IServiceManager::HttpDel, inHeaders, inConfiguration, inAppendBasicHeaders, inID, inCompletion, inURL);
}

} // namespace qelappsupport::cloudservice
