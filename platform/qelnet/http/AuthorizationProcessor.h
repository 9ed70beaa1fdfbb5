// A processor that puts its owner's token on every request, and has it renewed when the server rejects it.
//
// A request goes out at once, with the token of that moment or with none. If the answer is 401 and the token has been
// replaced since, it is sent again. If the token is still the current one, the request is held and the owner is asked
// for another, once for all the requests that this token fails. With no token, or nobody to ask, a 401 is final.
#pragma once

#include <qelcore/Export.h>
#include <qelnet/http/ForwardingProcessor.h>

#include <boost/function.hpp>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace qelnet::http {

// Must be owned by a std::shared_ptr. Its requests keep it alive, held ones too: an owner that will give no more tokens
// says so with ResetAuthTokenNotificationFunction({}). Thread-safe; it calls nobody while it holds its lock.
class QEL_EXPORT AuthorizationProcessor : public ForwardingProcessor,
                                          public std::enable_shared_from_this<AuthorizationProcessor> {
public:
    // Runs where completions run. The held requests wait until the owner answers with SetAuthToken, from any thread.
    using NeedANewAuthTokenFunction = boost::function<void(const AuthToken& inRejected)>;

    using AuthHeader = std::pair<HeaderKey, AuthToken>;

    AuthorizationProcessor(const NeedANewAuthTokenFunction& inNeedANewToken, RequestProcessorPtr inNext);

    // From now on requests carry the token, exactly as given, under that name; if it is empty they carry nothing. The
    // held requests are sent again, in order and on this thread. Those end with their 401 that were rejected with this
    // very token, that the next processor refuses, or that are left without a token.
    void SetAuthToken(const AuthToken& inToken, const HeaderKey& inHeaderKey);

    // Replaces the function; a call that has begun on another thread is not waited for. If the token stands rejected,
    // it is dropped and the held requests end with their 401, on this thread.
    void ResetAuthTokenNotificationFunction(const NeedANewAuthTokenFunction& inNeedANewToken);

    bool Send(Request inRequest, CompletionFunction inCompletion) override;

    // A held request ends with kStatusCancelled and the headers and body of its 401. Of several, only the oldest does.
    void TryToCancelRequest(const RequestID& inID) override;

protected:
    // Whether there is a token that the server has not rejected.
    bool HasValidAuthToken() const;

    // For when no other token is to be had: if this one still stands rejected, drops it and ends the held requests.
    void AbandonAuthToken(const AuthToken& inRejected);

    // Called for every attempt, with the caller's own headers. Adds the header after any of the same name, unless its
    // value is empty.
    virtual void AddAuthorizationHeader(const AuthHeader& inHeader, Headers& ioHeaders);

private:
    enum class AuthTokenState { kAuthTokenNone, kAuthTokenValid, kAuthTokenRejected };

    struct Job;
    using JobPtr = std::shared_ptr<const Job>;

    struct QueuedRequest {
        JobPtr mJob;
        AuthToken mRejectedToken;
        ResponsePtr mResponse;
    };
    using Queue = std::vector<QueuedRequest>;

    bool Attempt(const JobPtr& inJob, const AuthHeader& inHeader);
    void OnUnauthorized(const JobPtr& inJob, const AuthHeader& inSent, const ResponsePtr& inResponse);

    // Makes the header the current one, releases the lock and then settles the held requests.
    void Install(const AuthHeader& inHeader, std::unique_lock<std::mutex> inLock);
    void Replay(const QueuedRequest& inHeld, const AuthHeader& inHeader);

    mutable std::mutex mMutex; // Guards everything below.
    AuthTokenState mTokenState = AuthTokenState::kAuthTokenNone;
    AuthHeader mAuthHeader;
    Queue mQueuedRequests;
    NeedANewAuthTokenFunction mNeedANewAuthTokenFunction;
};

} // namespace qelnet::http
