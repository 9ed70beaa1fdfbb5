// The configuration of one cloud service: the value from which its chain of request processors is built.
#pragma once

#include <qelappsupport/cloudservice/Scopes.h>
#include <qelappsupport/cloudservice/Types.h>
#include <qelnet/http/AuthorizationProcessor.h>

#include <cstdint>

namespace qelappsupport::cloudservice {

// What becomes of a request that fails for want of a connection.
enum class OnConnectivityError : std::int32_t { kRetryRequest = 0, kTerminateRequest = 1 };

struct ServiceInfo {
    // Services with the same identifier share one chain.
    ServiceInstanceID mInstanceID;

    // Select the service's access token. The client ID is also its API key.
    ClientID mClientID;
    ClientSecret mClientSecret;
    Scopes mScopes;

    OnConnectivityError mOnConnectivityError = OnConnectivityError::kTerminateRequest;

    // Whether requests carry a token from the process-wide token cache.
    bool mRequiresZUA = false;

    // How many reads and writes may be in flight at once.
    std::int32_t mReadThrottleLimit = 10;
    std::int32_t mWriteThrottleLimit = 10;

    // If set, and mRequiresZUA is not, the service supplies its own tokens and hears here that one was rejected.
    qelnet::http::AuthorizationProcessor::NeedANewAuthTokenFunction mNeedANewAuthTokenFunction;
};

} // namespace qelappsupport::cloudservice
