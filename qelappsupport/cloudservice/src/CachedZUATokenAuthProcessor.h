// The authorising processor of a service whose tokens come from the process-wide token cache.
//
// While it holds no valid token, a request first waits for the cache, and cannot be cancelled meanwhile. It is refused
// if no token can be asked for. It ends with kStatusCancelled if none comes, or if it can no longer be sent by then.
//
// After a 401 the cache is asked again, without force. If that fails, or gives the rejected token once more, the held
// requests end with their 401.
#pragma once

#include <qelappsupport/cloudservice/ServiceInfo.h>
#include <qelappsupport/cloudservice/ZUAAuthTokenCache.h>
#include <qelcore/Export.h>
#include <qelnet/http/AuthorizationProcessor.h>

#include <memory>

namespace qelappsupport::cloudservice {

// Thread-safe. A question to the cache does not keep the processor alive.
class QEL_EXPORT_PRIVATE CachedZUATokenAuthProcessor final : public qelnet::http::AuthorizationProcessor {
public:
    // Never null. Tokens are asked for with the scopes and the credentials of inInfo.
    static std::shared_ptr<CachedZUATokenAuthProcessor> Create(const ServiceInfo& inInfo,
                                                               qelnet::http::RequestProcessorPtr inNext);

    bool Send(qelnet::Request inRequest, qelnet::CompletionFunction inCompletion) override;

private:
    CachedZUATokenAuthProcessor(const ServiceInfo& inInfo, qelnet::http::RequestProcessorPtr inNext);

    std::weak_ptr<CachedZUATokenAuthProcessor> GetWeakSelf();

    // False if the callback will never run.
    bool FetchToken(ZUAAuthTokenCache::TokenFetchedFn inCallback) const;

    // An empty token clears the header.
    void SetBearerToken(const ZUAToken& inToken);

    void Renew(const qelnet::http::AuthToken& inRejected);

    const ServiceInfo mServiceInfo;
};

} // namespace qelappsupport::cloudservice
