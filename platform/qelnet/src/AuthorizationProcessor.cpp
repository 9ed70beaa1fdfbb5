#include <qelnet/http/AuthorizationProcessor.h>

#include <qelcore/config/TopLevel.h>
#include <qelnet/BindCompletionForwarder.h>

#include <algorithm>

namespace qelnet::http {
namespace {

using qelcore::config::ExecuteTopLevelFunction;

constexpr int kStatusUnauthorized = 401;

} // namespace

// A request as its caller made it: every attempt starts from here.
struct AuthorizationProcessor::Job {
    std::shared_ptr<AuthorizationProcessor> mProcessor;
    Request mRequest;
    CompletionFunction mCompletion;

    void Complete(const ResponsePtr& inResponse) const {
        if (mCompletion) {
            mCompletion(mRequest.mID, inResponse);
        }
    }
};

AuthorizationProcessor::AuthorizationProcessor(const NeedANewAuthTokenFunction& inNeedANewToken,
                                               RequestProcessorPtr inNext)
    : ForwardingProcessor(std::move(inNext)), mNeedANewAuthTokenFunction(inNeedANewToken) {}

void AuthorizationProcessor::SetAuthToken(const AuthToken& inToken, const HeaderKey& inHeaderKey) {
    Install({inHeaderKey, inToken}, std::unique_lock(mMutex));
}

void AuthorizationProcessor::ResetAuthTokenNotificationFunction(const NeedANewAuthTokenFunction& inNeedANewToken) {
    // Declared first, so that what the old function holds is released after the lock.
    NeedANewAuthTokenFunction function = inNeedANewToken;
    std::unique_lock lock(mMutex);
    mNeedANewAuthTokenFunction.swap(function);
    if (mTokenState == AuthTokenState::kAuthTokenRejected) {
        Install({}, std::move(lock));
    }
}

bool AuthorizationProcessor::Send(Request inRequest, CompletionFunction inCompletion) {
    const auto job =
        std::make_shared<const Job>(Job{shared_from_this(), std::move(inRequest), std::move(inCompletion)});
    std::unique_lock lock(mMutex);
    const AuthHeader header = mAuthHeader;
    lock.unlock();
    return Attempt(job, header);
}

void AuthorizationProcessor::TryToCancelRequest(const RequestID& inID) {
    ForwardingProcessor::TryToCancelRequest(inID);

    std::unique_lock lock(mMutex);
    const auto found =
        std::ranges::find(mQueuedRequests, inID, [](const QueuedRequest& inHeld) { return inHeld.mJob->mRequest.mID; });
    if (found == mQueuedRequests.end()) {
        return;
    }
    const QueuedRequest held = std::move(*found);
    mQueuedRequests.erase(found);
    lock.unlock();

    if (held.mJob->mCompletion) {
        const Response& rejection = *held.mResponse;
        DispatchTask(BindCompletionForwarder(
            held.mJob->mCompletion, inID,
            std::make_shared<Response>(kStatusCancelled, rejection.GetHeaders(), rejection.GetPayload(),
                                       rejection.GetError(), std::chrono::milliseconds(rejection.GetDurationInMS()))));
    }
}

bool AuthorizationProcessor::HasValidAuthToken() const {
    const std::lock_guard lock(mMutex);
    return mTokenState == AuthTokenState::kAuthTokenValid;
}

void AuthorizationProcessor::AbandonAuthToken(const AuthToken& inRejected) {
    std::unique_lock lock(mMutex);
    if (mTokenState == AuthTokenState::kAuthTokenRejected && mAuthHeader.second == inRejected) {
        Install({}, std::move(lock));
    }
}

void AuthorizationProcessor::AddAuthorizationHeader(const AuthHeader& inHeader, Headers& ioHeaders) {
    if (!inHeader.second.empty()) {
        ioHeaders.insert(inHeader);
    }
}

bool AuthorizationProcessor::Attempt(const JobPtr& inJob, const AuthHeader& inHeader) {
    Request request = inJob->mRequest;
    AddAuthorizationHeader(inHeader, request.mHeaders);
    return ForwardingProcessor::Send(std::move(request),
                                     [inJob, inHeader](const RequestID&, const ResponsePtr& inResponse) {
                                         if (inResponse && inResponse->GetStatusCode() == kStatusUnauthorized) {
                                             inJob->mProcessor->OnUnauthorized(inJob, inHeader, inResponse);
                                         } else {
                                             inJob->Complete(inResponse);
                                         }
                                     });
}

void AuthorizationProcessor::OnUnauthorized(const JobPtr& inJob, const AuthHeader& inSent,
                                            const ResponsePtr& inResponse) {
    std::unique_lock lock(mMutex);
    const AuthHeader current = mAuthHeader;
    const bool canRecover = !current.second.empty() && !mNeedANewAuthTokenFunction.empty();
    if (!canRecover || current != inSent) {
        lock.unlock();
        if (!canRecover || !Attempt(inJob, current)) {
            inJob->Complete(inResponse);
        }
        return;
    }

    mQueuedRequests.push_back({inJob, current.second, inResponse});
    if (std::exchange(mTokenState, AuthTokenState::kAuthTokenRejected) == AuthTokenState::kAuthTokenValid) {
        const NeedANewAuthTokenFunction askOwner = mNeedANewAuthTokenFunction;
        lock.unlock();
        if (!ExecuteTopLevelFunction([&] { askOwner(current.second); })) {
            AbandonAuthToken(current.second);
        }
    }
}

void AuthorizationProcessor::Install(const AuthHeader& inHeader, std::unique_lock<std::mutex> inLock) {
    mAuthHeader = inHeader;
    mTokenState = inHeader.second.empty() ? AuthTokenState::kAuthTokenNone : AuthTokenState::kAuthTokenValid;
    const Queue queue = std::exchange(mQueuedRequests, {});
    inLock.unlock();

    for (const QueuedRequest& held : queue) {
        // A completion that throws must not cost the requests behind it theirs.
        ExecuteTopLevelFunction([&] { Replay(held, inHeader); });
    }
}

void AuthorizationProcessor::Replay(const QueuedRequest& inHeld, const AuthHeader& inHeader) {
    const bool isNewToken = !inHeader.second.empty() && inHeader.second != inHeld.mRejectedToken;
    if (!isNewToken || !Attempt(inHeld.mJob, inHeader)) {
        inHeld.mJob->Complete(inHeld.mResponse);
    }
}

} // namespace qelnet::http
