// The registry of the cloud services' processor chains. A request of a service passes, in this order:
//
//     ConnectivityErrorProcessor  tries again what failed for a passing reason; the policy decides on a lost network
//     -> write throttle
//     -> read throttle
//     -> origin gate              the service's own https origins go on; any other goes straight to the global
//     -> token processor          processor, past the token processor, without the token and without asking for one
//     -> the global processor
//
// A chain whose service takes no token has neither gate nor token processor. A chain is built once from the first
// ServiceInfo that names its instance ID, and is shared by all that name it; which origins are a service's own is
// asked of the service that sends each request, which the request's completion names, so that a manager of the host's
// own hands it on with the call (see ServiceBase::SetIsServiceOrigin).
#pragma once

#include <qelappsupport/cloudservice/Results.h>
#include <qelappsupport/cloudservice/ServiceInfo.h>
#include <qelcore/Export.h>
#include <qelcore/classref/Unknown.h>
#include <qelnet/Request.h>

namespace qelappsupport::cloudservice {

// Every operation may be called from any thread, and from inside a completion.
class QEL_EXPORT IServiceManager : public qelcore::classref::Unknown {
public:
    static constexpr qelcore::Guid kInterfaceID{0x3C47BB8A3EB0DAED, 0xC3D9AA5F9B1E36AC};

    // Builds the service's chain now rather than on first use. kErrorManagerRefused if the instance ID is null or
    // already has a chain.
    virtual qelcore::Result RegisterService(const ServiceInfo& inInfo) = 0;

    // Forgets the chain; kErrorManagerRefused if there is none. Requests that are held for a new token end with their
    // 401, and the others go on. The new-token function is not called again, and this waits for a call of it that is
    // running on another thread.
    virtual qelcore::Result UnregisterService(const ServiceInfo& inInfo) = 0;

    // The requests. kSuccess: accepted, and the completion runs exactly once. Otherwise it never runs:
    // kErrorNoProcessorChain for a null instance ID, kErrorRequestRefused if the chain would not take the request.
    // The payload goes with PUT, POST and PATCH; a streaming GET hands the body of a 2xx answer to the data function.
    virtual qelcore::Result HttpGet(const ServiceInfo& inInfo, const qelnet::RequestID& inID,
                                    const qelnet::CompletionFunction& inCompletion, const qelnet::URL& inURL,
                                    const qelnet::Headers& inHeaders, const qelnet::Configuration& inConfiguration) = 0;
    virtual qelcore::Result HttpStreamingGet(const ServiceInfo& inInfo, const qelnet::RequestID& inID,
                                             const qelnet::DataReadyFunction& inDataReady,
                                             const qelnet::CompletionFunction& inCompletion, const qelnet::URL& inURL,
                                             const qelnet::Headers& inHeaders,
                                             const qelnet::Configuration& inConfiguration) = 0;
    virtual qelcore::Result HttpHead(const ServiceInfo& inInfo, const qelnet::RequestID& inID,
                                     const qelnet::CompletionFunction& inCompletion, const qelnet::URL& inURL,
                                     const qelnet::Headers& inHeaders,
                                     const qelnet::Configuration& inConfiguration) = 0;
    virtual qelcore::Result HttpPut(const ServiceInfo& inInfo, const qelnet::RequestID& inID,
                                    const qelnet::CompletionFunction& inCompletion, const qelnet::URL& inURL,
                                    const qelnet::Payload& inPayload, const qelnet::Headers& inHeaders,
                                    const qelnet::Configuration& inConfiguration) = 0;
    virtual qelcore::Result HttpPost(const ServiceInfo& inInfo, const qelnet::RequestID& inID,
                                     const qelnet::CompletionFunction& inCompletion, const qelnet::URL& inURL,
                                     const qelnet::Payload& inPayload, const qelnet::Headers& inHeaders,
                                     const qelnet::Configuration& inConfiguration) = 0;
    virtual qelcore::Result HttpPatch(const ServiceInfo& inInfo, const qelnet::RequestID& inID,
                                      const qelnet::CompletionFunction& inCompletion, const qelnet::URL& inURL,
                                      const qelnet::Payload& inPayload, const qelnet::Headers& inHeaders,
                                      const qelnet::Configuration& inConfiguration) = 0;
    virtual qelcore::Result HttpDel(const ServiceInfo& inInfo, const qelnet::RequestID& inID,
                                    const qelnet::CompletionFunction& inCompletion, const qelnet::URL& inURL,
                                    const qelnet::Headers& inHeaders, const qelnet::Configuration& inConfiguration) = 0;

    // Hands the token to the chain's token processor, which sends its held requests again; an empty token ends them.
    // kErrorManagerRefused for an empty header name, a null instance ID or a chain without a token processor.
    virtual qelcore::Result SetAuthToken(const ServiceInfo& inInfo, const qelnet::http::AuthToken& inToken,
                                         const qelnet::HeaderKey& inHeaderKey) = 0;
};

using IServiceManagerRef = qelcore::classref::InterfaceRef<IServiceManager>;

// The manager of the process; never empty. It lives while anyone holds it, and the next one starts without chains.
QEL_EXPORT IServiceManagerRef CreateServiceManager();

} // namespace qelappsupport::cloudservice
