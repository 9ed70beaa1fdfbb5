// The library's own IServiceManager.
#pragma once

#include <qelappsupport/cloudservice/IServiceManager.h>
#include <qelcore/threads/CallbackGuard.h>
#include <qelnet/http/AuthorizationProcessor.h>

#include <memory>
#include <shared_mutex>
#include <unordered_map>

namespace qelappsupport::cloudservice {

class ServiceURLGate;

class QEL_EXPORT_PRIVATE ServiceManager final : public IServiceManager {
public:
    static constexpr qelcore::Guid kInterfaceID{0xAC42F02889907ED8, 0xAB45EE7E8DE99AA3};

    void* GetInterfaceByID(const qelcore::Guid& inID) override;

    qelcore::Result RegisterService(const ServiceInfo& inInfo) override;
    qelcore::Result UnregisterService(const ServiceInfo& inInfo) override;
    qelcore::Result HttpGet(const ServiceInfo& inInfo, const qelnet::RequestID& inID,
                            const qelnet::CompletionFunction& inCompletion, const qelnet::URL& inURL,
                            const qelnet::Headers& inHeaders, const qelnet::Configuration& inConfiguration) override;
    qelcore::Result HttpStreamingGet(const ServiceInfo& inInfo, const qelnet::RequestID& inID,
                                     const qelnet::DataReadyFunction& inDataReady,
                                     const qelnet::CompletionFunction& inCompletion, const qelnet::URL& inURL,
                                     const qelnet::Headers& inHeaders,
                                     const qelnet::Configuration& inConfiguration) override;
    qelcore::Result HttpHead(const ServiceInfo& inInfo, const qelnet::RequestID& inID,
                             const qelnet::CompletionFunction& inCompletion, const qelnet::URL& inURL,
                             const qelnet::Headers& inHeaders, const qelnet::Configuration& inConfiguration) override;
    qelcore::Result HttpPut(const ServiceInfo& inInfo, const qelnet::RequestID& inID,
                            const qelnet::CompletionFunction& inCompletion, const qelnet::URL& inURL,
                            const qelnet::Payload& inPayload, const qelnet::Headers& inHeaders,
                            const qelnet::Configuration& inConfiguration) override;
    qelcore::Result HttpPost(const ServiceInfo& inInfo, const qelnet::RequestID& inID,
                             const qelnet::CompletionFunction& inCompletion, const qelnet::URL& inURL,
                             const qelnet::Payload& inPayload, const qelnet::Headers& inHeaders,
                             const qelnet::Configuration& inConfiguration) override;
    qelcore::Result HttpPatch(const ServiceInfo& inInfo, const qelnet::RequestID& inID,
                              const qelnet::CompletionFunction& inCompletion, const qelnet::URL& inURL,
                              const qelnet::Payload& inPayload, const qelnet::Headers& inHeaders,
                              const qelnet::Configuration& inConfiguration) override;
    qelcore::Result HttpDel(const ServiceInfo& inInfo, const qelnet::RequestID& inID,
                            const qelnet::CompletionFunction& inCompletion, const qelnet::URL& inURL,
                            const qelnet::Headers& inHeaders, const qelnet::Configuration& inConfiguration) override;
    qelcore::Result SetAuthToken(const ServiceInfo& inInfo, const qelnet::http::AuthToken& inToken,
                                 const qelnet::HeaderKey& inHeaderKey) override;

    // The head of the service's chain, which is built if there is none. Null for a null instance ID.
    qelnet::http::RequestProcessorPtr GetOrCreateProcessorChainForRequest(const ServiceInfo& inInfo);

private:
    struct Chain {
        qelnet::http::RequestProcessorPtr mHead;
        std::shared_ptr<qelnet::http::AuthorizationProcessor> mTokenProcessor; // null if the chain has none
        std::shared_ptr<qelcore::threads::CallbackGuard> mNewTokenCalls; // null unless the service renews its tokens
        std::shared_ptr<ServiceURLGate> mGate;                           // before the token processor, if there is one
    };
    using ChainPtr = std::shared_ptr<const Chain>;

    static ChainPtr BuildChain(const ServiceInfo& inInfo);
    ChainPtr GetOrCreateChain(const ServiceInfo& inInfo);

    // Where every verb ends. The service that sends, if it says so (SendingService, NameSender), decides whether the
    // request may carry the token.
    qelcore::Result Send(const ServiceInfo& inInfo, qelnet::Request inRequest, qelnet::CompletionFunction inCompletion);

    // Guards mProcessorChains. Chains are built, called and released outside it, since they run the host's code.
    std::shared_mutex mMutex;
    std::unordered_map<ServiceInstanceID, ChainPtr> mProcessorChains;
};

// The manager that is alive, if any; failing that a new one, if inCreate is set.
QEL_EXPORT_PRIVATE qelcore::classref::InterfaceRef<ServiceManager> GetServiceManagerInstance(bool inCreate);

} // namespace qelappsupport::cloudservice
