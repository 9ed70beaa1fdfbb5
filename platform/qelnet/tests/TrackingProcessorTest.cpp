/*
 * Checks that a tracker's gate shuts while requests are outstanding and opens again however they
 * end. Requests enter through the tracker and stop at a scripted end, which keeps their
 * completions until the test runs them by hand. The URL picks the outcome: "throw" throws,
 * "refuse" answers false, anything else is accepted.
 */
#include <qelnet/http/TrackingProcessor.h>

#include <qelnet/tests/Calls.h>

#include <gmock/gmock.h>

namespace qelnet::test {
namespace {

// The end of a chain that sends nothing, so that the test decides how and when each request ends.
class ScriptedProcessor final : public http::ForwardingProcessor {
public:
    ScriptedProcessor() : ForwardingProcessor(http::GetGlobalRequestProcessor()) {}

    bool Send(Request inRequest, CompletionFunction inCompletion) override {
        if (inRequest.mURL == "throw") {
            throw std::runtime_error("broken");
        }
        // Stored even when the answer is false, so the tracker has to go by that answer and not
        // wait for the completion.
        mCompletions[inRequest.mID] = std::move(inCompletion);
        return inRequest.mURL != "refuse";
    }

    void TryToCancelRequest(const RequestID& inID) override { mCancelled.push_back(inID); }

    // The ID must have a stored completion: an empty node has no mapped value.
    void Complete(const RequestID& inID) { mCompletions.extract(inID).mapped()(inID, std::make_shared<Response>(200)); }

    std::map<RequestID, CompletionFunction> mCompletions;
    std::vector<RequestID> mCancelled;
};

class Tracking : public testing::Test {
protected:
    // Members are destroyed in reverse order, the tracker's pointer first, so completions that
    // never ran are dropped while both still exist.
    ~Tracking() override { mNext->mCompletions.clear(); }

    bool IsIdle() const { return !mTracker->AreThereOutstandingRequests() && mTracker->GetGate().IsOpen(); }

    const RequestID mFirst{1, 9};
    const RequestID mSecond{2, 0};
    const std::shared_ptr<ScriptedProcessor> mNext = std::make_shared<ScriptedProcessor>();
    const std::shared_ptr<http::TrackingProcessor> mTracker = std::make_shared<http::TrackingProcessor>(mNext);
};

TEST_F(Tracking, TheGateOpensAfterTheLastCompletion) {
    EXPECT_TRUE(mTracker->PATCH(NewID(), {}, "accept", {}));
    EXPECT_TRUE(IsIdle());

    int status = 0;
    // Inside the last completion the request no longer counts, yet the gate is still shut. It
    // opens once this returns.
    const auto last = [&](const RequestID&, const ResponsePtr& inResponse) {
        status = inResponse->GetStatusCode();
        EXPECT_FALSE(mTracker->AreThereOutstandingRequests());
        EXPECT_FALSE(mTracker->GetGate().IsOpen());
    };
    EXPECT_TRUE(mTracker->POST(mSecond, last, "accept", {}));
    EXPECT_TRUE(mTracker->GET(mFirst, {}, "accept"));
    EXPECT_FALSE(mTracker->GET(NewID(), {}, "refuse"));

    // The second was sent first, so the expected order is that of the IDs: {1, 9} before {2, 0}.
    // Cancelling completes neither.
    mTracker->TryToCancelAllTrackedRequests();
    EXPECT_THAT(mNext->mCancelled, testing::ElementsAre(mFirst, mSecond));

    mNext->Complete(mFirst);
    EXPECT_TRUE(mTracker->AreThereOutstandingRequests());
    EXPECT_FALSE(mTracker->GetGate().IsOpen());
    mNext->Complete(mSecond);
    EXPECT_EQ(status, 200);
    EXPECT_TRUE(IsIdle());
}

TEST_F(Tracking, NoFailureLeavesTheGateShut) {
    EXPECT_FALSE(mTracker->GET(NewID(), {}, "refuse"));
    EXPECT_TRUE(IsIdle());

    EXPECT_THROW(mTracker->GET(NewID(), {}, "throw"), std::runtime_error);
    EXPECT_TRUE(IsIdle());

    const auto throwing = [](const auto&...) { throw std::logic_error("careless"); };
    mTracker->GET(mFirst, throwing, "accept");
    EXPECT_THROW(mNext->Complete(mFirst), std::logic_error);
    EXPECT_TRUE(IsIdle());
}

} // namespace
} // namespace qelnet::test
