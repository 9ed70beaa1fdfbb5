// An identity service on loopback, with one user. It issues access tokens for the user's refresh token, tells the
// holder of one who the user is, and logs the user out. Other loopback services ask it whether a request may pass.
#pragma once

#include <tests/support/LoopbackServer.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace qeltest {

// Thread-safe. Making one fills the production settings of the identity client.
class IdentityService {
public:
    static constexpr char kClientID[] = "loopback-client";
    static constexpr char kClientSecret[] = "loopback-secret";
    static constexpr char kRedirectURL[] = "https://account.example.com";

    static constexpr char kAccessTokenPrefix[] = "loopback-access";
    static constexpr char kRefreshToken[] = "loopback-refresh";
    static constexpr char kDeviceToken[] = "loopback-device";

    // Belongs to somebody who is known but has no access.
    static constexpr char kDeniedRefreshToken[] = "loopback-denied";

    static constexpr char kUserName[] = "Ada Sample";
    static constexpr char kUserEmail[] = "ada@example.com";

    explicit IdentityService(std::chrono::milliseconds inTokenLifetime = std::chrono::hours(24));

    // The base URL, as the setting "identity.url" wants it.
    std::string Url() const { return mServer.Url("/zua"); }

    // The settings that were filled, for a child process.
    HttpFields Settings() const;

    // Whether the request has a bearer token that was issued here and still counts.
    bool IsAuthorized(const HttpRequest& inRequest) const;

    // The access tokens issued so far count no more.
    void RevokeAccessTokens();

    // For looking at the requests, or for routing one to a fault.
    LoopbackServer& Server() { return mServer; }

private:
    HttpReply Refresh(const HttpRequest& inRequest);
    HttpReply Profile(const HttpRequest& inRequest) const;
    HttpReply Logout(const HttpRequest& inRequest);
    bool IsValid(std::string_view inAccessToken) const;

    const std::chrono::milliseconds mTokenLifetime;

    mutable std::mutex mMutex; // Guards the next three.
    std::vector<std::string> mAccessTokens;
    int mTokensIssued = 0;
    bool mIsLoggedOut = false;

    LoopbackServer mServer; // Last, so that its handlers have stopped before the rest goes.
};

} // namespace qeltest
