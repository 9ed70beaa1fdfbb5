// The push-notification service on loopback. Its host, for the setting "puv.host", is Server().Host().
//
// It answers a batch with {"accepted":count}, and with 400 if the API key is missing or the body is no batch.
#pragma once

#include <tests/support/TokenProtectedService.h>

#include <memory>
#include <string>
#include <vector>

namespace qeltest {

class PushService : public TokenProtectedService {
public:
    explicit PushService(const LoopbackServer::Options& inOptions = {});

    // The notifications accepted so far, in order: each as one line of JSON with its members sorted by name.
    std::vector<std::string> Notifications() const;

private:
    struct Inbox;
    const std::shared_ptr<Inbox> mInbox;
};

} // namespace qeltest
