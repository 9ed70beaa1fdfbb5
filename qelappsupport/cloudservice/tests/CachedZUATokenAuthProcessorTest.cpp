/*
 * These tests drive a processor that gets a bearer token from the host and puts it on each request
 * before handing it to the next processor. Requests enter through the fixture's processor, the
 * token host records what is asked of it, and the test decides when to grant or deny. The scripted
 * next processor records what is sent and gives the answers, and the shared calls object collects
 * the completions. Most tests depend on the order of these steps, because a grant, a rejection and
 * the release of the processor can overlap. The last test replaces the script with real loopback
 * servers.
 */
#include <qelappsupport/cloudservice/src/CachedZUATokenAuthProcessor.h>

#include <qelappsupport/http/SyncAuthenticationZUA.h>
#include <qelcore/config/Application.h>
#include <qelnet/http/ThrottlingProcessor.h>
#include <qelnet/tests/Calls.h>
#include <qelnet/tests/ScriptedProcessor.h>
#include <tests/support/IdentityService.h>
#include <tests/support/TokenHost.h>

#include <gmock/gmock.h>

namespace qelappsupport::cloudservice {
namespace {

using namespace std::chrono_literals;
using qelnet::kStatusCancelled;
using qelnet::test::NewID;
using testing::ElementsAre;

class CachedTokenProcessor : public testing::Test {
protected:
    bool Get(const qelnet::URL& inURL) { return mProcessor->GET(NewID(), mCalls, inURL); }

    // Sends the first request, with a token too short-lived for the cache to serve again.
    void SendWithShortLivedToken() {
        EXPECT_TRUE(Get("rejected"));
        // Take hands over the recorded requests, so the renewal that a later 401 causes is
        // Request(0) in the tests that call this.
        mHost.Take().at(0).Grant("T", 30min);
    }

    const ServiceInfo mInfo{.mClientID = "client", .mClientSecret = "secret", .mScopes = {{"openid"}}};
    qeltest::TokenHost mHost;
    const qelnet::test::Calls mCalls;
    const std::shared_ptr<qelnet::test::ScriptedProcessor> mNext = std::make_shared<qelnet::test::ScriptedProcessor>();
    // Built from mInfo and mNext, so it has to be declared after both.
    qelnet::http::RequestProcessorPtr mProcessor = CachedZUATokenAuthProcessor::Create(mInfo, mNext);
};

TEST_F(CachedTokenProcessor, RequestsWaitForATokenAndThenGoAtOnce) {
    EXPECT_TRUE(Get("first"));
    EXPECT_TRUE(mNext->mSent.empty());
    EXPECT_THAT(mHost.Request(0), testing::FieldsAre("client", "secret", "openid", false, testing::_));
    // One minute is enough here: the processor goes on using the token it holds, so "second"
    // leaves at once and the host is still asked a single time.
    mHost.Request(0).Grant("T", 1min);
    EXPECT_TRUE(Get("second"));
    EXPECT_THAT(mNext->Summaries(), ElementsAre("first Bearer T", "second Bearer T"));
    EXPECT_EQ(mHost.Count(), 1u);

    mNext->Answer(0, 200);
    mNext->Answer(1, 200);
    EXPECT_THAT(mCalls.Statuses(), ElementsAre(200, 200));
}

TEST_F(CachedTokenProcessor, ARequestIsRefusedIfTheHostCannotBeAsked) {
    const qeltest::AssertionRecorder assertions;
    LicenseInfo::RegisterRequestAccessTokenFxn({});
    EXPECT_FALSE(Get("no function"));
    // An exception from the host's function must not reach the caller of GET; it becomes a refusal
    // like the missing function above.
    LicenseInfo::RegisterRequestAccessTokenFxn([](auto...) -> bool { throw std::runtime_error("thrown"); });
    EXPECT_FALSE(Get("throws"));
    // Running the queued tasks first makes the zero count meaningful: a refused request is
    // reported by the return value and must not get a completion as well.
    mNext->RunTasks();
    EXPECT_EQ(mCalls.Count(), 0u);
}

TEST_F(CachedTokenProcessor, AnAcceptedRequestThatIsNeverSentEndsOnce) {
    mNext->mRefusedURL = "refused";
    // No token has arrived yet, so each GET asks the host for itself. Requests 0, 1 and 2 belong
    // to these URLs in order, and 3 to the GET without a completion.
    for (const char* url : {"denied", "refused", "orphaned"}) {
        EXPECT_TRUE(Get(url));
    }
    EXPECT_TRUE(mProcessor->GET(NewID(), {}, "without a completion"));
    mHost.Request(0).Deny();
    // The failure path must cope with an empty completion, which is why four requests give three
    // statuses below.
    mHost.Request(3).Deny();
    mHost.Request(1).Grant("T");
    // "orphaned" is still waiting for its token here, so its grant arrives when the test has given
    // up the processor. It must end as cancelled and not be sent.
    mProcessor.reset();
    mHost.Request(2).Grant("T");

    mNext->RunTasks();
    ASSERT_EQ(mCalls.Statuses(), std::vector(3, kStatusCancelled));
    EXPECT_EQ(mCalls.First()->GetPayloadAsUTF8String(), "ZUA Token Fetching failed.");
    EXPECT_TRUE(mNext->mSent.empty());
}

TEST_F(CachedTokenProcessor, ALongQueueFailsWithoutRecursing) {
    constexpr std::size_t kCount = 20'000;
    // With a limit of one, the first GET waits for the token and the others queue in the throttle.
    // Each failure then lets the next one start.
    mProcessor = qelnet::http::ThrottlingReadProcessor::Create(1, mProcessor);
    for (std::size_t i = 0; i < kCount; ++i) {
        Get("queued");
    }
    // From now on the host answers with an empty token inside the call itself. If each failure
    // started the next request directly, 20,000 of them would nest on one stack.
    LicenseInfo::RegisterRequestAccessTokenFxn([](auto, auto, auto, const auto& inCallback, bool) {
        inCallback(0, "");
        return true;
    });
    mHost.Request(0).Deny();
    for (std::size_t i = 0; i < kCount; ++i) {
        mNext->RunTasks();
    }
    EXPECT_EQ(mCalls.Count(), kCount);
}

// A token of 30 minutes is renewed after a 401 in the other tests, but one of an hour is not: no
// second host request is made and the 401 goes to the caller.
TEST_F(CachedTokenProcessor, RenewalIsNotForcedSoALongLivedTokenEndsItsRequests) {
    Get("rejected");
    mHost.Request(0).Grant("T", 1h);
    mNext->Answer(0, 401);
    EXPECT_THAT(mCalls.Statuses(), ElementsAre(401));
    EXPECT_EQ(mNext->mSent.size(), 1u);
    EXPECT_EQ(mHost.Count(), 1u);
}

TEST_F(CachedTokenProcessor, AFailedRenewalIsReportedAndEndsTheHeldRequests) {
    const qeltest::LogRecorder log;
    const qeltest::TraceRecorder trace("CachedZUATokenAuthProcessor", 4);
    SendWithShortLivedToken();
    mNext->Answer(0, 401);
    // The test gives up its reference while the renewal is pending. The held request must neither
    // end at that moment nor be lost; the denial below ends it with the 401 it was first given.
    const std::weak_ptr processor = std::exchange(mProcessor, nullptr);
    EXPECT_EQ(mCalls.Count(), 0u);

    mHost.Request(0).Deny();
    EXPECT_THAT(mCalls.Statuses(), ElementsAre(401));
    EXPECT_TRUE(processor.expired());
    EXPECT_EQ(trace.Text(), "ZUA Token fetching failed, clientID: \"client\"\n");
    ASSERT_EQ(log.Count(), 1u);
    EXPECT_EQ(log.All().front().mPayload, (qelcore::utility::Dictionary{{"clientID", "client"}}));
}

TEST_F(CachedTokenProcessor, ARenewalThatCannotStartEndsTheHeldRequests) {
    qelcore::config::Application application;
    SendWithShortLivedToken();
    // After quitting, the host can no longer be asked, so the 401 ends the request at once instead
    // of holding it for a renewal.
    application.Quit();
    mNext->Answer(0, 401);
    EXPECT_THAT(mCalls.Statuses(), ElementsAre(401));
    EXPECT_FALSE(Get("too late"));
}

TEST_F(CachedTokenProcessor, AStaleFailureLeavesANewerTokenAlone) {
    SendWithShortLivedToken();
    mNext->Answer(0, 401);
    Get("newer");
    mHost.Request(1).Grant("U", 30min);
    // Request 0 is the renewal for "rejected", but the grant of U to request 1 has already sent
    // that request again, ahead of "newer". This late denial must not discard U, so "newest"
    // carries it without asking the host.
    mHost.Request(0).Deny();
    Get("newest");
    ASSERT_THAT(mNext->Summaries(),
                ElementsAre("rejected Bearer T", "rejected Bearer U", "newer Bearer U", "newest Bearer U"));
    for (const std::size_t index : {1, 2, 3}) {
        mNext->Answer(index, 200);
    }
}

TEST_F(CachedTokenProcessor, EveryVerbSurvivesARevocationAtARealService) {
    using qeltest::HttpReply;
    qeltest::IdentityService identity(30min);
    LicenseInfo::RegisterRequestAccessTokenFxn([](auto, auto, auto, const auto& inCallback, bool) {
        // The callback is captured by value because the identity service may answer after this
        // function has returned and its reference parameter is gone.
        const auto passOn = [inCallback](auto, const auto&, const qelnet::ResponsePtr& inResponse) {
            inCallback(0, inResponse->GetPayloadAsUTF8String());
        };
        return !ZUARefreshAuthenticate(kZUA_GM, passOn, qeltest::IdentityService::kRefreshToken).IsNull();
    });
    qeltest::LoopbackServer service;
    service.On("*", "*", [&](const qeltest::HttpRequest& inRequest) {
        return identity.IsAuthorized(inRequest) ? HttpReply{200, inRequest.mMethod + inRequest.mBody}
                                                : HttpReply{401, "rejected"};
    });
    const qelnet::URL url = service.Url();
    mProcessor = CachedZUATokenAuthProcessor::Create(mInfo, qelnet::http::GetGlobalRequestProcessor());
    const qelnet::test::Calls first;
    mProcessor->GET(NewID(), first, url);
    ASSERT_EQ(first.First()->GetStatusCode(), 200);

    identity.RevokeAccessTokens();
    // Holding the answers until all nine requests have arrived means that each was sent with the
    // revoked token, so all of them meet the 401 together.
    service.Hold();
    std::string streamed;
    const auto stream = [&](const auto&, const void* inData, std::size_t inSize, const auto&...) {
        streamed.append(static_cast<const char*>(inData), inSize);
    };
    mProcessor->GET(NewID(), mCalls, url);
    mProcessor->StreamingGET(NewID(), stream, mCalls, url);
    mProcessor->HEAD(NewID(), mCalls, url);
    mProcessor->PUT(NewID(), mCalls, url, qelnet::MakePayload("1"));
    mProcessor->POST(NewID(), mCalls, url, qelnet::MakePayload("2"));
    mProcessor->PATCH(NewID(), mCalls, url, qelnet::MakePayload("3"));
    mProcessor->PUTForm(NewID(), mCalls, url, {{"a", "4"}});
    mProcessor->POSTForm(NewID(), mCalls, url, {{"a", "5"}});
    mProcessor->DEL(NewID(), mCalls, url);
    ASSERT_TRUE(service.WaitForHeld(9));
    service.Release();

    std::vector<std::string> bodies;
    for (const auto& call : mCalls.Wait(9)) {
        bodies.push_back(call.mResponse->GetPayloadAsUTF8String());
    }
    // The two empty bodies belong to HEAD and to the streaming GET, whose data goes to the stream
    // function instead.
    EXPECT_EQ(mCalls.Statuses(), std::vector(9, 200));
    EXPECT_THAT(bodies,
                testing::UnorderedElementsAre("GET", "", "", "PUT1", "POST2", "PATCH3", "PUTa=4", "POSTa=5", "DELETE"));
    // Had the body of the 401 reached the stream, this would read "rejectedGET".
    EXPECT_EQ(streamed, "GET");
    // One request fetched the first token and one renewed it for all nine.
    EXPECT_EQ(identity.Server().RequestCount(), 2u);
}

} // namespace
} // namespace qelappsupport::cloudservice
