#include <qelappsupport/cloudservice/src/ServiceManager.h>

#include <qelappsupport/cloudservice/src/CachedZUATokenAuthProcessor.h>
#include <qelappsupport/cloudservice/src/ConnectivityErrorProcessor.h>
#include <qelappsupport/cloudservice/src/ServiceOrigins.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/debug/Trace.h>
#include <qelcore/utility/Immortal.h>
#include <qelnet/URL.h>
#include <qelnet/http/ForwardingProcessor.h>
#include <qelnet/http/ThrottlingProcessor.h>

#include <fmt/core.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace qelappsupport::cloudservice {
namespace {

using qelcore::kSuccess;
using qelcore::Result;
using qelnet::Method;
using qelnet::http::RequestProcessorPtr;

// The throttles take 0 for "no limit".
std::size_t ToThrottleLimit(int inLimit) {
    return static_cast<std::size_t>(std::max(inLimit, 0));
}

// Only over https, and only to an origin of the service's own.
bool MayCarryToken(const ServiceInstanceID& inID, const std::shared_ptr<const OriginRule>& inSender,
                   const qelnet::URL& inURL) {
    const std::optional<std::string> origin = qelnet::GetHTTPSOrigin(inURL);
    return origin && IsServiceOrigin(inID, inSender, *origin);
}

} // namespace

// Stands before a token processor, and lets only the requests for the service's own https URLs through to it. The
// others go straight on to the network, without the token and without asking for one, and the first of each origin
// says so in the trace. Which these are is decided as a request enters the chain, by the service that sends it, since
// services that share the chain may name different origins: ServiceManager::Send marks them here, and a marked
// request goes without the token until it ends, also when it is sent again. A cancel goes through the token
// processor, which passes it on.
class ServiceURLGate final : public qelnet::http::ForwardingProcessor,
                             public std::enable_shared_from_this<ServiceURLGate> {
public:
    ServiceURLGate(RequestProcessorPtr inTokenProcessor, RequestProcessorPtr inNetwork, std::string_view inCategory)
        : ForwardingProcessor(std::move(inTokenProcessor)), mNetwork(std::move(inNetwork)), mCategory(inCategory) {}

    // Marks a request that may not carry the token, and gives the completion that takes the mark off as it ends.
    // Requests under way under one identifier share its mark, so that of two such, neither carries the token.
    qelnet::CompletionFunction MarkWithoutToken(const qelnet::RequestID& inID,
                                                qelnet::CompletionFunction inCompletion) {
        {
            const std::lock_guard lock(mMutex);
            ++mWithoutToken[inID];
        }
        return [self = shared_from_this(), inID, completion = std::move(inCompletion)](
                   const qelnet::RequestID& inEnded, const qelnet::ResponsePtr& inResponse) {
            self->Unmark(inID);
            if (completion) {
                completion(inEnded, inResponse);
            }
        };
    }

    // For a marked request that the chain refused, whose completion never runs.
    void Unmark(const qelnet::RequestID& inID) {
        const std::lock_guard lock(mMutex);
        if (const auto entry = mWithoutToken.find(inID); entry != mWithoutToken.end() && --entry->second == 0) {
            mWithoutToken.erase(entry);
        }
    }

    bool Send(qelnet::Request inRequest, qelnet::CompletionFunction inCompletion) override {
        if (!IsMarked(inRequest.mID)) {
            return ForwardingProcessor::Send(std::move(inRequest), std::move(inCompletion));
        }
        if (qelcore::debug::TraceEnabled(mCategory, kTraceLevel)) {
            const bool isHTTPS = qelnet::IsHTTPSURL(inRequest.mURL);
            if (const std::optional<std::string> traced = qelnet::GetOriginText(inRequest.mURL);
                traced && IsFirstOfItsOrigin(*traced)) {
                qelcore::debug::Trace(kTraceLevel, mCategory,
                                      fmt::format("Sent without the token, {}: {}\n",
                                                  isHTTPS ? "not the service's own" : "not https", *traced));
            }
        }
        return mNetwork->Send(std::move(inRequest), std::move(inCompletion));
    }

private:
    static constexpr int kTraceLevel = 1;
    // Past this many, the origins already named are forgotten, and may be named again.
    static constexpr std::size_t kMaxTracedOrigins = 1000;

    bool IsMarked(const qelnet::RequestID& inID) {
        const std::lock_guard lock(mMutex);
        return mWithoutToken.contains(inID);
    }

    bool IsFirstOfItsOrigin(const std::string& inOrigin) {
        const std::lock_guard lock(mMutex);
        if (mTracedOrigins.size() >= kMaxTracedOrigins && !mTracedOrigins.contains(inOrigin)) {
            mTracedOrigins.clear();
        }
        return mTracedOrigins.insert(inOrigin).second;
    }

    const RequestProcessorPtr mNetwork;
    const std::string_view mCategory;

    std::mutex mMutex;                                                // Guards the two below.
    std::unordered_map<qelnet::RequestID, std::size_t> mWithoutToken; // how many requests under way bear the mark
    std::unordered_set<std::string> mTracedOrigins;
};

void* ServiceManager::GetInterfaceByID(const qelcore::Guid& inID) {
    return inID == IServiceManager::kInterfaceID || inID == kInterfaceID ? this : nullptr;
}

ServiceManager::ChainPtr ServiceManager::BuildChain(const ServiceInfo& inInfo) {
    if (inInfo.mInstanceID.IsNull()) {
        QEL_ASSERT(false, "invalid service info: instance ID is required");
        return nullptr;
    }

    Chain chain;
    const RequestProcessorPtr network = qelnet::http::GetGlobalRequestProcessor();
    if (inInfo.mRequiresZUA) {
        chain.mTokenProcessor = CachedZUATokenAuthProcessor::Create(inInfo, network);
    } else if (inInfo.mNeedANewAuthTokenFunction) {
        // The processor calls the function outside its lock, so taking it away would not stop a call about to start.
        chain.mNewTokenCalls = std::make_shared<qelcore::threads::CallbackGuard>();
        chain.mTokenProcessor = std::make_shared<qelnet::http::AuthorizationProcessor>(
            [calls = chain.mNewTokenCalls, renew = inInfo.mNeedANewAuthTokenFunction](
                const qelnet::http::AuthToken& inRejected) { calls->Run([&] { renew(inRejected); }); },
            network);
    }

    RequestProcessorPtr next = network;
    if (chain.mTokenProcessor) {
        chain.mGate = std::make_shared<ServiceURLGate>(chain.mTokenProcessor, network,
                                                       inInfo.mRequiresZUA ? "CachedZUATokenAuthProcessor"
                                                                           : "AuthorizationProcessor");
        next = chain.mGate;
    }
    next = qelnet::http::ThrottlingReadProcessor::Create(ToThrottleLimit(inInfo.mReadThrottleLimit), next);
    next = qelnet::http::ThrottlingWriteProcessor::Create(ToThrottleLimit(inInfo.mWriteThrottleLimit), next);
    chain.mHead = std::make_shared<ConnectivityErrorProcessor>(next, inInfo.mOnConnectivityError);
    return std::make_shared<const Chain>(std::move(chain));
}

ServiceManager::ChainPtr ServiceManager::GetOrCreateChain(const ServiceInfo& inInfo) {
    {
        const std::shared_lock lock(mMutex);
        if (const auto entry = mProcessorChains.find(inInfo.mInstanceID); entry != mProcessorChains.end()) {
            return entry->second;
        }
    }
    const ChainPtr built = BuildChain(inInfo);
    if (!built) {
        return nullptr;
    }
    // Of two simultaneous builds both use the one stored first, so that limits and tokens hold for all requests.
    const std::lock_guard lock(mMutex);
    return mProcessorChains.try_emplace(inInfo.mInstanceID, built).first->second;
}

RequestProcessorPtr ServiceManager::GetOrCreateProcessorChainForRequest(const ServiceInfo& inInfo) {
    const ChainPtr chain = GetOrCreateChain(inInfo);
    return chain ? chain->mHead : nullptr;
}

Result ServiceManager::RegisterService(const ServiceInfo& inInfo) {
    const ChainPtr built = BuildChain(inInfo);
    const std::lock_guard lock(mMutex);
    return built && mProcessorChains.try_emplace(inInfo.mInstanceID, built).second ? kSuccess : kErrorManagerRefused;
}

Result ServiceManager::UnregisterService(const ServiceInfo& inInfo) {
    std::unique_lock lock(mMutex);
    const auto entry = mProcessorChains.extract(inInfo.mInstanceID);
    lock.unlock();
    if (!entry) {
        return kErrorManagerRefused;
    }

    // No token can reach this chain any more. Without a function, its processor lets every 401 through.
    const Chain& chain = *entry.mapped();
    if (chain.mNewTokenCalls) {
        chain.mNewTokenCalls->Revoke();
    }
    if (chain.mTokenProcessor) {
        chain.mTokenProcessor->ResetAuthTokenNotificationFunction({});
    }
    return kSuccess;
}

Result ServiceManager::SetAuthToken(const ServiceInfo& inInfo, const qelnet::http::AuthToken& inToken,
                                    const qelnet::HeaderKey& inHeaderKey) {
    if (inHeaderKey.empty() || inInfo.mInstanceID.IsNull()) {
        return kErrorManagerRefused;
    }
    const ChainPtr chain = GetOrCreateChain(inInfo);
    if (!chain->mTokenProcessor) {
        return kErrorManagerRefused;
    }
    chain->mTokenProcessor->SetAuthToken(inToken, inHeaderKey);
    return kSuccess;
}

Result ServiceManager::Send(const ServiceInfo& inInfo, qelnet::Request inRequest,
                            qelnet::CompletionFunction inCompletion) {
    std::shared_ptr<const OriginRule> sender = SendingService::Take(inInfo.mInstanceID);
    if (!sender) {
        sender = GetNamedSender(inInfo.mInstanceID, inCompletion);
    }
    const ChainPtr chain = GetOrCreateChain(inInfo);
    if (!chain) {
        return kErrorNoProcessorChain;
    }
    const bool withoutToken = chain->mGate && !MayCarryToken(inInfo.mInstanceID, sender, inRequest.mURL);
    const qelnet::RequestID id = inRequest.mID;
    if (withoutToken) {
        inCompletion = chain->mGate->MarkWithoutToken(id, std::move(inCompletion));
    }
    if (chain->mHead->Send(std::move(inRequest), std::move(inCompletion))) {
        return kSuccess;
    }
    if (withoutToken) {
        chain->mGate->Unmark(id);
    }
    return kErrorRequestRefused;
}

// The verbs

Result ServiceManager::HttpGet(const ServiceInfo& inInfo, const qelnet::RequestID& inID,
                               const qelnet::CompletionFunction& inCompletion, const qelnet::URL& inURL,
                               const qelnet::Headers& inHeaders, const qelnet::Configuration& inConfiguration) {
    return Send(inInfo, {inID, Method::kGet, inURL, inHeaders, nullptr, inConfiguration}, inCompletion);
}

Result ServiceManager::HttpStreamingGet(const ServiceInfo& inInfo, const qelnet::RequestID& inID,
                                        const qelnet::DataReadyFunction& inDataReady,
                                        const qelnet::CompletionFunction& inCompletion, const qelnet::URL& inURL,
                                        const qelnet::Headers& inHeaders,
                                        const qelnet::Configuration& inConfiguration) {
    return Send(inInfo, {inID, Method::kGet, inURL, inHeaders, nullptr, inConfiguration, inDataReady}, inCompletion);
}

Result ServiceManager::HttpHead(const ServiceInfo& inInfo, const qelnet::RequestID& inID,
                                const qelnet::CompletionFunction& inCompletion, const qelnet::URL& inURL,
                                const qelnet::Headers& inHeaders, const qelnet::Configuration& inConfiguration) {
    return Send(inInfo, {inID, Method::kHead, inURL, inHeaders, nullptr, inConfiguration}, inCompletion);
}

Result ServiceManager::HttpPut(const ServiceInfo& inInfo, const qelnet::RequestID& inID,
                               const qelnet::CompletionFunction& inCompletion, const qelnet::URL& inURL,
                               const qelnet::Payload& inPayload, const qelnet::Headers& inHeaders,
                               const qelnet::Configuration& inConfiguration) {
    return Send(inInfo, {inID, Method::kPut, inURL, inHeaders, inPayload, inConfiguration}, inCompletion);
}

Result ServiceManager::HttpPost(const ServiceInfo& inInfo, const qelnet::RequestID& inID,
                                const qelnet::CompletionFunction& inCompletion, const qelnet::URL& inURL,
                                const qelnet::Payload& inPayload, const qelnet::Headers& inHeaders,
                                const qelnet::Configuration& inConfiguration) {
    return Send(inInfo, {inID, Method::kPost, inURL, inHeaders, inPayload, inConfiguration}, inCompletion);
}

Result ServiceManager::HttpPatch(const ServiceInfo& inInfo, const qelnet::RequestID& inID,
                                 const qelnet::CompletionFunction& inCompletion, const qelnet::URL& inURL,
                                 const qelnet::Payload& inPayload, const qelnet::Headers& inHeaders,
                                 const qelnet::Configuration& inConfiguration) {
    return Send(inInfo, {inID, Method::kPatch, inURL, inHeaders, inPayload, inConfiguration}, inCompletion);
}

Result ServiceManager::HttpDel(const ServiceInfo& inInfo, const qelnet::RequestID& inID,
                               const qelnet::CompletionFunction& inCompletion, const qelnet::URL& inURL,
                               const qelnet::Headers& inHeaders, const qelnet::Configuration& inConfiguration) {
    return Send(inInfo, {inID, Method::kDelete, inURL, inHeaders, nullptr, inConfiguration}, inCompletion);
}

qelcore::classref::InterfaceRef<ServiceManager> GetServiceManagerInstance(bool inCreate) {
    struct Slot {
        std::mutex mMutex; // Guards mManager.
        std::weak_ptr<ServiceManager> mManager;
    };
    static qelcore::utility::Immortal<Slot> sSlot;

    const std::lock_guard lock(sSlot->mMutex);
    std::shared_ptr<ServiceManager> manager = sSlot->mManager.lock();
    if (!manager && inCreate) {
        manager = std::make_shared<ServiceManager>();
        sSlot->mManager = manager;
    }
    return manager;
}

IServiceManagerRef CreateServiceManager() {
    return GetServiceManagerInstance(true);
}

} // namespace qelappsupport::cloudservice
