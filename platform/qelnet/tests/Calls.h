// What the tests of the network layer share.
#pragma once

#include <qelnet/Request.h>
#include <tests/support/Recorders.h>

#include <stdexcept>
#include <vector>

namespace qelnet::test {

struct Call {
    RequestID mID;
    ResponsePtr mResponse;
};

// Stands in for a completion, and records its calls.
class Calls : public qeltest::Recorder<Call> {
public:
    Calls() {}

    operator CompletionFunction() const {
        return [add = Adder()](const RequestID& inID, const ResponsePtr& inResponse) { add({inID, inResponse}); };
    }

    // All calls so far, once there are at least inCount. Throws if they do not come.
    std::vector<Call> Wait(std::size_t inCount) const {
        std::vector<Call> calls = WaitFor(inCount);
        if (calls.size() < inCount) {
            throw std::runtime_error("a request did not complete");
        }
        return calls;
    }

    ResponsePtr First() const { return Wait(1).front().mResponse; }

    // The status of each call so far.
    std::vector<int> Statuses() const {
        std::vector<int> statuses;
        for (const Call& call : All()) {
            statuses.push_back(call.mResponse->GetStatusCode());
        }
        return statuses;
    }
};

inline RequestID NewID() {
    return RequestID::CreateUnique();
}

} // namespace qelnet::test
