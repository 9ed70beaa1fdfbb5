#include <qelnet/http/ForwardingProcessor.h>

#include <qelnet/BindCompletionForwarder.h>

#include <utility>

namespace qelnet::http {

ForwardingProcessor::ForwardingProcessor(RequestProcessorPtr inNext) : mNext(std::move(inNext)) {}

bool ForwardingProcessor::Send(Request inRequest, CompletionFunction inCompletion) {
    return mNext->Send(std::move(inRequest), std::move(inCompletion));
}

void ForwardingProcessor::TryToCancelRequest(const RequestID& inID) {
    mNext->TryToCancelRequest(inID);
}

void ForwardingProcessor::DispatchTask(std::function<void()> inTask, std::chrono::milliseconds inDelay) {
    mNext->DispatchTask(std::move(inTask), inDelay);
}

void ForwardingProcessor::Shutdown() {
    mNext->Shutdown();
}

void ForwardingProcessor::CompleteAsCancelled(const RequestID& inID, CompletionFunction inCompletion) {
    if (inCompletion) {
        DispatchTask(
            BindCompletionForwarder(std::move(inCompletion), inID, std::make_shared<Response>(kStatusCancelled)));
    }
}

} // namespace qelnet::http
