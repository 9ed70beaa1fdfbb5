// The user-tracking service on loopback, over TLS. Thread-safe.
#pragma once

#include <tests/support/LoopbackServer.h>

namespace qeltest {

class UserTrackingService {
public:
    // Answers "PII" until told otherwise, and points this process's setting for the production host here.
    UserTrackingService();

    LoopbackServer& Server() { return mServer; }

    // The answer to every later request that carries an access token. One without gets a 401.
    void Answer(HttpReply inReply);

private:
    LoopbackServer mServer;
};

} // namespace qeltest
