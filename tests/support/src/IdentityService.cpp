/*
 * Plays an identity provider that trades a refresh token for access tokens, shows a profile and
 * logs out. The constructor registers the three handlers and puts the server's address and client
 * data into the global settings. Refresh adds to mAccessTokens, IsValid looks tokens up there, and
 * RevokeAccessTokens and Logout empty it, all under mMutex since requests may arrive on several
 * threads.
 */
#include <tests/support/IdentityService.h>

#include <qelcore/config/Settings.h>

#include <fmt/core.h>

#include <algorithm>

namespace qeltest {

IdentityService::IdentityService(std::chrono::milliseconds inTokenLifetime) : mTokenLifetime(inTokenLifetime) {
    mServer.On("POST", "/zua/token/v1", std::bind_front(&IdentityService::Refresh, this));
    mServer.On("GET", "/zua/profile/v1", std::bind_front(&IdentityService::Profile, this));
    mServer.On("POST", "/zua/invalidate_token/v1", std::bind_front(&IdentityService::Logout, this));
    for (const auto& [key, value] : Settings()) {
        // Qualified in full, because within this class Settings names the member function.
        qelcore::config::Settings::Set(key, value);
    }
}

HttpFields IdentityService::Settings() const {
    return {{"identity.url", Url()},
            {"identity.redirect_url", kRedirectURL},
            {"identity.client_id", kClientID},
            {"identity.client_secret", kClientSecret}};
}

bool IdentityService::IsAuthorized(const HttpRequest& inRequest) const {
    constexpr std::string_view kPrefix = "Bearer ";
    const std::string header = inRequest.Header("Authorization").value_or("");
    // A missing header has become an empty string and fails the prefix test. IsValid takes the
    // lock itself, so it must not be held here.
    return header.starts_with(kPrefix) && IsValid(header.substr(kPrefix.size()));
}

void IdentityService::RevokeAccessTokens() {
    const std::lock_guard lock(mMutex);
    mAccessTokens.clear();
}

HttpReply IdentityService::Refresh(const HttpRequest& inRequest) {
    if (inRequest.Query("client_id") != kClientID || inRequest.Query("client_secret") != kClientSecret) {
        return HttpReply::Refusal("invalid_client");
    }
    // Checked before the login state, so this token gets its own error even after a logout.
    if (inRequest.Query("refresh_token") == kDeniedRefreshToken) {
        return HttpReply::Refusal("access_denied_non_t1");
    }
    // Held from the check to the new token, so a logout cannot slip in between and leave a valid
    // token behind.
    const std::lock_guard lock(mMutex);
    if (mIsLoggedOut || inRequest.Query("refresh_token") != kRefreshToken) {
        return HttpReply::Refusal("invalid_grant");
    }
    // With characters that a client has to quote in a URL.
    mAccessTokens.push_back(fmt::format("{}+{}=", kAccessTokenPrefix, ++mTokensIssued));
    // The lifetime is only reported to the client; IsValid does not look at a token's age.
    return HttpReply::Json(fmt::format(
        R"({{"token_type":"bearer","access_token":"{}","expires_in":{},"refresh_token":"{}","device_token":"{}"}})",
        mAccessTokens.back(), mTokenLifetime.count(), kRefreshToken, kDeviceToken));
}

HttpReply IdentityService::Profile(const HttpRequest& inRequest) const {
    // Here the token comes from the query, not from the Authorization header as in IsAuthorized.
    if (!IsValid(inRequest.Query("bearer_token").value_or(""))) {
        return HttpReply::Refusal("invalid_token", 401);
    }
    return HttpReply::Json(fmt::format(R"({{"displayName":"{}","email":"{}"}})", kUserName, kUserEmail));
}

HttpReply IdentityService::Logout(const HttpRequest& inRequest) {
    // Logging out takes the device token that Refresh hands out, not an access token.
    if (inRequest.Query("token") != kDeviceToken) {
        return HttpReply::Refusal("invalid_token");
    }
    const std::lock_guard lock(mMutex);
    // No method here resets this, so every later refresh is refused.
    mIsLoggedOut = true;
    mAccessTokens.clear();
    return {.mStatus = 204};
}

bool IdentityService::IsValid(std::string_view inAccessToken) const {
    const std::lock_guard lock(mMutex);
    // An empty token never matches, because each issued one contains at least a plus sign, a
    // number and an equals sign.
    return std::ranges::find(mAccessTokens, inAccessToken) != mAccessTokens.end();
}

} // namespace qeltest
