// The process-wide cache of access tokens. It keeps the last token for each client ID and set of scopes, serves it
// while at least 31 minutes of its life remain, and otherwise asks the host through LicenseInfo.
//
// The cache does not know who is signed in: its tokens outlive a change of user. After one, fetch with inForce. A
// service keeps its own copy until a server rejects it, so clear that too: see ServiceBase::SetAuthToken.
//
// Thread-safe. Callbacks and the host's functions run outside the lock.
#pragma once

#include <qelappsupport/cloudservice/Results.h>
#include <qelappsupport/cloudservice/Scopes.h>
#include <qelappsupport/cloudservice/Types.h>
#include <qelcore/Export.h>
#include <qelnet/URL.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace qelappsupport::cloudservice {

class QEL_EXPORT ZUAAuthTokenCache : public std::enable_shared_from_this<ZUAAuthTokenCache> {
public:
    // The text is empty exactly when the result is a failure.
    using TokenFetchedFn = std::function<void(qelcore::Result inResult, const ZUAToken& inToken)>;
    using JumpUrlFetchedFn = std::function<void(qelcore::Result inResult, const qelnet::URL& inJumpURL)>;

    // Null once the initializer "qelappsupport::cloudservice::ZUAAuthTokenCache" has terminated.
    static std::shared_ptr<ZUAAuthTokenCache> GetInstance();

    // On success the callback runs once: inside this call with a cached token, or else on the thread on which the host
    // answers. On failure it never runs. inForce passes the cache by, and is handed on to the host.
    //
    // Requests are not merged: each one that finds no token asks the host. The secret goes to the host but does not
    // tell tokens apart. A mobile token is not kept, nor is one that the host gives before its function has returned.
    qelcore::Result GetZUAAccessToken(const Scopes& inScopes, const ClientID& inClientID,
                                      const ClientSecret& inClientSecret, TokenFetchedFn inCallback, bool inForce);

    // Asks the host for a URL that opens the target with the token's user signed in. No argument may be empty. On
    // success the callback runs once, on the thread on which the host answers. Nothing is cached.
    qelcore::Result GetJumpURL(const Scopes& inScopes, const ClientID& inClientID, const ZUAToken& inToken,
                               const qelnet::URL& inTargetURL, JumpUrlFetchedFn inCallback);

private:
    using Key = std::pair<ClientID, Scopes>;

    struct Entry {
        ZUAToken mToken;
        std::chrono::sys_time<std::chrono::microseconds> mExpiry;
    };

    ZUAAuthTokenCache() = default;

    std::optional<ZUAToken> FindUsableToken(const Key& inKey);
    bool AskHost(const Key& inKey, const ClientSecret& inClientSecret, TokenFetchedFn inCallback, bool inForce);

    // Returns the reply's token; empty if it has none.
    ZUAToken StoreReply(const Key& inKey, const qelcore::UTF8String& inReply);
    void Forget(const Key& inKey);

    std::mutex mMutex; // Guards mTokens.
    std::map<Key, Entry> mTokens;
};

} // namespace qelappsupport::cloudservice
