// A client and a data object, as a host would write them.
#pragma once

#include <qelappsupport/cloudservice/HALServiceResource.h>
#include <qelappsupport/cloudservice/ServiceBase.h>

namespace qelappsupport::cloudservice::test {

// The second using-declaration makes SetIsServiceOrigin public here, so that tests can set the
// origins directly.
class SampleService final : public ServiceBase {
public:
    using ServiceBase::ServiceBase;
    using ServiceBase::SetIsServiceOrigin;

    qelcore::Result ConfigurePlain(OnConnectivityError inPolicy = OnConnectivityError::kTerminateRequest) {
        return Configure(qelcore::Guid::CreateUnique(), "client", "secret", {{"read"}}, inPolicy);
    }

    // No instance ID is passed in: services configured with the same URL come out with the same ID
    // and share a chain.
    qelcore::Result ConfigureCached(const qelnet::URL& inDiscoveryURL = "https://example.test/api") {
        return ConfigureForCachedZUATokenAuthProcessor("example.test", "client", "secret", {{"read", "write"}},
                                                       inDiscoveryURL, OnConnectivityError::kTerminateRequest);
    }

    // The default function ignores the rejected token, so no new one comes unless the test sets
    // it. Default arguments are evaluated at each call, so each service gets a fresh ID unless the
    // test passes one.
    qelcore::Result ConfigureAuthorising(
        const qelnet::http::AuthorizationProcessor::NeedANewAuthTokenFunction& inRenew = [](const auto&) {},
        const ServiceInstanceID& inInstanceID = qelcore::Guid::CreateUnique()) {
        return ConfigureForAuthorizationProcessor(inInstanceID, inRenew, OnConnectivityError::kTerminateRequest);
    }
};

struct SampleDocument {
    HALLinks links;
};

} // namespace qelappsupport::cloudservice::test

template <>
struct qelcore::serialization::JSONConvert<qelappsupport::cloudservice::test::SampleDocument> {
    static qelappsupport::cloudservice::test::SampleDocument FromJSON(const JSONValue& inValue) {
        // Only "_links" is read; other members of the document are ignored.
        return {ExtractPropertyFromObject<qelappsupport::cloudservice::HALLinks>(inValue, "_links")};
    }
};
