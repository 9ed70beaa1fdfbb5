// Which https origins a service owns, so that a request for one of them may carry the service's token. A ServiceInfo is
// the host's record and holds only its configuration, so the service keeps its rule itself. A service that registers
// hands the rule to the chain that it registers; the table below, under the instance ID, serves a chain built from a
// bare ServiceInfo, as the first request or token of a cached-token service builds it, or a registration that a
// manager of the host's own hands on to the library's.
//
// Origins are written as qelnet::GetHTTPSOrigin gives them, "host:port". Every function may be called from any thread.
#pragma once

#include <qelappsupport/cloudservice/Types.h>
#include <qelnet/URL.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qelappsupport::cloudservice {

// The origins that the configuration of a cached-token service names: those of its host and of its discovery URL.
class NamedOrigins {
public:
    // The host as a host setting holds it, "host" for that host on any port or "host:port" for one, or as an https URL
    // for its origin. A URL of another scheme names nothing, and neither does an empty host or URL.
    NamedOrigins(std::string_view inHost, const qelnet::URL& inDiscoveryURL);

    bool Contains(const std::string& inOrigin) const;

private:
    std::vector<std::string> mOrigins;
    std::vector<std::string> mHostsOnAnyPort;
};

// The test of one service, which the service may replace after its chain is built. Without one, every https origin
// is the service's own.
class OriginRule {
public:
    using Test = std::function<bool(const std::string& inOrigin)>;

    void Set(Test inTest);

    bool operator()(const std::string& inOrigin) const;

private:
    std::mutex mMutex; // Guards mTests.
    // Every test that was set, since a request under way may still be asking an earlier one.
    std::vector<std::unique_ptr<const Test>> mTests;
    std::atomic<const Test*> mCurrent = nullptr;
};

// Makes the rule the one of its instance ID, unless a service that gave a rule for that ID earlier still lives.
void PublishOriginRule(const ServiceInstanceID& inID, const std::shared_ptr<OriginRule>& inRule);

// Called by a service that goes. Chains hold their rule, so a service's chain keeps it after the service is gone; but
// a chain built later, such as that of a new service under the same instance ID, no longer takes it.
void WithdrawOriginRule(const ServiceInstanceID& inID, const std::shared_ptr<OriginRule>& inRule);

// The rule that a new chain of the instance ID takes; null if no living service gave one.
std::shared_ptr<OriginRule> FindOriginRule(const ServiceInstanceID& inID);

} // namespace qelappsupport::cloudservice
