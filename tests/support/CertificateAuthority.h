// A certificate authority made at run time, so that no key is checked in and nothing expires.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace qeltest {

// Thread-safe. Failures throw std::runtime_error.
class CertificateAuthority {
public:
    // Both in PEM.
    struct Credentials {
        std::string mCertificate;
        std::string mPrivateKey;
    };

    // A new authority that nobody trusts.
    CertificateAuthority();
    ~CertificateAuthority();

    // The authority that signs for this process's loopback servers.
    static const CertificateAuthority& Get();

    // Its certificate, as the setting "net.ca_file" wants it. The file goes with the authority.
    const std::filesystem::path& File() const;

    // What a server needs to answer to these names, which are written as in a subjectAltName extension.
    Credentials Issue(const std::string& inNames = "IP:127.0.0.1,DNS:localhost") const;

private:
    struct State;
    std::unique_ptr<State> mState;
};

} // namespace qeltest
