/*
 * Keeps the identifiers of requests under way, except kPatch ones, and a gate that is closed while
 * there are such. Send registers the identifier and forwards the request with a wrapped
 * completion, which unregisters it, calls the caller's completion and then tries to open the gate.
 * mMutex guards both the set and the gate's changes.
 */
#include <qelnet/http/TrackingProcessor.h>

#include <functional>
#include <utility>

namespace qelnet::http {

bool TrackingProcessor::Send(Request inRequest, CompletionFunction inCompletion) {
    if (inRequest.mMethod == Method::kPatch) {
        return ForwardingProcessor::Send(std::move(inRequest), std::move(inCompletion));
    }
    CompletionFunction completion =
        std::bind_front(&TrackingProcessor::CompleteTrackedRequest, shared_from_this(), std::move(inCompletion));
    const RequestID id = inRequest.mID;
    try {
        // Registered before forwarding, since the completion may run before Send returns and has
        // to find the identifier to erase.
        RegisterRequest(id);
        if (ForwardingProcessor::Send(std::move(inRequest), std::move(completion))) {
            return true;
        }
    } catch (...) {
        ForgetRefusedRequest(id);
        throw;
    }
    ForgetRefusedRequest(id);
    return false;
}

bool TrackingProcessor::AreThereOutstandingRequests() const {
    const std::lock_guard lock(mMutex);
    return !mTrackedRequests.empty();
}

void TrackingProcessor::TryToCancelAllTrackedRequests() {
    std::unique_lock lock(mMutex);
    // Cancelling goes through a copy, without the lock, because a completion that runs meanwhile
    // takes mMutex to unregister.
    const std::set<RequestID> requests = mTrackedRequests;
    lock.unlock();
    for (const RequestID& id : requests) {
        TryToCancelRequest(id);
    }
}

void TrackingProcessor::RegisterRequest(const RequestID& inID) {
    const std::lock_guard lock(mMutex);
    mGate.Close();
    mTrackedRequests.insert(inID);
}

void TrackingProcessor::UnregisterRequest(const RequestID& inID) {
    const std::lock_guard lock(mMutex);
    mTrackedRequests.erase(inID);
}

void TrackingProcessor::OpenTheGateIfNoRequestsRemain() {
    const std::lock_guard lock(mMutex);
    // A request registered while a completion ran keeps the gate closed.
    if (mTrackedRequests.empty()) {
        mGate.Open();
    }
}

void TrackingProcessor::ForgetRefusedRequest(const RequestID& inID) {
    UnregisterRequest(inID);
    OpenTheGateIfNoRequestsRemain();
}

void TrackingProcessor::CompleteTrackedRequest(const CompletionFunction& inCompletion, const RequestID& inID,
                                               const ResponsePtr& inResponse) {
    // Erased first, so the completion doesn't find its own request outstanding.
    UnregisterRequest(inID);
    try {
        if (inCompletion) {
            inCompletion(inID, inResponse);
        }
    } catch (...) {
        OpenTheGateIfNoRequestsRemain();
        throw;
    }
    OpenTheGateIfNoRequestsRemain();
}

} // namespace qelnet::http
