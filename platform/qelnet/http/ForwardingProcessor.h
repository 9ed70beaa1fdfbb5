// The base of processors that act on some operations and leave the rest to the next link of the chain.
#pragma once

#include <qelcore/Export.h>
#include <qelnet/http/RequestProcessor.h>

namespace qelnet::http {

class QEL_EXPORT ForwardingProcessor : public RequestProcessor {
public:
    // inNext must not be null, and is kept for life.
    explicit ForwardingProcessor(RequestProcessorPtr inNext);

    const RequestProcessorPtr& GetNextProcessor() const { return mNext; }

    bool Send(Request inRequest, CompletionFunction inCompletion) override;
    void TryToCancelRequest(const RequestID& inID) override;
    void DispatchTask(std::function<void()> inTask, std::chrono::milliseconds inDelay = {}) override;
    void Shutdown() override;

protected:
    // Ends, through DispatchTask and with kStatusCancelled, a request that this processor accepted and will not send.
    void CompleteAsCancelled(const RequestID& inID, CompletionFunction inCompletion);

private:
    const RequestProcessorPtr mNext;
};

} // namespace qelnet::http
