// Plays the host's part in getting access tokens: it takes every request of the library, and leaves the answer to the
// test. For programs that link qelappsupport.
//
//     TokenHost host;
//     StartSomethingThatNeedsAToken();
//     host.Request(0).Grant("T");
#pragma once

#include <qelappsupport/licenseinfo/LicenseInfo.h>
#include <tests/support/Recorders.h>

#include <chrono>
#include <string>

namespace qeltest {

struct TokenRequest {
    std::string mClientID;
    std::string mClientSecret;
    std::string mScopes;
    bool mForceRefresh = false;
    qelappsupport::LicenseInfo::ResponseCallback mCallback;

    void Reply(const std::string& inText) const { mCallback(0, inText); }

    void Grant(const std::string& inToken, std::chrono::milliseconds inLifetime = std::chrono::hours(24)) const {
        Reply(R"({"access_token":")" + inToken + R"(","expires_in":)" + std::to_string(inLifetime.count()) + "}");
    }

    void Deny() const { Reply(R"({"error":"invalid_grant"})"); }
};

// Is the registered access-token function for as long as it lives.
class TokenHost : public Recorder<TokenRequest> {
public:
    TokenHost() {
        qelappsupport::LicenseInfo::RegisterRequestAccessTokenFxn(
            [add = Adder()](const auto& inID, const auto& inSecret, const auto& inScopes, const auto& inCallback,
                            bool inForce) {
                add({inID.ToString(), inSecret.ToString(), inScopes.ToString(), inForce, inCallback});
                return true;
            });
    }

    ~TokenHost() { qelappsupport::LicenseInfo::RegisterRequestAccessTokenFxn({}); }

    // Waits for the request of this index; throws if it does not come.
    TokenRequest Request(std::size_t inIndex) const { return WaitFor(inIndex + 1).at(inIndex); }
};

} // namespace qeltest
