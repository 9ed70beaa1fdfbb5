/*
 * Decides whether an https origin belongs to the service that sends a request. PublishOriginRule
 * puts rules into one process-wide table keyed by instance ID, and IsServiceOrigin asks the
 * sender's rule if it is still in that table, or else all living rules of the ID. The sender is
 * named in one of two ways: through a thread-local slot that SendingService fills and Take
 * empties, or inside the completion that NameSender wraps and GetNamedSender reads. The table
 * holds weak pointers, so whoever publishes a rule must also keep it alive.
 */
#include <qelappsupport/cloudservice/src/ServiceOrigins.h>

#include <qelcore/utility/Immortal.h>

#include <boost/optional/optional.hpp>

#include <algorithm>
#include <iterator>
#include <optional>
#include <unordered_map>
#include <utility>

namespace qelappsupport::cloudservice {
namespace {

// The host of an origin: all before the colon of its port, so also the brackets of an IPv6 address.
std::string_view HostOf(std::string_view inOrigin) {
    return inOrigin.substr(0, inOrigin.rfind(':'));
}

// The host gets an https scheme in front so that DisassembleURL can take it apart.
// "example.com:8443" has a port, "example.com" has none.
bool HasPort(std::string_view inHost) {
    qelcore::ImmutableString scheme, host;
    boost::optional<unsigned int> port;
    boost::optional<qelcore::ImmutableString> remainder;
    return qelnet::DisassembleURL(
               qelnet::kURI_SCHEME_HTTPS.ToString().append(qelnet::kURI_SCHEME_SEPARATOR).append(inHost), scheme, host,
               port, remainder) &&
           port.has_value();
}

} // namespace

NamedOrigins::NamedOrigins(std::string_view inHost, const qelnet::URL& inDiscoveryURL) {
    if (inHost.find(qelnet::kURI_SCHEME_SEPARATOR) != std::string_view::npos) {
        if (std::optional<std::string> origin = qelnet::GetHTTPSOrigin(qelnet::URL(inHost))) {
            mOrigins.push_back(std::move(*origin));
        }
    } else if (std::optional<std::string> origin = qelnet::GetHTTPSOriginOfHost(inHost)) {
        if (HasPort(inHost)) {
            mOrigins.push_back(std::move(*origin));
        } else {
            // The setting named no port, so the one in the origin is cut off again: "example.com"
            // then matches "example.com:443" as well as "example.com:8443" in Contains.
            mHostsOnAnyPort.emplace_back(HostOf(*origin));
        }
    }
    if (std::optional<std::string> origin = qelnet::GetHTTPSOrigin(inDiscoveryURL)) {
        mOrigins.push_back(std::move(*origin));
    }
}

bool NamedOrigins::Contains(const std::string& inOrigin) const {
    return std::ranges::find(mOrigins, inOrigin) != mOrigins.end() ||
           std::ranges::find(mHostsOnAnyPort, HostOf(inOrigin)) != mHostsOnAnyPort.end();
}

void OriginRule::Set(Test inTest) {
    const std::lock_guard lock(mMutex);
    // The vector may move its unique_ptrs as it grows, but the tests stay where they are, so a
    // pointer that a reader has loaded remains valid as long as the rule lives. The release store
    // pairs with the acquire load in operator(), so that a reader who sees the pointer sees a
    // finished test.
    mCurrent.store(mTests.emplace_back(std::make_unique<const Test>(std::move(inTest))).get(),
                   std::memory_order_release);
}

bool OriginRule::operator()(const std::string& inOrigin) const {
    const Test* const test = mCurrent.load(std::memory_order_acquire);
    // A null pointer means that Set was never called, an empty function that it was called with
    // nothing; both accept every origin. No lock is held while the test runs, so it may call Set
    // itself.
    return !test || !*test || (*test)(inOrigin);
}

namespace {

struct Rules {
    std::mutex mMutex; // Guards mByID.
    // A service withdraws its own as it goes; those that have expired are dropped as others come.
    std::unordered_map<ServiceInstanceID, std::vector<std::weak_ptr<OriginRule>>> mByID;
};

Rules& GetRules() {
    static qelcore::utility::Immortal<Rules> sRules;
    return *sRules;
}

// The rules of the living services of the instance ID.
std::vector<std::shared_ptr<const OriginRule>> GetLivingRules(const ServiceInstanceID& inID) {
    std::vector<std::shared_ptr<const OriginRule>> living;
    Rules& rules = GetRules();
    const std::lock_guard lock(rules.mMutex);
    if (const auto entry = rules.mByID.find(inID); entry != rules.mByID.end()) {
        for (const std::weak_ptr<OriginRule>& rule : entry->second) {
            // The strong pointers keep the rules alive once the lock is released, so the caller
            // can run them without it.
            if (std::shared_ptr<const OriginRule> locked = rule.lock()) {
                living.push_back(std::move(locked));
            }
        }
    }
    return living;
}

// Whether the rule is one of those of the living services of the instance ID.
bool IsLiving(const ServiceInstanceID& inID, const std::shared_ptr<const OriginRule>& inRule) {
    Rules& rules = GetRules();
    const std::lock_guard lock(rules.mMutex);
    const auto entry = rules.mByID.find(inID);
    return entry != rules.mByID.end() &&
           std::ranges::any_of(entry->second, [&](const std::weak_ptr<OriginRule>& inGiven) {
               // Neither owner coming before the other means that both share one control block.
               // The caller holds inRule, so an expired entry cannot match.
               return !inGiven.owner_before(inRule) && !inRule.owner_before(inGiven);
           });
}

thread_local SendingService::Sender tSender;

// A service's completion, which names the service that sent its request.
struct NamedCompletion {
    ServiceInstanceID mID;
    std::shared_ptr<const OriginRule> mRule;
    qelnet::CompletionFunction mCompletion;

    void operator()(const qelnet::RequestID& inID, const qelnet::ResponsePtr& inResponse) const {
        // NameSender wraps an empty completion too, and the wrapper itself is not empty, so the
        // check has to be made here.
        if (mCompletion) {
            mCompletion(inID, inResponse);
        }
    }
};

} // namespace

void PublishOriginRule(const ServiceInstanceID& inID, const std::shared_ptr<OriginRule>& inRule) {
    Rules& rules = GetRules();
    const std::lock_guard lock(rules.mMutex);
    // Sweeps the expired rules of every instance ID, not just of this one, and drops IDs left
    // without any, so the table does not grow with services that went without withdrawing.
    for (auto entry = rules.mByID.begin(); entry != rules.mByID.end();) {
        std::erase_if(entry->second, [](const std::weak_ptr<OriginRule>& inRule) { return inRule.expired(); });
        entry = entry->second.empty() ? rules.mByID.erase(entry) : std::next(entry);
    }
    rules.mByID[inID].push_back(inRule);
}

void WithdrawOriginRule(const ServiceInstanceID& inID, const std::shared_ptr<OriginRule>& inRule) {
    Rules& rules = GetRules();
    const std::lock_guard lock(rules.mMutex);
    if (const auto entry = rules.mByID.find(inID); entry != rules.mByID.end()) {
        std::erase_if(entry->second, [&](const std::weak_ptr<OriginRule>& inGiven) {
            // A rule published twice is removed twice over, since every match goes.
            return inGiven.expired() || inGiven.lock() == inRule;
        });
        if (entry->second.empty()) {
            rules.mByID.erase(entry);
        }
    }
}

bool IsServiceOrigin(const ServiceInstanceID& inID, const std::shared_ptr<const OriginRule>& inSender,
                     const std::string& inOrigin) {
    // The rules are the host's code, so they run outside the table's lock.
    if (inSender && IsLiving(inID, inSender)) {
        return (*inSender)(inOrigin);
    }
    // With no living rule, all_of over the empty list is true and the origin is accepted.
    return std::ranges::all_of(GetLivingRules(inID), [&](const auto& inRule) { return (*inRule)(inOrigin); });
}

// Scopes may nest on a thread: the outer sender is kept in mPrevious and put back by the
// destructor, which therefore has to run on the same thread and in reverse order.
SendingService::SendingService(const ServiceInstanceID& inID, std::shared_ptr<const OriginRule> inRule)
    : mPrevious(std::exchange(tSender, {inID, std::move(inRule)})) {}

SendingService::~SendingService() {
    tSender = std::move(mPrevious);
}

std::shared_ptr<const OriginRule> SendingService::Take(const ServiceInstanceID& inID) {
    // A sender under another ID stays in the slot and the answer is null. After a match the slot
    // is empty, so a second Take in the same scope gets null as well.
    return tSender.mID == inID ? std::exchange(tSender, {}).mRule : nullptr;
}

qelnet::CompletionFunction NameSender(const ServiceInstanceID& inID, std::shared_ptr<const OriginRule> inRule,
                                      qelnet::CompletionFunction inCompletion) {
    return NamedCompletion{inID, std::move(inRule), std::move(inCompletion)};
}

std::shared_ptr<const OriginRule> GetNamedSender(const ServiceInstanceID& inID,
                                                 const qelnet::CompletionFunction& inCompletion) {
    // The target is found only if the function directly holds a NamedCompletion. Wrapped in
    // another callable, the completion still runs but no longer names its sender.
    const auto* const named = inCompletion.target<NamedCompletion>();
    return named && named->mID == inID ? named->mRule : nullptr;
}

} // namespace qelappsupport::cloudservice
