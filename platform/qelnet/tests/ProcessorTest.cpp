/*
 * Tests the throttling and the error-recovering request processors against a loopback server, a
 * scripted processor and a manual clock. The Throttle tests hold replies at the server, so that
 * places stay taken and the queue behind them can be observed. The Recovery tests make an attempt
 * fail, step the clock to the next timer and check what the retry brings. Completions are
 * collected in Calls, where the tests wait for them before they look at the outcome.
 */
#include <qelnet/http/RecoverableErrorProcessor.h>
#include <qelnet/http/ThrottlingProcessor.h>

#include <qelcore/config/Application.h>
#include <qelnet/tests/Calls.h>
#include <qelnet/tests/ScriptedProcessor.h>
#include <tests/support/LoopbackServer.h>
#include <tests/support/ManualClock.h>

#include <gmock/gmock.h>

#include <set>
#include <stdexcept>

namespace qelnet::test {
namespace {

using namespace std::chrono_literals;
using qeltest::HttpReply;
using qeltest::HttpRequest;
using qeltest::LoopbackServer;
using testing::ElementsAre;

// Runs a function just before the second request goes on: the moment at which it belongs to neither processor.
class Interceptor final : public http::ForwardingProcessor {
public:
    Interceptor() : ForwardingProcessor(http::GetGlobalRequestProcessor()) {}

    // Counts each Send, whichever request it carries, and calls mBeforeSecond ahead of forwarding
    // the second: the waiter's turn in the throttle test, the retry in the recovery test.
    bool Send(Request inRequest, CompletionFunction inCompletion) override {
        if (++mCount == 2) {
            mBeforeSecond();
        }
        return ForwardingProcessor::Send(std::move(inRequest), std::move(inCompletion));
    }

    // Must be set before the second Send, since calling an empty std::function throws
    // std::bad_function_call.
    std::function<void()> mBeforeSecond;

private:
    std::atomic<int> mCount{0};
};

class Throttle : public testing::Test {
protected:
    Throttle() {
        // Held from the start, the server leaves requests unanswered until Release, so a place
        // once taken stays taken.
        mServer.On("*", "*", HttpReply{});
        mServer.Hold();
    }

    LoopbackServer mServer;
    const Calls mCalls;
    http::RequestProcessorPtr mOneAtATime = http::ThrottlingReadProcessor::Create(1, http::GetGlobalRequestProcessor());
};

TEST_F(Throttle, ReadsAndWritesHaveTheirOwnLimits) {
    // Each layer limits its own kind and passes the other on. With replies held, 2 writes and 3
    // reads make the 5 requests expected at the server: PUT and POST, then GET, HEAD and the next
    // round's GET.
    auto chain = http::ThrottlingWriteProcessor::Create(
        2, http::ThrottlingReadProcessor::Create(3, http::GetGlobalRequestProcessor()));
    for (int round = 0; round < 4; ++round) {
        for (const Method method :
             {Method::kGet, Method::kHead, Method::kPut, Method::kPost, Method::kPatch, Method::kDelete}) {
            ASSERT_TRUE(chain->Send({NewID(), method, mServer.Url()}, mCalls));
        }
    }
    // The test lets go of the chain while 19 of the 24 requests still wait; they must be sent and
    // completed all the same.
    chain.reset();

    ASSERT_TRUE(mServer.WaitForHeld(5));
    std::multiset<std::string> methods;
    for (const HttpRequest& request : mServer.Requests()) {
        methods.insert(request.mMethod);
    }
    EXPECT_THAT(methods, ElementsAre("GET", "GET", "HEAD", "POST", "PUT"));

    mServer.Release();
    mCalls.Wait(24);
    EXPECT_EQ(mServer.RequestCount(), 24u);
    EXPECT_EQ(mServer.PeakConcurrency(), 5u);
}

TEST_F(Throttle, WaitersGoInOrderPastCancelledAndRefusedOnes) {
    const RequestID cancelled = NewID();
    const Calls dropped;
    // The return value alone reports this refusal: dropped records nothing for it, so its first
    // entry below is the cancelled waiter. The only place must also be free again, or /1 would not
    // start.
    EXPECT_FALSE(mOneAtATime->GET(NewID(), dropped, "file:///refused-at-once"));
    mOneAtATime->GET(NewID(), {}, mServer.Url("/1"));
    mOneAtATime->GET(cancelled, dropped, mServer.Url("/cancelled"));
    mOneAtATime->GET(NewID(), mCalls, mServer.Url("/2"));
    // With the place taken, this one only joins the queue. It is refused when its turn comes, and
    // then a completion with kStatusCancelled reports it.
    mOneAtATime->GET(NewID(), dropped, "file:///refused-later");
    mOneAtATime->GET(NewID(), mCalls, mServer.Url("/3"));

    mOneAtATime->TryToCancelRequest(cancelled);
    EXPECT_EQ(dropped.First()->GetStatusCode(), kStatusCancelled);
    mServer.Release();
    mCalls.Wait(2);

    EXPECT_EQ(dropped.Wait(2).at(1).mResponse->GetStatusCode(), kStatusCancelled);
    using testing::Field;
    EXPECT_THAT(mServer.Requests(), ElementsAre(Field(&HttpRequest::mPath, "/1"), Field(&HttpRequest::mPath, "/2"),
                                                Field(&HttpRequest::mPath, "/3")));
}

TEST_F(Throttle, ACompletionMayWaitForARequestThatNeedsItsPlace) {
    mServer.Release();
    // Blocks inside the completion until another read through the same single place has ended. The
    // place must therefore be given up before the completion runs, or each would wait for the
    // other.
    const auto fetchAnother = [this](const RequestID& inID, const ResponsePtr&) {
        const Calls inner;
        mOneAtATime->GET(inID, inner, mServer.Url());
        CompletionFunction(mCalls).operator()(inID, inner.First());
    };
    mOneAtATime->GET(NewID(), fetchAnother, mServer.Url());
    EXPECT_EQ(mCalls.First()->GetStatusCode(), 200);
}

TEST_F(Throttle, ACancelReachesAWaiterThatIsJustStarting) {
    const auto interceptor = std::make_shared<Interceptor>();
    const auto throttle = http::ThrottlingReadProcessor::Create(1, interceptor);
    const RequestID first = NewID();
    const RequestID second = NewID();
    interceptor->mBeforeSecond = [&] { throttle->TryToCancelRequest(second); };
    throttle->GET(first, {}, mServer.Url());
    throttle->GET(second, mCalls, mServer.Url());
    // Frees the only place, which starts second and so fires mBeforeSecond. The server still holds
    // its replies, so only the cancel can complete second.
    throttle->TryToCancelRequest(first);
    EXPECT_EQ(mCalls.First()->GetStatusCode(), kStatusCancelled);
}

TEST_F(Throttle, QuittingEndsALongQueue) {
    qelcore::config::Application application;
    constexpr std::size_t kCount = 5'000;
    const URL url = mServer.Url();
    // One read occupies the place and 4,999 queue behind it; quitting must complete every one of
    // them.
    for (std::size_t i = 0; i < kCount; ++i) {
        mOneAtATime->GET(NewID(), mCalls, url);
    }
    application.Quit();
    for (const auto& call : mCalls.Wait(kCount)) {
        ASSERT_EQ(call.mResponse->GetStatusCode(), kStatusCancelled);
    }
}

class Recovery : public testing::Test {
protected:
    qeltest::ManualClock mClock;
    LoopbackServer mServer{{.mStart = false}};
    const Calls mCalls;
    // Written by the callback through this, so it is declared ahead of mProcessor and destroyed
    // after it.
    std::vector<bool> mNotifications;
    const std::shared_ptr<http::RecoverableErrorProcessor> mProcessor =
        std::make_shared<http::RecoverableErrorProcessor>(
            [this](bool inIsRecovering) { mNotifications.push_back(inIsRecovering); },
            http::GetGlobalRequestProcessor());
};

TEST_F(Recovery, APostGetsThroughWhenTheServerComesUp) {
    mServer.On("POST", "/", [](const HttpRequest& inRequest) { return HttpReply{201, inRequest.mBody}; });
    // Nobody listens yet, so the server cannot have acted on the POST and it may be repeated.
    ASSERT_TRUE(mProcessor->POST(NewID(), mCalls, mServer.Url("/"), MakePayload("body")));
    mClock.AdvanceToNextTimer();
    // The first retry fails as well. Its new timer shows that this attempt is over before the
    // server starts.
    ASSERT_TRUE(mClock.WaitForTimers());
    mServer.Start();
    mClock.AdvanceToNextTimer();

    EXPECT_EQ(mCalls.First()->GetPayloadAsUTF8String(), "body");
    EXPECT_EQ(mServer.RequestCount(), 1u);
    EXPECT_THAT(mNotifications, ElementsAre(true, false));
}

TEST_F(Recovery, BacksOffAndThenGivesUpWithTheLastAnswer) {
    mServer.On("GET", "/", HttpReply{503});
    mServer.Start();
    mProcessor->GET(NewID(), mCalls, mServer.Url("/"));
    // Six doubling waits give six retries; with the first attempt that makes 7 requests, and the
    // last 503 goes to the caller.
    for (const auto wait : {500ms, 1000ms, 2000ms, 4000ms, 8000ms, 16000ms}) {
        EXPECT_EQ(mClock.AdvanceToNextTimer(), wait);
    }
    EXPECT_EQ(mCalls.First()->GetStatusCode(), 503);
    EXPECT_EQ(mServer.RequestCount(), 7u);
}

// The clock stands still, so a request that was recovered would never complete.
TEST_F(Recovery, LeavesAloneWhatMustNotOrCannotBeMended) {
    mServer.Start();
    const URL url = mServer.Url();
    // Each row must end with its first answer, or with 0 where no complete answer came. POST and
    // PATCH are left alone even on 503 or 504, GET because of its status or configuration. The
    // mDataReady row is cut after 2 of 4 bytes: the caller may already have those, and a repeat
    // would deliver them twice.
    const struct {
        Request mRequest;
        HttpReply mReply;
        int mStatus;
    } cases[] = {
        {{NewID(), Method::kPost, url}, HttpReply::HangUp(), 0},
        {{NewID(), Method::kPost, url}, {504}, 504},
        {{NewID(), Method::kPatch, url}, {503}, 503},
        {{NewID(), Method::kGet, url}, {500}, 500},
        {{NewID(), Method::kGet, url}, {404}, 404},
        {{.mURL = url, .mConfiguration = {.mMayRepeat = false}}, {503}, 503},
        {{.mURL = url, .mDataReady = [](const auto&...) {}}, {.mBody = "0123", .mCutAfter = 2}, 0},
        // The POST has taken effect, although the place that it led to cannot be reached.
        {{NewID(), Method::kPost, url}, HttpReply::Redirect("https://127.0.0.1:1/", 303), 0},
    };
    for (const auto& failure : cases) {
        const Calls calls;
        mServer.On("*", "*", failure.mReply);
        ASSERT_TRUE(mProcessor->Send(failure.mRequest, calls));
        EXPECT_EQ(calls.First()->GetStatusCode(), failure.mStatus) << &failure - cases;
    }

    mServer.On("*", "*", HttpReply{503});
    mProcessor->SetShouldRecoverErrors(false);
    mProcessor->GET(NewID(), mCalls, url);
    EXPECT_EQ(mCalls.First()->GetStatusCode(), 503);
    EXPECT_TRUE(mNotifications.empty());
}

TEST_F(Recovery, ACancelOrAShutdownEndsTheWait) {
    const RequestID id = NewID();
    mProcessor->GET(id, mCalls, mServer.Url());
    ASSERT_TRUE(mClock.WaitForTimers(1));
    mProcessor->TryToCancelRequest(id);
    EXPECT_EQ(mCalls.First()->GetStatusCode(), kStatusCancelled);

    mProcessor->GET(id, mCalls, mServer.Url());
    // Asks for two because the cancelled wait's timer still runs on the clock; one would be met
    // before the new wait began.
    ASSERT_TRUE(mClock.WaitForTimers(2));
    mProcessor->Shutdown();
    EXPECT_EQ(mCalls.Wait(2).at(1).mResponse->GetStatusCode(), kStatusCancelled);
    EXPECT_THAT(mNotifications, ElementsAre(true, false, true, false));
}

TEST_F(Recovery, AnOwnerThatThrowsCostsNoRequestItsCompletion) {
    struct Thrower : http::RecoverableErrorProcessor {
        using RecoverableErrorProcessor::RecoverableErrorProcessor;
        bool IsRecoverableError(const qelcore::ImmutableString&, const ResponsePtr& inResponse) override {
            return inResponse->GetStatusCode() == 503 ? true : throw std::runtime_error("policy");
        }
    };
    const qeltest::AssertionRecorder assertions;
    const auto next = std::make_shared<ScriptedProcessor>();
    const auto processor = std::make_shared<Thrower>([](bool) { throw std::runtime_error("notice"); }, next);

    processor->GET(NewID(), mCalls, "https://service.test/");
    next->Answer(0, 503);
    next->RunTasks();
    next->Answer(1, 502);

    EXPECT_THAT(mCalls.Statuses(), ElementsAre(502));
    // One for the notice when recovery begins, one for the policy on 502 and one for the notice
    // when it ends. A policy that throws counts as a no.
    EXPECT_EQ(assertions.Count(), 3u);
}

// The server answered before the cancel reached it, with a failure that would be recovered.
TEST_F(Recovery, ACancelThatMissedTheAnswerEndsTheRequestInsteadOfAWait) {
    const auto next = std::make_shared<ScriptedProcessor>();
    const auto processor = std::make_shared<http::RecoverableErrorProcessor>(nullptr, next);
    const RequestID id = NewID();
    processor->GET(id, mCalls, "https://service.test/");
    processor->TryToCancelRequest(id);
    // The cancel brought no completion, so it must be remembered until this answer; otherwise the
    // 503 would start a wait.
    next->Answer(0, 503);
    EXPECT_THAT(mCalls.Statuses(), ElementsAre(kStatusCancelled));
    next->RunTasks();
    EXPECT_EQ(next->mSent.size(), 1u);
}

TEST_F(Recovery, ACancelReachesAnAttemptThatIsJustStarting) {
    const auto interceptor = std::make_shared<Interceptor>();
    const auto processor = std::make_shared<http::RecoverableErrorProcessor>(nullptr, interceptor);
    const RequestID id = NewID();
    interceptor->mBeforeSecond = [&] { processor->TryToCancelRequest(id); };
    processor->GET(id, mCalls, mServer.Url());
    ASSERT_TRUE(mClock.WaitForTimers());
    // Hold comes before Start, so the retry finds a server that does not reply, and only the
    // cancel can complete it.
    mServer.Hold();
    mServer.Start();
    mClock.AdvanceToNextTimer();
    EXPECT_EQ(mCalls.First()->GetStatusCode(), kStatusCancelled);
}

} // namespace
} // namespace qelnet::test
