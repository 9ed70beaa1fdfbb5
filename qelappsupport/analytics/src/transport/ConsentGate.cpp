/*
 * Passes requests on to the global request processor while an atomic flag is set, and refuses them
 * otherwise. Everything that passes goes through one tracker, so closing the gate can also cancel
 * what is already under way.
 */
#include <qelappsupport/analytics/src/transport/ConsentGate.h>

#include <qelcore/utility/Immortal.h>
#include <qelnet/http/TrackingProcessor.h>

#include <atomic>
#include <utility>

namespace qelappsupport::analytics {
namespace {

namespace http = qelnet::http;

class ConsentGate final : public http::ForwardingProcessor {
public:
    // The base class gets a copy and only then is the pointer moved into mTracker, so both refer
    // to the same tracker.
    explicit ConsentGate(std::shared_ptr<http::TrackingProcessor> inTracker)
        : ForwardingProcessor(inTracker), mTracker(std::move(inTracker)) {}

    bool Send(qelnet::Request inRequest, qelnet::CompletionFunction inCompletion) override {
        // Copied now, because the request is moved away before the ID may be needed. A closed gate
        // returns false without calling inCompletion.
        const qelnet::RequestID id = inRequest.mID;
        const bool accepted = mIsOpen && ForwardingProcessor::Send(std::move(inRequest), std::move(inCompletion));
        if (accepted && !mIsOpen) {
            TryToCancelRequest(id); // Close came meanwhile, and may have missed it.
        }
        return accepted;
    }

    void Open() { mIsOpen = true; }

    void Close() {
        // The flag must fall before the cancelling. A request tracked by then is cancelled here;
        // one tracked later finds the flag down in Send's second check and is cancelled there.
        mIsOpen = false;
        mTracker->TryToCancelAllTrackedRequests();
    }

private:
    const std::shared_ptr<http::TrackingProcessor> mTracker;
    std::atomic<bool> mIsOpen = true;
};

const std::shared_ptr<ConsentGate>& GetInstance() {
    static const qelcore::utility::Immortal<std::shared_ptr<ConsentGate>> sGate(
        std::make_shared<ConsentGate>(std::make_shared<http::TrackingProcessor>(http::GetGlobalRequestProcessor())));
    return *sGate;
}

} // namespace

http::RequestProcessorPtr GetConsentGate() {
    return GetInstance();
}

void CloseConsentGate() {
    GetInstance()->Close();
}

void OpenConsentGate() {
    GetInstance()->Open();
}

} // namespace qelappsupport::analytics
