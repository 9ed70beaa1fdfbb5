/*
 * Puts a replaceable filter in front of handlers on a loopback server. Routes share one Gatekeeper
 * with the service, so a later AcceptOnly or AcceptIf also governs routes registered earlier.
 */
#include <tests/support/TokenProtectedService.h>

#include <mutex>
#include <utility>
#include <vector>

namespace qeltest {

struct TokenProtectedService::Gatekeeper {
    std::mutex mMutex; // Guards mFilter.
    LoopbackServer::Filter mFilter;

    bool Admits(const HttpRequest& inRequest) {
        const std::lock_guard lock(mMutex);
        // An empty filter admits every request. The filter runs under the lock, so it must not
        // call AcceptIf, which takes the same non-recursive mutex.
        return !mFilter || mFilter(inRequest);
    }
};

TokenProtectedService::TokenProtectedService(const LoopbackServer::Options& inOptions)
    : mGatekeeper(std::make_shared<Gatekeeper>()), mServer(inOptions) {}

void TokenProtectedService::AcceptOnly(const std::string& inToken) {
    AcceptIf([authorization = "Bearer " + inToken](const HttpRequest& inRequest) {
        // The whole list must match: a missing or second Authorization value is refused.
        return inRequest.HeaderValues("Authorization") == std::vector{authorization};
    });
}

void TokenProtectedService::AcceptIf(LoopbackServer::Filter inFilter) {
    const std::lock_guard lock(mGatekeeper->mMutex);
    mGatekeeper->mFilter = std::move(inFilter);
}

void TokenProtectedService::OnAuthorized(std::string inMethod, std::string inPath, LoopbackServer::Handler inHandler) {
    mServer.On(std::move(inMethod), std::move(inPath),
               [gatekeeper = mGatekeeper, handler = std::move(inHandler)](const HttpRequest& inRequest) {
                   // Admits has released the mutex before the handler runs.
                   return gatekeeper->Admits(inRequest) ? handler(inRequest) : HttpReply::Refusal("invalid_token", 401);
               });
}

} // namespace qeltest
