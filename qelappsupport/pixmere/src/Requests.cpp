#include <qelappsupport/pixmere/src/Requests.h>

#include <qelappsupport/cloudservice/ZUAAuthTokenCache.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/debug/DebugDatabase.h>
#include <qelcore/string/Numbers.h>
#include <qelcore/threads/Gate.h>
#include <qelnet/Network.h>
#include <qelnet/URL.h>

#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace qelappsupport::pixmere {
namespace {

using qelcore::UTF8String;
using qelcore::threads::Duration;

constexpr std::string_view kPixmereTokenScopes = "openid,OrvikID";
constexpr std::chrono::seconds kLongestTokenWait{50};
constexpr std::chrono::hours kLongestWait{24};

// Carries one value to a thread that waits for it. Copies share the slot, so a value that comes after the waiter has
// given up and gone still has a place to go.
template <typename T>
class Handover {
public:
    void Put(T inValue) const {
        mSlot->mValue = std::move(inValue);
        mSlot->mFilled.Open();
    }

    // An empty value if the time runs out.
    T WaitFor(Duration inTimeout) const { return mSlot->mFilled.PassThroughFor(inTimeout) ? mSlot->mValue : T(); }

private:
    struct Slot {
        T mValue; // Read only once the gate is open.
        qelcore::threads::OpenOnceGate mFilled;
    };

    std::shared_ptr<Slot> mSlot = std::make_shared<Slot>();
};

Duration GetPixmereQueryTimeout() {
    const int milliseconds = qelcore::string::ReadLeadingInteger(
        qelcore::debug::DebugDatabase::Instance().GetEntry("Graphics.PixmereQueryTimeout", "10000"));
    return milliseconds < 0 ? kLongestWait : std::chrono::milliseconds(milliseconds);
}

} // namespace

bool GetPixmereAccessToken(const ClientPixmereConnectionPtr& inConnection,
                           std::function<void(const UTF8String&)> inCallback) {
    const auto cache = inConnection ? cloudservice::ZUAAuthTokenCache::GetInstance() : nullptr;
    if (!cache) {
        return false;
    }
    const bool isStage = IsStage();
    return qelcore::ResultSucceeded(cache->GetZUAAccessToken(
        cloudservice::GetScopesFromString(kPixmereTokenScopes, ","),
        isStage ? inConnection->mClientIDStage : inConnection->mClientID,
        isStage ? inConnection->mClientSecretStage : inConnection->mClientSecret,
        [callback = std::move(inCallback)](qelcore::Result, const cloudservice::ZUAToken& inToken) {
            callback(inToken.ToString());
        },
        /*inForce=*/false));
}

std::optional<UTF8String> GetPixmereAccessTokenSynchronous(const ClientPixmereConnectionPtr& inConnection) {
    const Handover<UTF8String> handover;
    if (!GetPixmereAccessToken(inConnection, [handover](const UTF8String& inToken) { handover.Put(inToken); })) {
        return std::nullopt;
    }
    const UTF8String token = handover.WaitFor(kLongestTokenWait);
    return token.empty() ? std::nullopt : std::optional(token);
}

qelnet::Headers BuildRequestHeaders(const ClientPixmereConnection& inConnection, std::string_view inAccessToken) {
    return {
        {kHeaderKey_APIKey, ForEnvironment(inConnection.mAPIKey, inConnection.mAPIKeyStage)},
        {kHeaderKey_XProductKey, inConnection.mProduct},
        {kHeaderKey_XProductLocationKey, inConnection.mProductLocation},
        {kHeaderKey_Authorization, qelnet::kBearerTokenPrefix.ToString().append(inAccessToken)},
    };
}

bool IsPixmereURL(const ClientPixmereConnectionPtr& inConnection, const qelnet::URL& inURL) {
    const std::optional<std::string> origin = qelnet::GetHTTPSOrigin(inURL);
    if (!origin) {
        return false;
    }
    std::vector<std::optional<std::string>> own;
    for (const qelcore::config::Setting& host : {kAPIHost, kAPIHost_Stage, kDownloadHost, kDownloadHost_Stage}) {
        const std::string name = host.Get();
        own.push_back(qelnet::GetHTTPSOriginOfHost(name));
        // Where the connection's authority sends it instead: without a port of its own, it keeps the host's.
        own.push_back(qelnet::GetHTTPSOrigin(UpdateURLAuthority(
            inConnection, qelnet::kURI_SCHEME_HTTPS.ToString().append(qelnet::kURI_SCHEME_SEPARATOR).append(name))));
    }
    if (inConnection) {
        own.push_back(qelnet::GetHTTPSOriginOfHost(inConnection->mAuthority));
        own.push_back(qelnet::GetHTTPSOriginOfHost(inConnection->mAuthorityStage));
    }
    return std::ranges::find(own, origin) != own.end();
}

UTF8String BuildQueryString(const QueryKeyValuePairs& inPairs) {
    UTF8String query;
    for (const auto& [name, value] : inPairs) {
        query += fmt::format("{}{}={}", query.empty() ? '?' : '&', name, qelnet::PercentEncode(value));
    }
    return query;
}

qelnet::URL BuildURL(const Endpoint& inEndpoint, std::string_view inRest) {
    UTF8String url = inEndpoint.ToString();
    return url.empty() ? url : url.append(inRest);
}

qelnet::ResponsePtr GetSynchronously(const qelnet::URL& inURL, const qelnet::Headers& inHeaders,
                                     const qelnet::Configuration& inConfiguration) {
    const Handover<qelnet::ResponsePtr> handover;
    const auto completion = [handover](const qelnet::RequestID&, const qelnet::ResponsePtr& inResponse) {
        handover.Put(inResponse);
    };
    const qelnet::RequestID id = qelcore::Guid::CreateUnique();
    if (inURL.empty() || !qelnet::GET(id, completion, inURL, inHeaders, inConfiguration)) {
        return nullptr;
    }
    if (qelnet::ResponsePtr response = handover.WaitFor(GetPixmereQueryTimeout())) {
        return response;
    }
    // The answer may yet beat the cancel, and then it counts: it could be that of a purchase.
    qelnet::TryToCancelRequest(id);
    return handover.WaitFor(kLongestWait);
}

void AssertOnCaughtException(std::string_view inOperation) {
    try {
        throw;
    } catch (const std::exception& exception) {
        QEL_ASSERT(false, fmt::format("Exception caught in {} with error {}", inOperation, exception.what()));
    } catch (...) {
        QEL_ASSERT(false, fmt::format("Unknown exception caught in {}", inOperation));
    }
}

} // namespace qelappsupport::pixmere
