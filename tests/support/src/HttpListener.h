// The sockets, the TLS and the HTTP framing under LoopbackServer.
#pragma once

#include <tests/support/CertificateAuthority.h>
#include <tests/support/LoopbackServer.h>

#include <memory>
#include <optional>

namespace qeltest {

// Serves each connection on a thread of its own. Failures throw std::runtime_error.
class HttpListener {
public:
    virtual ~HttpListener() = default;

    // Reserves a port on 127.0.0.1. Without credentials it speaks plain HTTP. The handler must not throw.
    static std::unique_ptr<HttpListener> Create(const std::optional<CertificateAuthority::Credentials>& inCredentials,
                                                LoopbackServer::Handler inHandler);

    virtual int Port() const = 0;
    virtual void Start() = 0;

    // Closes the port and the connections, and waits for their threads.
    virtual void Stop() = 0;
};

} // namespace qeltest
