/*
 * Checks how AuthorizationProcessor holds requests that were answered with 401, reports the
 * rejected token to its owner once and sends the requests again when a new token is set. Chain
 * places the processor in front of a ScriptedProcessor, which records what is sent and answers
 * when a test says so. Answers are addressed by their index in the order of sending, and resends
 * count too, so adding a request to a test shifts the indices after it.
 */
#include <qelnet/http/AuthorizationProcessor.h>

#include <qelnet/tests/Calls.h>
#include <qelnet/tests/ScriptedProcessor.h>

#include <gmock/gmock.h>

namespace qelnet::test {
namespace {

using http::AuthorizationProcessor;
using testing::ElementsAre;
using testing::IsEmpty;

struct Chain {
    void SetToken(const http::AuthToken& inToken) const { mProcessor->SetAuthToken(inToken, kHEADER_AUTHORIZATION); }

    // Sends a request, and has it answered with 401.
    RequestID Reject(const URL& inURL, const CompletionFunction& inCompletion) const {
        const RequestID id = NewID();
        EXPECT_TRUE(mProcessor->GET(id, inCompletion, inURL));
        // Answers the newest request, which relies on GET having passed it on before it returned.
        mNext->Answer(mNext->mSent.size() - 1, 401);
        return id;
    }

    const Calls mCalls;
    std::vector<http::AuthToken> mRejectedTokens;
    const std::shared_ptr<ScriptedProcessor> mNext = std::make_shared<ScriptedProcessor>();
    // The callback captures this, so a Chain must not be copied or moved. The members that the
    // initialiser uses are declared before it.
    std::shared_ptr<AuthorizationProcessor> mProcessor = std::make_shared<AuthorizationProcessor>(
        [this](const http::AuthToken& inToken) { mRejectedTokens.push_back(inToken); }, mNext);
};

class Authorization : public testing::Test, protected Chain {};

TEST_F(Authorization, OnlyA401ForATokenThatCanBeRenewedIsHeld) {
    Reject("no-token", mCalls);

    SetToken("T");
    mProcessor->GET(NewID(), mCalls, "forbidden");
    // Index 1, as "no-token" was sent first. A 403 goes straight to the completion although the
    // request carried a token.
    mNext->Answer(1, 403);
    mNext->mRefusedURL = "refused";
    EXPECT_FALSE(mProcessor->GET(NewID(), mCalls, "refused"));

    // An empty function means that nobody can renew the token, so the next 401 is delivered at
    // once instead of being held.
    mProcessor->ResetAuthTokenNotificationFunction({});
    Reject("nobody-to-ask", mCalls);

    EXPECT_THAT(mNext->Summaries(), ElementsAre("no-token", "forbidden T", "nobody-to-ask T"));
    EXPECT_THAT(mCalls.Statuses(), ElementsAre(401, 403, 401));
    EXPECT_THAT(mRejectedTokens, IsEmpty());
}

TEST_F(Authorization, OneRenewalServesEveryRequestThatCarriedTheToken) {
    SetToken("T");
    // Stays unanswered at index 0 while "a" and "b", at 1 and 2, are rejected and held.
    mProcessor->GET(NewID(), mCalls, "late", {{kHEADER_AUTHORIZATION, "own"}});
    const RequestID first = Reject("a", mCalls);
    Reject("b", mCalls);
    EXPECT_EQ(mCalls.Count(), 0u);

    SetToken("U");
    // The 401 for T comes after U has replaced it, so the request is resent with U at once and T
    // is not reported a second time.
    mNext->Answer(0, 401);
    EXPECT_THAT(mNext->Summaries(), ElementsAre("late own T", "a T", "b T", "a U", "b U", "late own U"));
    EXPECT_EQ(mNext->mSent.at(3).mID, first);
    EXPECT_THAT(mRejectedTokens, ElementsAre("T"));

    mNext->Answer(3, 200);
    mNext->Answer(4, 201);
    // Now U itself is rejected: its owner is told, and "late" waits until V sends it again at
    // index 6.
    mNext->Answer(5, 401);
    EXPECT_THAT(mRejectedTokens, ElementsAre("T", "U"));
    SetToken("V");
    mNext->Answer(6, 202);
    EXPECT_THAT(mCalls.Statuses(), ElementsAre(200, 201, 202));
}

TEST(AuthorizationGivenUp, HeldRequestsEndWithTheir401AndLetTheProcessorGo) {
    const struct {
        const char* mName;
        void (*mGiveUp)(const Chain&);
        const char* mNextRequest;
    } kCases[] = {
        {"the same token", [](const Chain& inChain) { inChain.SetToken("T"); }, "next T"},
        {"no token", [](const Chain& inChain) { inChain.SetToken(""); }, "next"},
        {"no owner", [](const Chain& inChain) { inChain.mProcessor->ResetAuthTokenNotificationFunction({}); }, "next"},
    };
    for (const auto& [name, giveUp, nextRequest] : kCases) {
        SCOPED_TRACE(name);
        Chain chain;
        chain.SetToken("T");
        const RequestID first = chain.Reject("a", chain.mCalls);
        chain.Reject("b", {});
        chain.Reject("c", chain.mCalls);

        giveUp(chain);
        // Three requests were held but "b" has an empty completion, so two statuses arrive.
        ASSERT_THAT(chain.mCalls.Statuses(), ElementsAre(401, 401));
        EXPECT_EQ(chain.mCalls.All().front().mID, first);

        chain.mProcessor->GET(NewID(), {}, "next");
        chain.mNext->Answer(3, 200);
        EXPECT_THAT(chain.mNext->Summaries(), ElementsAre("a T", "b T", "c T", nextRequest));
        // Drops the last reference that the test holds; the processor expires only if no held
        // request or callback still owns it.
        const std::weak_ptr processor = std::exchange(chain.mProcessor, nullptr);
        EXPECT_TRUE(processor.expired());
    }
}

TEST_F(Authorization, ARefusedResendEndsWithThe401) {
    const qeltest::AssertionRecorder assertions;
    SetToken("T");
    mProcessor->GET(NewID(), mCalls, "refused");
    mProcessor->GET(NewID(), {}, "refused");
    Reject("refused", mCalls);
    Reject("refused", {});
    Reject("accepted", mCalls);

    mNext->mRefusedURL = "refused";
    SetToken("U");
    // Requests 0 and 1 were sent with T and are answered only now. Their resend with U is refused,
    // so they end with the 401, and the empty completion of request 1 raises no assertion.
    mNext->Answer(0, 401);
    mNext->Answer(1, 401);
    mNext->Answer(5, 200);
    EXPECT_THAT(mCalls.Statuses(), ElementsAre(401, 401, 200));
    EXPECT_THAT(assertions.Messages(), IsEmpty());
}

TEST_F(Authorization, ACancelTakesOneHeldRequestOut) {
    SetToken("T");
    Reject("a", mCalls);
    const RequestID cancelled = Reject("b", mCalls);
    Reject("c", mCalls);

    mProcessor->TryToCancelRequest(cancelled);
    // The second cancel is passed on too but yields no second completion.
    mProcessor->TryToCancelRequest(cancelled);
    EXPECT_THAT(mNext->mCancelled, ElementsAre(cancelled, cancelled));
    EXPECT_EQ(mCalls.Count(), 0u);
    // The completion runs as a task of the next processor, not inside the cancel, which is why the
    // count was still 0.
    mNext->RunTasks();
    ASSERT_THAT(mCalls.Statuses(), ElementsAre(kStatusCancelled));
    EXPECT_EQ(mCalls.All().front().mID, cancelled);
    // The status says cancelled, but headers and body are those of the 401 that was held.
    EXPECT_EQ(mCalls.First()->GetHeader(kHEADER_ETAG), "tag");
    EXPECT_EQ(mCalls.First()->GetPayloadAsUTF8String(), "body");

    SetToken("U");
    EXPECT_THAT(mNext->Summaries(), ElementsAre("a T", "b T", "c T", "a U", "c U"));
    mNext->Answer(3, 200);
    mNext->Answer(4, 200);
}

TEST_F(Authorization, AnOwnerOrACompletionThatThrowsStrandsNoRequest) {
    const qeltest::AssertionRecorder assertions;
    const auto fail = [](const auto&...) { throw std::runtime_error("thrown"); };
    SetToken("T");
    Reject("a", fail);
    Reject("b", mCalls);
    // Setting the same token again gives up the renewal. "b" must still get its 401 after the
    // completion of "a" has thrown.
    SetToken("T");
    EXPECT_THAT(mCalls.Statuses(), ElementsAre(401));

    mProcessor->ResetAuthTokenNotificationFunction(fail);
    Reject("c", mCalls);
    EXPECT_THAT(mCalls.Statuses(), ElementsAre(401, 401));
    // One assertion for the completion that threw and one for the owner.
    EXPECT_EQ(assertions.Count(), 2u);
}

} // namespace
} // namespace qelnet::test
