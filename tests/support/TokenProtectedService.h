// The base of loopback services that want a bearer token.
#pragma once

#include <tests/support/LoopbackServer.h>

#include <memory>
#include <string>

namespace qeltest {

// Thread-safe.
class TokenProtectedService {
public:
    // From now on only this token is accepted, and any other request is answered with 401. At first all are accepted.
    void AcceptOnly(const std::string& inToken);

    // The same for the requests that the filter picks, which it does under a lock.
    void AcceptIf(LoopbackServer::Filter inFilter);

    // For its address, its record of requests, and holding them.
    LoopbackServer& Server() { return mServer; }
    const LoopbackServer& Server() const { return mServer; }

protected:
    explicit TokenProtectedService(const LoopbackServer::Options& inOptions);
    ~TokenProtectedService() = default;

    // LoopbackServer::On for the requests that are accepted. The handler may outlive the members of a derived class.
    void OnAuthorized(std::string inMethod, std::string inPath, LoopbackServer::Handler inHandler);

private:
    struct Gatekeeper;
    const std::shared_ptr<Gatekeeper> mGatekeeper;
    LoopbackServer mServer;
};

} // namespace qeltest
