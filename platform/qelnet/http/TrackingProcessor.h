// Keeps account of the requests that have passed through it and not yet completed, so that their owner can cancel them
// together and wait until none is left. PATCH requests pass unnoticed.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/threads/Gate.h>
#include <qelnet/http/ForwardingProcessor.h>

#include <memory>
#include <mutex>
#include <set>

namespace qelnet::http {

// Thread-safe. Must be owned by a std::shared_ptr; its requests keep it alive. Those under way at one time need
// identifiers that differ.
class QEL_EXPORT TrackingProcessor final : public ForwardingProcessor,
                                           public std::enable_shared_from_this<TrackingProcessor> {
public:
    using ForwardingProcessor::ForwardingProcessor;

    bool Send(Request inRequest, CompletionFunction inCompletion) override;

    // A request no longer counts inside its own completion.
    bool AreThereOutstandingRequests() const;

    // In ascending order of identifiers. The requests stay outstanding until they complete.
    void TryToCancelAllTrackedRequests();

    // Closes when a request comes, and opens when the completion of the last one has returned or thrown.
    const qelcore::threads::Gate& GetGate() const { return mGate; }

private:
    void RegisterRequest(const RequestID& inID);
    void UnregisterRequest(const RequestID& inID);
    void OpenTheGateIfNoRequestsRemain();
    void ForgetRefusedRequest(const RequestID& inID);
    void CompleteTrackedRequest(const CompletionFunction& inCompletion, const RequestID& inID,
                                const ResponsePtr& inResponse);

    // Guards mTrackedRequests and the changes of mGate. Never held while the next processor or a completion runs.
    mutable std::mutex mMutex;
    std::set<RequestID> mTrackedRequests;
    qelcore::threads::Gate mGate{true};
};

} // namespace qelnet::http
