// Which https origins a service owns, so that a request for one of them may carry the service's token. A ServiceInfo is
// the host's record and holds only its configuration, so the service keeps its rule itself, and the rule is asked for
// each request as it enters its chain. Services that share an instance ID share a chain and its token, but each names
// its own origins, so a chain holds no rule: the service says which one sends (SendingService, NameSender), and the
// table below, under the instance ID, holds the rules of the services that live, for a request that comes without its
// sender.
//
// Origins are written as qelnet::GetHTTPSOrigin gives them, "host:port". Every function may be called from any thread.
#pragma once

#include <qelappsupport/cloudservice/Types.h>
#include <qelnet/Request.h>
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

// Adds the rule to those of the living services of its instance ID.
void PublishOriginRule(const ServiceInstanceID& inID, const std::shared_ptr<OriginRule>& inRule);

// Called by a service that goes, or whose configuration was refused.
void WithdrawOriginRule(const ServiceInstanceID& inID, const std::shared_ptr<OriginRule>& inRule);

// Whether a request for an https origin, sent under the instance ID, may carry the token. The rule of the service that
// sends decides, if it is one of the living services of the ID. Otherwise, as for a request that a manager of the
// host's own hands on later, every living one must own the origin, so that none of them loses its narrowing; and when
// none lives, as for a ServiceInfo that the host hands to the manager itself, every https origin is the service's own.
// The rules run on the calling thread.
bool IsServiceOrigin(const ServiceInstanceID& inID, const std::shared_ptr<const OriginRule>& inSender,
                     const std::string& inOrigin);

// Says which service sends, for as long as it hands a request to its manager on this thread: through the library's
// manager, or through one of the host's own that hands the call on at once.
class SendingService {
public:
    SendingService(const ServiceInstanceID& inID, std::shared_ptr<const OriginRule> inRule);
    ~SendingService();
    SendingService(const SendingService&) = delete;
    SendingService& operator=(const SendingService&) = delete;

    // The rule of the service that sends under the instance ID, if any. It is taken, so that a request that the call
    // sets off in turn, such as from a completion that runs inside it, does not pass for the service's own.
    static std::shared_ptr<const OriginRule> Take(const ServiceInstanceID& inID);

    struct Sender {
        ServiceInstanceID mID;
        std::shared_ptr<const OriginRule> mRule;
    };

private:
    Sender mPrevious;
};

// The completion of a request, made to say which service sent it, for a manager of the host's own that hands the call
// on later or from another thread: the completion goes with the call. It runs the given one, if any.
qelnet::CompletionFunction NameSender(const ServiceInstanceID& inID, std::shared_ptr<const OriginRule> inRule,
                                      qelnet::CompletionFunction inCompletion);

// The rule of the service that the completion names under the instance ID, if any.
std::shared_ptr<const OriginRule> GetNamedSender(const ServiceInstanceID& inID,
                                                 const qelnet::CompletionFunction& inCompletion);

} // namespace qelappsupport::cloudservice
