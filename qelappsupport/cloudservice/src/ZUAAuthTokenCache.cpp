/*
 * Hands out access tokens per pair of client ID and scopes, from memory while they have enough
 * life left and otherwise by asking the host through LicenseInfo. GetZUAAccessToken looks in the
 * map first; failing that, AskHost sends the request and its reply goes through StoreReply to the
 * caller's callback. GetJumpURL uses the same reply format but caches nothing. One shared instance
 * lives in a slot until the library's termination step releases it, and callbacks run with the
 * token map's mutex free.
 */
#include <qelappsupport/cloudservice/ZUAAuthTokenCache.h>

#include <qelappsupport/http/ZUAResponse.h>
#include <qelappsupport/licenseinfo/LicenseInfo.h>
#include <qelcore/config/Initializer.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/logging/Log.h>
#include <qelcore/threads/Clock.h>
#include <qelcore/utility/Immortal.h>

#include <algorithm>

namespace qelappsupport::cloudservice {
namespace {

using namespace std::chrono_literals;
using qelcore::kSuccess;
using qelcore::Result;
using qelcore::UTF8String;

// A token with 30 minutes left is asked for anew, one with exactly 31 is still served.
constexpr auto kMinimumLifeLeft = 31min;

// As good as for ever, and far from overflowing an expiry.
constexpr decltype(ZUAResponse::expires_in) kLongestLife = std::chrono::years(1000);

struct InstanceSlot {
    std::mutex mMutex; // Guards the members below.
    std::shared_ptr<ZUAAuthTokenCache> mCache;
    bool mIsTerminated = false;
};

InstanceSlot& GetInstanceSlot() {
    static qelcore::utility::Immortal<InstanceSlot> sSlot;
    return *sSlot;
}

void ReleaseInstance() {
    InstanceSlot& slot = GetInstanceSlot();
    const std::lock_guard lock(slot.mMutex);
    slot.mCache.reset();
    // Without this flag a late GetInstance would build a new cache after termination; with it,
    // callers get null and must check for that. Those who already hold the cache keep it alive.
    slot.mIsTerminated = true;
}

const qelcore::config::InitializerRegistrar sRegistrar({
    .mName = "qelappsupport::cloudservice::ZUAAuthTokenCache",
    .mDependencies = {"qelnet"},
    .mTerminate = ReleaseInstance,
});

auto Now() {
    return std::chrono::floor<std::chrono::microseconds>(qelcore::threads::WallNow());
}

// Empty if the reply cannot be read.
ZUAResponse ReadReply(const UTF8String& inReply) {
    ZUAResponse response;
    try {
        ZUADeserializeResponse(inReply, response);
    } catch (const std::exception&) {
        qelcore::logging::LogException(std::current_exception(), "ZUAAuthTokenCache");
    }
    return response;
}

// There is no success with nothing.
void Deliver(const ZUAAuthTokenCache::TokenFetchedFn& inCallback, const qelcore::ImmutableString& inText,
             Result inFailureIfEmpty) {
    // On failure the callback still runs, with the error and the empty text.
    inCallback(inText.empty() ? inFailureIfEmpty : kSuccess, inText);
}

} // namespace

std::shared_ptr<ZUAAuthTokenCache> ZUAAuthTokenCache::GetInstance() {
    InstanceSlot& slot = GetInstanceSlot();
    const std::lock_guard lock(slot.mMutex);
    if (!slot.mCache && !slot.mIsTerminated) {
        slot.mCache.reset(new ZUAAuthTokenCache);
    }
    return slot.mCache;
}

Result ZUAAuthTokenCache::GetZUAAccessToken(const Scopes& inScopes, const ClientID& inClientID,
                                            const ClientSecret& inClientSecret, TokenFetchedFn inCallback,
                                            bool inForce) {
    if (!inCallback) {
        QEL_ASSERT(false, "ZUAAuthTokenCache: FetchTokenAndUpdateMapEntry called with empty callback");
        return kErrorEmptyCallback;
    }
    const Key key{inClientID, inScopes};
    // A forced request skips the lookup. On a hit the callback runs on the calling thread, before
    // this method returns.
    if (const auto token = inForce ? std::nullopt : FindUsableToken(key)) {
        inCallback(kSuccess, *token);
        return kSuccess;
    }
    if (!AskHost(key, inClientSecret, std::move(inCallback), inForce)) {
        return kErrorCannotRequestToken;
    }
    // Whatever is stored is being replaced, and is not served meanwhile.
    Forget(key);
    return kSuccess;
}

Result ZUAAuthTokenCache::GetJumpURL(const Scopes& inScopes, const ClientID& inClientID, const ZUAToken& inToken,
                                     const qelnet::URL& inTargetURL, JumpUrlFetchedFn inCallback) {
    if (inScopes.mScopeSet.empty() || inClientID.empty() || inToken.empty() || inTargetURL.empty() || !inCallback) {
        QEL_ASSERT(false, "One of the input parameters is empty");
        return kErrorEmptyArgument;
    }
    // The reply needs nothing from the cache, so it is delivered even if the cache is gone by
    // then. An unreadable reply and one without a jump URL both end as kErrorEmptyReply.
    const auto onReply = [callback = std::move(inCallback)](int, const UTF8String& inReply) {
        Deliver(callback, ReadReply(inReply).jump, kErrorEmptyReply);
    };
    return LicenseInfo::RequestContinueToken(inToken, inClientID, inTargetURL, inScopes.AsUTF8String(), {}, onReply)
               ? kSuccess
               : kErrorCannotRequestToken;
}

std::optional<ZUAToken> ZUAAuthTokenCache::FindUsableToken(const Key& inKey) {
    const auto now = Now();
    const std::lock_guard lock(mMutex);
    const auto found = mTokens.find(inKey);
    // An expired token has a negative rest and fails the same test, so expiry needs no check of
    // its own. The entry stays in the map.
    if (found == mTokens.end() || found->second.mExpiry - now < kMinimumLifeLeft) {
        return std::nullopt;
    }
    return found->second.mToken;
}

bool ZUAAuthTokenCache::AskHost(const Key& inKey, const ClientSecret& inClientSecret, TokenFetchedFn inCallback,
                                bool inForce) {
    if (!LicenseInfo::CanRequestAccessToken()) {
        // This path passes on neither client ID nor scopes, and its token is not stored, so the
        // next call asks again.
        return LicenseInfo::RequestMobileAccessToken([callback = std::move(inCallback)](const ZUAToken& inToken) {
            Deliver(callback, inToken, kErrorEmptyReply);
        });
    }
    // The weak pointer lets the cache go while a request is under way; a reply that comes later
    // reports kErrorCannotRequestToken. It works only for a cache owned by a shared_ptr, as
    // GetInstance makes it.
    const auto onReply = [weakSelf = weak_from_this(), inKey,
                          callback = std::move(inCallback)](int, const UTF8String& inReply) {
        if (inReply.empty()) {
            // An empty reply leaves the map as it is, whereas one without an access token makes
            // StoreReply forget the entry.
            callback(kErrorEmptyReply, {});
        } else if (const auto self = weakSelf.lock()) {
            Deliver(callback, self->StoreReply(inKey, inReply), kErrorNoAccessToken);
        } else {
            callback(kErrorCannotRequestToken, {});
        }
    };
    const auto& [clientID, scopes] = inKey;
    return LicenseInfo::RequestAccessToken(clientID, inClientSecret, scopes.AsUTF8String(), onReply, inForce);
}

ZUAToken ZUAAuthTokenCache::StoreReply(const Key& inKey, const UTF8String& inReply) {
    const ZUAResponse response = ReadReply(inReply);
    if (response.access_token.empty()) {
        Forget(inKey);
        return {};
    }
    // The cap keeps the sum below in range: 1000 years are about 3.2e16 microseconds, and a signed
    // 64-bit count reaches 9.2e18.
    const std::chrono::milliseconds life = std::min(response.expires_in, kLongestLife);
    const Entry entry{response.access_token, Now() + life};
    const std::lock_guard lock(mMutex);
    mTokens.insert_or_assign(inKey, entry);
    return entry.mToken;
}

void ZUAAuthTokenCache::Forget(const Key& inKey) {
    const std::lock_guard lock(mMutex);
    mTokens.erase(inKey);
}

} // namespace qelappsupport::cloudservice
