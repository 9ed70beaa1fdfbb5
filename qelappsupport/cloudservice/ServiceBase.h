// The base of every cloud-service client. A client is configured once, in one of three ways, and then sends requests
// that the service manager throttles, authorises and recovers for it:
//
//     class Library final : public ServiceBase { ... };
//
//     const auto library = qelcore::classref::CreateClassRef<Library>();
//     library->ConfigureForCachedZUATokenAuthProcessor(host, clientID, secret, scopes, entryURL, policy);
//     library->HttpGet(id, completion, library->GetDiscoveryURL(), {}, {}, true);
//
// Requests do not hold the client, and releasing it cancels none of them. Only those that an authorising client had
// held for a new token end then, with their 401.
#pragma once

#include <qelappsupport/cloudservice/IService.h>
#include <qelappsupport/cloudservice/IServiceManager.h>
#include <qelappsupport/cloudservice/Results.h>
#include <qelappsupport/cloudservice/ServiceInfo.h>
#include <qelappsupport/cloudservice/ZUAAuthTokenCache.h>
#include <qelcore/Export.h>
#include <qelnet/Request.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace qelappsupport::cloudservice {

class OriginRule;

// Every operation may be called from any thread.
class QEL_EXPORT ServiceBase : public IService {
public:
    static constexpr qelcore::Guid kInterfaceID{0x86486da5a3516dce, 0x73060e4237173483};

    // Uses the manager of the process, or the given one, and keeps it alive.
    ServiceBase();
    explicit ServiceBase(const IServiceManagerRef& inServiceManager);

    // Unregisters the service if it registered itself; see IServiceManager::UnregisterService.
    ~ServiceBase() override = 0;

    void* GetInterfaceByID(const qelcore::Guid& inID) override;

    // Configuration. On a service that is already configured, each of these four asserts, changes nothing and gives
    // kErrorConfigurationRefused.

    // How many reads (GET, HEAD) and writes may be under way at once; 0 or less for no limit. Optional; comes first.
    qelcore::Result ConfigureRequestThrottling(int inReadLimit, int inWriteLimit);

    // Requests carry no token. An empty client ID, secret or scope set gives kErrorConfigurationRefused.
    qelcore::Result Configure(const ServiceInstanceID& inInstanceID, const qelcore::UTF8String& inClientID,
                              const qelcore::UTF8String& inClientSecret, const Scopes& inScopes,
                              OnConnectivityError inPolicy);

    // Requests carry the user's token from the token cache; the same arguments are required. Services configured with
    // equal arguments share one chain, its token and the limits of the first that sends. The token goes only over
    // https, to the host and to the discovery URL's origin, or where SetIsServiceOrigin says. The host may be given as
    // a host setting holds it: "host" stands for that host on any port, "host:port" for the one port. Given as an
    // https URL, it stands for that URL's origin.
    qelcore::Result ConfigureForCachedZUATokenAuthProcessor(const HostName& inHostName,
                                                            const qelcore::UTF8String& inClientID,
                                                            const qelcore::UTF8String& inClientSecret,
                                                            const Scopes& inScopes, const qelnet::URL& inDiscoveryURL,
                                                            OnConnectivityError inPolicy);

    // Requests carry the token given to SetAuthToken. When the server rejects it they are held, and the function is
    // called on a pool thread; it must see to it that SetAuthToken follows, and should hold the service weakly. The
    // token goes to any https URL unless the service names its own with SetIsServiceOrigin.
    // Gives the result of IServiceManager::RegisterService. When the manager refuses, as it does while another service
    // registered under the instance ID lives, the service stays unconfigured: it sends nothing and takes no token, and
    // may be configured again once the other has gone. Throws NullPtrException if there is no manager.
    qelcore::Result ConfigureForAuthorizationProcessor(
        const ServiceInstanceID& inInstanceID,
        const qelnet::http::AuthorizationProcessor::NeedANewAuthTokenFunction& inNeedANewAuthToken,
        OnConnectivityError inPolicy);

    // Whether the service has a client ID or an instance ID.
    bool IsConfigured() const;

    ServiceInfo GetServiceInfo() const;
    qelnet::URL GetDiscoveryURL() const;

    // Tokens

    // inToken is the whole value of the header, such as "Bearer abc"; an empty one ends the held requests with their
    // 401. Gives the result of IServiceManager::SetAuthToken, or kErrorNoProcessorChain if there is no manager.
    //
    // A cached-token service needs this only after a change of user: force a fetch, then set the empty token, and its
    // next request takes the new one from the cache.
    qelcore::Result SetAuthToken(const qelnet::http::AuthToken& inToken, const qelnet::HeaderKey& inHeaderKey);

    // Asks the token cache for this service's token, for a caller that needs the token itself. The callback may run
    // before this returns, and does not run after a failure.
    qelcore::Result FetchZUATokenAsync(ZUAAuthTokenCache::TokenFetchedFn inCallback, bool inForceRefresh) const;

    // Requests. Each gives the result of the manager's operation of that name, or kErrorNoProcessorChain if there is
    // no manager. A request for a URL that is not the service's own, such as a link to another host in an answer, or
    // for any plain http URL, goes without the token, and no token is asked for it. The first of each origin is traced
    // at level 1, with the URL's scheme, host and port alone, in the category of the service's token processor:
    // "CachedZUATokenAuthProcessor" for a service with cached tokens, "AuthorizationProcessor" for one that brings its
    // own. Level 1 is on by default, so the line reaches standard error unless the host sets the category to 0.

    qelcore::Result HttpGet(const qelnet::RequestID& inID, const qelnet::CompletionFunction& inCompletion,
                            const qelnet::URL& inURL, const qelnet::Headers& inHeaders,
                            const qelnet::Configuration& inConfiguration, bool inAppendBasicHeaders) const;
    qelcore::Result HttpStreamingGet(const qelnet::RequestID& inID, const qelnet::DataReadyFunction& inDataReady,
                                     const qelnet::CompletionFunction& inCompletion, const qelnet::URL& inURL,
                                     const qelnet::Headers& inHeaders, const qelnet::Configuration& inConfiguration,
                                     bool inAppendBasicHeaders) const;
    qelcore::Result HttpHead(const qelnet::RequestID& inID, const qelnet::CompletionFunction& inCompletion,
                             const qelnet::URL& inURL, const qelnet::Headers& inHeaders,
                             const qelnet::Configuration& inConfiguration, bool inAppendBasicHeaders) const;
    qelcore::Result HttpPut(const qelnet::RequestID& inID, const qelnet::CompletionFunction& inCompletion,
                            const qelnet::URL& inURL, const qelnet::Payload& inPayload,
                            const qelnet::Headers& inHeaders, const qelnet::Configuration& inConfiguration,
                            bool inAppendBasicHeaders) const;
    qelcore::Result HttpPost(const qelnet::RequestID& inID, const qelnet::CompletionFunction& inCompletion,
                             const qelnet::URL& inURL, const qelnet::Payload& inPayload,
                             const qelnet::Headers& inHeaders, const qelnet::Configuration& inConfiguration,
                             bool inAppendBasicHeaders) const;
    qelcore::Result HttpPatch(const qelnet::RequestID& inID, const qelnet::CompletionFunction& inCompletion,
                              const qelnet::URL& inURL, const qelnet::Payload& inPayload,
                              const qelnet::Headers& inHeaders, const qelnet::Configuration& inConfiguration,
                              bool inAppendBasicHeaders) const;
    qelcore::Result HttpDel(const qelnet::RequestID& inID, const qelnet::CompletionFunction& inCompletion,
                            const qelnet::URL& inURL, const qelnet::Headers& inHeaders,
                            const qelnet::Configuration& inConfiguration, bool inAppendBasicHeaders) const;

    // Adds what a request carries when inAppendBasicHeaders is set: here the client ID, if any, as the API key.
    virtual void AppendBasicHeaders(qelnet::Headers& ioHeaders) const;

protected:
    // For a service that has more hosts than its configuration says, such as a stage twin of its host, or one that
    // brings its own token: whether an https origin ("host:port", as qelnet::GetHTTPSOrigin gives it) is the
    // service's own. It replaces the test that the configuration made; without one, a service that brings its own
    // token sends it to any https origin. It holds for this service's requests alone, also where services configured
    // alike share a chain and its token. It runs as each request enters its chain: inside the request verb, on the
    // caller's thread, or on the thread of a manager of the host's own that hands the call on later. It must not
    // throw. Call it after the configuration, before the first request.
    void SetIsServiceOrigin(std::function<bool(const std::string& inOrigin)> inIsServiceOrigin);

private:
    template <typename Change>
    qelcore::Result ChangeConfiguration(Change inChange);

    template <typename Verb, typename... Leading>
    qelcore::Result Send(Verb inVerb, qelnet::Headers inHeaders, const qelnet::Configuration& inConfiguration,
                         bool inAppendBasicHeaders, const Leading&... inLeading) const;

    const IServiceManagerRef mServiceManager;
    // Which origins see the token; shared with the chain, which may be built before it is set.
    const std::shared_ptr<OriginRule> mOriginRule;

    mutable std::mutex mMutex; // Guards the members below. Never held while the manager or a callback runs.
    ServiceInfo mServiceInfo;
    qelnet::URL mDiscoveryURL;
    bool mRegisteredWithManager = false;
};

} // namespace qelappsupport::cloudservice
