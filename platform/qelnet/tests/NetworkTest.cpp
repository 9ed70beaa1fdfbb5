/*
 * Drives the global request processor against real servers on the loopback interface and checks
 * both what the caller gets back and what the server saw. LoopbackServer answers by method and
 * path as set with On, where a specific path wins over the fixture's catch-all "fine", and setting
 * a path again replaces its reply. Fetch sends one request and blocks until its completion, while
 * tests about order or concurrency collect completions in Calls. The servers run in this same
 * process, so the tests that measure peak memory share bodies between replies to keep the server's
 * part small.
 */
#include <qelnet/Network.h>

#include <qelcore/config/Application.h>
#include <qelcore/threads/Gate.h>
#include <qelnet/ConnectionMonitor.h>
#include <qelnet/http/RequestProcessor.h>
#include <qelnet/tests/Calls.h>
#include <tests/support/LoopbackServer.h>
#include <tests/support/PeakMemory.h>
#include <tests/support/Recorders.h>
#include <tests/support/Wait.h>

#include <fmt/core.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace qelnet::test {
namespace {

using namespace std::chrono_literals;
using namespace std::string_view_literals;
using qeltest::HttpReply;
using qeltest::HttpRequest;
using qeltest::LoopbackServer;
using testing::ElementsAre;
using Security = LoopbackServer::Security;

// Blocks until the completion has run. If the request is refused, First throws after its wait, so
// a test fails instead of hanging.
ResponsePtr Fetch(Request inRequest) {
    const Calls calls;
    EXPECT_TRUE(http::GetGlobalRequestProcessor()->Send(std::move(inRequest), calls));
    return calls.First();
}

ResponsePtr Fetch(const std::string& inURL, const Configuration& inConfiguration = {}) {
    return Fetch({.mURL = inURL, .mConfiguration = inConfiguration});
}

// The generator has its default seed, so equal sizes give equal bytes in each run, and a test that
// fails can be repeated.
std::string MakeNoise(std::size_t inSize) {
    std::string noise(inSize, '\0');
    std::ranges::generate(noise, [random = std::minstd_rand()]() mutable { return static_cast<char>(random()); });
    return noise;
}

void ExpectNoAnswer(const ResponsePtr& inResponse, Error inError) {
    EXPECT_EQ(inResponse->GetStatusCode(), kStatusNoAnswer);
    EXPECT_EQ(inResponse->GetError(), inError);
    // The payload must be a null pointer here, so bytes that arrived before the failure are not
    // handed out.
    EXPECT_FALSE(inResponse->GetPayload());
}

class Network : public testing::Test {
protected:
    // The catch-all keeps a test short: only the paths with special behaviour need a reply of
    // their own.
    Network() { mServer.On("*", "*", HttpReply{200, "fine"}); }

    LoopbackServer mServer;
    const http::RequestProcessorPtr mProcessor = http::GetGlobalRequestProcessor();
    const URL mURL = mServer.Url("/");
};

TEST_F(Network, EachVerbReachesTheServerOverOneConnection) {
    const std::string bytes = MakeNoise(2 << 20);
    const Payload body = MakePayload(bytes);
    const FormFields form{{"a", "1 2"}, {"b", "&"}};
    const std::string formType = "application/x-www-form-urlencoded";
    // One identifier serves all the cases in turn, which works because each request has completed
    // before the next is sent.
    const RequestID id = NewID();

    const struct {
        std::function<bool(const Calls&)> mSend;
        std::string mMethod;
        std::string mBody{};
        std::optional<std::string> mContentType{};
    } cases[] = {
        {[&](auto& inCalls) { return GET(id, inCalls, mURL); }, "GET"},
        {[&](auto& inCalls) { return mProcessor->HEAD(id, inCalls, mURL); }, "HEAD"},
        {[&](auto& inCalls) { return mProcessor->DEL(id, inCalls, mURL); }, "DELETE"},
        {[&](auto& inCalls) { return mProcessor->PUT(id, inCalls, mURL, body); }, "PUT", bytes},
        {[&](auto& inCalls) { return mProcessor->PATCH(id, inCalls, mURL, body); }, "PATCH", bytes},
        {[&](auto& inCalls) { return mProcessor->POST(id, inCalls, mURL, body); }, "POST", bytes},
        {[&](auto& inCalls) { return mProcessor->POST(id, inCalls, mURL, nullptr); }, "POST"},
        {[&](auto& inCalls) { return mProcessor->PUTForm(id, inCalls, mURL, form); }, "PUT", "a=1%202&b=%26", formType},
        {[&](auto& inCalls) {
             // The caller's header is in lower case and must still take the place of the default
             // content type.
             return mProcessor->POSTForm(id, inCalls, mURL, form, {{"content-type", "own"}});
         },
         "POST", "a=1%202&b=%26", "own"},
    };
    for (const auto& verb : cases) {
        SCOPED_TRACE(verb.mMethod);
        const Calls calls;
        ASSERT_TRUE(verb.mSend(calls));
        EXPECT_EQ(calls.Wait(1).front().mID, id);
        EXPECT_EQ(calls.First()->GetStatusCode(), 200);
        EXPECT_EQ(calls.First()->GetPayloadAsUTF8String(), verb.mMethod == "HEAD" ? "" : "fine");

        const std::vector<HttpRequest> seen = mServer.Requests();
        EXPECT_EQ(seen.back().mMethod, verb.mMethod);
        // Compared inside EXPECT_TRUE so that a failure does not print two bodies of 2 MiB.
        EXPECT_TRUE(seen.back().mBody == verb.mBody);
        EXPECT_EQ(seen.back().Header("Content-Type"), verb.mContentType);
        // An unchanged client port means that the connection of the first request was used again,
        // even after HEAD and after large uploads.
        EXPECT_EQ(seen.back().mClientPort, seen.front().mClientPort);
    }
}

TEST_F(Network, ALongHeadArrivesWhole) {
    const std::string value(6000, 'v');
    Headers headers;
    for (int i = 0; i < 6; ++i) {
        // Headers keeps duplicates, so this adds six entries of 6000 bytes, about 36 KB of request
        // head, and the server must see all of them.
        headers.emplace("X-Long", value);
    }
    EXPECT_EQ(Fetch({.mURL = mURL, .mHeaders = headers})->GetStatusCode(), 200);
    EXPECT_TRUE(mServer.Requests().at(0).HeaderValues("X-Long") == std::vector(6, value));
}

TEST_F(Network, HeadersAndTargetTravelFaithfully) {
    mServer.On("GET", "/a b", HttpReply{418, "", {{"x-Many", "b"}, {"X-many", "a"}, {"X-Empty", ""}}});
    const ResponsePtr response = Fetch(
        {.mURL = mServer.Url("/a b?c[]=%2F+x"), .mHeaders = {{"user-guid", ""}, {"X-Two", "b"}, {"X-Two", "a%20"}}});

    const HttpRequest seen = mServer.Requests().at(0);
    // The space is encoded, while the brackets, the escaped slash and the plus sign arrive as the
    // caller wrote them. Decoding "%2F" on the way would change the meaning of the query.
    EXPECT_EQ(seen.mTarget, "/a%20b?c[]=%2F+x");
    EXPECT_EQ(seen.Header("user-guid"), "");
    // Header values are not URLs: "a%20" is neither decoded nor encoded again, and the order of
    // duplicates is kept.
    EXPECT_THAT(seen.HeaderValues("X-Two"), ElementsAre("b", "a%20"));

    EXPECT_EQ(response->GetStatusCode(), 418);
    // An empty body gives no payload at all, not an empty one.
    EXPECT_FALSE(response->GetPayload());
    ASSERT_EQ(response->GetHeaders().count("X-MANY"), 2u);
    EXPECT_EQ(response->GetHeaders().lower_bound("X-MANY")->second, "b");
    // Lookup ignores case. Of several equal names GetHeader returns the last, "a", whereas
    // lower_bound finds the first, "b".
    EXPECT_EQ(response->GetHeader("X-MANY"), "a");
    EXPECT_TRUE(response->GetHeaders().contains("X-EMPTY"));
    EXPECT_EQ(response->GetHeader("X-EMPTY"), "");
}

TEST_F(Network, NothingOfARequestClingsToTheNext) {
    // The userinfo in the URL turns into an Authorization header. That header, the cookie and the
    // body are what could leak into the next request if the transfer kept any state.
    Fetch({NewID(), Method::kPost, "https://me:pw@" + mServer.Host(), {{"Cookie", "c"}}, MakePayload("body")});
    Fetch(mServer.Url());
    const std::vector<HttpRequest> seen = mServer.Requests();
    EXPECT_TRUE(seen.at(0).Header("Authorization"));
    EXPECT_FALSE(seen.at(1).Header("Authorization"));
    EXPECT_FALSE(seen.at(1).Header("Cookie"));
    EXPECT_EQ(seen.at(1).mBody, "");
}

TEST_F(Network, RefusesUnsafeRequests) {
    const Calls calls;
    for (const std::string_view url : {"file:///etc/passwd"sv, "ftp://127.0.0.1/"sv, "127.0.0.1/"sv, "https:///a"sv,
                                       ""sv, "https://127.0.0.1/\r\nX: y"sv, "https://127.0.0.1\0.example/"sv}) {
        EXPECT_FALSE(GET(NewID(), calls, url)) << url;
    }
    for (const Headers::value_type& header :
         Headers{{"A", "b\r\nX: y"}, {"A", "b\n"}, {"A", "b\0c"sv}, {"A\r\nX", "y"}, {"A: b", "c"}, {"", "b"}}) {
        EXPECT_FALSE(GET(NewID(), calls, mURL, {header})) << header.first << header.second;
    }
    // One request that is allowed proves the count: had any refused one reached the server, it
    // would be more than 1. A refused request also never calls its completion, as false from GET
    // is the whole answer.
    Fetch(mServer.Url());
    EXPECT_EQ(mServer.RequestCount(), 1u);
    EXPECT_EQ(calls.Count(), 0u);
}

TEST_F(Network, SendsNothingToAServerWithAWrongCertificate) {
    for (const Security security : {Security::kUnknownAuthority, Security::kWrongName}) {
        const LoopbackServer impostor({.mSecurity = security});
        const ResponsePtr response = Fetch(impostor.Url());
        ExpectNoAnswer(response, Error::kTLS);
        // A rejected certificate must not count as a lost network, since the two call for
        // different reactions.
        EXPECT_FALSE(Response::IsNetworkConnectivityError(response));
        EXPECT_EQ(impostor.RequestCount(), 0u);
    }
}

TEST_F(Network, ABrokenConnectionIsNoAnswer) {
    // The server has an address but was not started, so nothing accepts the connection.
    const LoopbackServer closed({.mStart = false});
    ExpectNoAnswer(Fetch(closed.Url()), Error::kUnreachable);

    // Five of the ten promised bytes arrive. The partial body must surface as an error and not as
    // a short success.
    mServer.On("GET", "/cut", HttpReply{.mBody = "0123456789", .mCutAfter = 5});
    ExpectNoAnswer(Fetch(mServer.Url("/cut")), Error::kConnectionLost);

    // The server now takes requests without answering, so only the stall timeout of one second
    // ends this one.
    mServer.Hold();
    ExpectNoAnswer(Fetch(mServer.Url(), {.mStallTimeout = 1s}), Error::kConnectionLost);
}

TEST_F(Network, ARequestThatMayNotRepeatArrivesOnceThoughTheConnectionDies) {
    // Leaves an open connection behind for the next request. A reused connection that dies is the
    // usual reason for a silent retry, which a request marked as not repeatable must not get.
    Fetch(mServer.Url("/leaves-a-connection-to-reuse"));
    mServer.On("GET", "/buy", HttpReply::HangUp());
    ExpectNoAnswer(Fetch(mServer.Url("/buy"), {.mMayRepeat = false}), Error::kConnectionLost);
    // One request for the first fetch and one for "/buy"; a retry would make it 3.
    EXPECT_EQ(mServer.RequestCount(), 2u);
}

TEST_F(Network, CredentialsFollowARedirectOnlyWithinTheOrigin) {
    // Another server means another port, and with it another origin on the same host.
    LoopbackServer other;
    // The body of a redirect is of no interest to the caller: the 1 MiB of noise has to be
    // discarded on the way to "/near".
    mServer.On("GET", "/a/start", HttpReply{302, MakeNoise(1 << 20), {{"Location", "../near"}}});
    mServer.On("GET", "/near", HttpReply::Redirect(other.Url("/far")));
    other.On("GET", "/far", HttpReply::Redirect(mServer.Url("/back")));
    const Headers secrets{{"Authorization", "s"}, {"cookie", "s"}, {kHEADER_XAPI_KEY, "s"}, {"Access-Token", "s"}};
    Headers headers = secrets;
    headers.emplace("Range", "bytes=0-1");

    const ResponsePtr response = Fetch({.mURL = mServer.Url("/a/start"), .mHeaders = headers});
    EXPECT_EQ(response->GetPayloadAsUTF8String(), "fine");
    // The headers are those of the last answer alone, so no Location of an earlier hop shows
    // through.
    EXPECT_EQ(response->GetHeader(kHEADER_LOCATION), "");
    for (const auto& [name, value] : secrets) {
        EXPECT_EQ(mServer.Requests().at(1).Header(name), "s") << name;
        EXPECT_FALSE(other.Requests().at(0).Header(name)) << name;
        // Request 2 is the return to the first origin. Credentials dropped on leaving stay
        // dropped, as the other server chose where to send the client.
        EXPECT_FALSE(mServer.Requests().at(2).Header(name)) << name;
    }
    // Range is no credential, so it goes along to the other origin.
    EXPECT_EQ(other.Requests().at(0).Header("Range"), "bytes=0-1");
}

TEST_F(Network, ARedirectKeepsTheMethodOnlyWhereHTTPSaysSo) {
    // POST turns into GET on 302, and PUT on 303, both without the body. PUT on 301 and POST on
    // 307 and 308 keep both. The expected text is method, space and body, hence the trailing space
    // in "GET ".
    for (const auto& [status, method, expected] : {std::tuple{302, Method::kPost, "GET "},
                                                   {303, Method::kPut, "GET "},
                                                   {301, Method::kPut, "PUT body"},
                                                   {307, Method::kPost, "POST body"},
                                                   {308, Method::kPost, "POST body"}}) {
        mServer.On("*", "/moved", HttpReply::Redirect("/here", status));
        Fetch({.mMethod = method, .mURL = mServer.Url("/moved"), .mBody = MakePayload("body")});
        const HttpRequest seen = mServer.Requests().back();
        EXPECT_EQ(seen.mPath, "/here");
        EXPECT_EQ(seen.mMethod + ' ' + seen.mBody, expected) << status;
    }
}

TEST_F(Network, BadRedirectsFailUnlessTheCallerWantsToSeeThem) {
    // Two schemes that a redirect may not lead to, and a path that redirects to itself until the
    // limit on redirects ends it.
    for (const char* location : {"file:///etc/passwd", "ftp://127.0.0.1/", "/moved"}) {
        mServer.On("GET", "/moved", HttpReply::Redirect(location));
        const ResponsePtr refused = Fetch(mServer.Url("/moved"));
        ExpectNoAnswer(refused, Error::kBadRedirect);
        // The refused answer keeps its Location, so the caller can tell where the redirect
        // pointed.
        EXPECT_EQ(refused->GetHeader(kHEADER_LOCATION), location);

        // With following switched off the same answer is an ordinary 302, whatever its target.
        const ResponsePtr response = Fetch(mServer.Url("/moved"), {.mFollowRedirects = false});
        EXPECT_EQ(response->GetStatusCode(), 302);
        EXPECT_EQ(response->GetHeader(kHEADER_LOCATION), location);
    }
}

// The transfer counts the redirects that it has followed itself: the tenth is followed, the eleventh is not.
TEST_F(Network, ARequestFollowsTenRedirectsAtMost) {
    mServer.On("GET", "/hop/*", [](const HttpRequest& inRequest) {
        // Skips the five characters of "/hop/"; the rest of the path is the number of redirects
        // still to come.
        const int left = std::stoi(inRequest.mPath.substr(5));
        return left == 0 ? HttpReply{200, "fine"} : HttpReply::Redirect("/hop/" + std::to_string(left - 1));
    });
    EXPECT_EQ(Fetch(mServer.Url("/hop/10"))->GetPayloadAsUTF8String(), "fine");
    // The first request and ten redirects.
    EXPECT_EQ(mServer.RequestCount(), 11u);

    const ResponsePtr tooMany = Fetch(mServer.Url("/hop/11"));
    ExpectNoAnswer(tooMany, Error::kBadRedirect);
    // Eleven requests cover "/hop/11" down to "/hop/1". The answer to the last one points to
    // "/hop/0", which is not fetched any more.
    EXPECT_EQ(tooMany->GetHeader(kHEADER_LOCATION), "/hop/0");
    EXPECT_EQ(mServer.RequestCount(), 11u + 11u);
}

// As the download's probe reads it: the last location counts, an empty one leads nowhere, and what the wire may not
// hold is encoded once.
TEST_F(Network, ARedirectGoesWhereItsLastLocationSays) {
    mServer.On("GET", "/twice",
               HttpReply{302, "", {{"Location", "file:///etc/passwd"}, {"Location", "/a b/100%?c[]=%20"}}});
    EXPECT_EQ(Fetch(mServer.Url("/twice"))->GetPayloadAsUTF8String(), "fine");
    // The space and the lone percent sign are encoded, the brackets stay and the existing "%20" is
    // not encoded again.
    EXPECT_EQ(mServer.Requests().back().mTarget, "/a%20b/100%25?c[]=%20");

    mServer.On("GET", "/nowhere", HttpReply::Redirect(""));
    ExpectNoAnswer(Fetch(mServer.Url("/nowhere")), Error::kBadRedirect);
    // "/twice", its target and "/nowhere": the empty location caused no further request.
    EXPECT_EQ(mServer.RequestCount(), 3u);
}

TEST_F(Network, ABodyOverTheLimitIsNotBuffered) {
    const std::string body = MakeNoise(1 << 20);
    mServer.On("GET", "/sized", HttpReply{200, body, {{"ETag", "v1"}}});
    mServer.On(
        "GET", "/unsized",
        HttpReply{200, "100000\r\n" + body + "\r\n0\r\n\r\n", {{"ETag", "v1"}, {"Transfer-Encoding", "chunked"}}});
    for (const char* path : {"/sized", "/unsized"}) {
        SCOPED_TRACE(path);
        // The limit is inclusive: a body of exactly that size passes, and one byte less of
        // allowance refuses it.
        EXPECT_TRUE(GetBytes(Fetch(mServer.Url(path), {.mMaxBodySize = body.size()})->GetPayload()) == body);

        const ResponsePtr response = Fetch(mServer.Url(path), {.mMaxBodySize = body.size() - 1});
        EXPECT_EQ(response->GetError(), Error::kBodyTooLarge);
        // Status and headers survive the error, so a caller can still see what was answered.
        EXPECT_EQ(response->GetStatusCode(), 200);
        EXPECT_EQ(response->GetHeader(kHEADER_ETAG), "v1");
        EXPECT_FALSE(response->GetPayload());
    }
}

TEST_F(Network, EveryAnswerThatIsNotStreamedHasALimitThatTheCallerMayRaise) {
    // One byte over the default limit. The view below drops the first byte and so has exactly the
    // limit.
    const std::string body = MakeNoise(kDefaultMaxBodySize + 1);
    mServer.On("GET", "/sized", HttpReply{200, body});
    const ResponsePtr cut = Fetch(mServer.Url("/sized"));
    EXPECT_EQ(cut->GetError(), Error::kBodyTooLarge);
    EXPECT_EQ(cut->GetStatusCode(), 200);
    EXPECT_FALSE(cut->GetPayload());
    EXPECT_TRUE(GetBytes(Fetch(mServer.Url("/sized"), {.mMaxBodySize = body.size()})->GetPayload()) == body);

    // Up to the limit a body arrives whole, also one whose length the server does not say.
    const std::string_view most = std::string_view(body).substr(1);
    mServer.On("GET", "/sized", HttpReply{200, std::string(most)});
    mServer.On(
        "GET", "/unsized",
        HttpReply{200, fmt::format("{:x}\r\n{}\r\n0\r\n\r\n", most.size(), most), {{"Transfer-Encoding", "chunked"}}});
    for (const char* path : {"/sized", "/unsized"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(GetBytes(Fetch(mServer.Url(path))->GetPayload()) == most);
    }
}

// A server that never stops sending must cost a request about its limit, not the buffers that it grew through. The
// server stops by itself after kBound, which a client without a limit reads to the end.
TEST_F(Network, AnEndlessAnswerEndsOnceAtTheLimitUnlessItIsStreamed) {
    // 128 MiB. The server reports to sent how much it really sent, and less than this bound shows
    // that the client ended the transfer.
    constexpr std::size_t kBound = 128 << 20;
    const qeltest::SentCounts sent;
    const RequestID id = NewID();
    const Payload body = MakePayload("{}");
    const struct {
        std::string mMethod;
        std::function<bool(const Calls&)> mSend;
        int mStatus = 200;
    } cases[] = {
        {"GET", [&](auto& inCalls) { return GET(id, inCalls, mURL); }},
        {"DELETE", [&](auto& inCalls) { return mProcessor->DEL(id, inCalls, mURL); }},
        {"PUT", [&](auto& inCalls) { return mProcessor->PUT(id, inCalls, mURL, body); }},
        {"PATCH", [&](auto& inCalls) { return mProcessor->PATCH(id, inCalls, mURL, body); }},
        {"POST", [&](auto& inCalls) { return mProcessor->POST(id, inCalls, mURL, body); }},
        // Only the body of a success goes to the receiver; any other is buffered.
        {"GET",
         [&](auto& inCalls) {
             return mProcessor->StreamingGET(
                 id, [](const auto&...) {}, inCalls, mURL);
         },
         500},
    };
    // So that the first case does not pay for the transfer thread and the set-up of TLS.
    ASSERT_EQ(Fetch({.mURL = mURL})->GetStatusCode(), 200);
    for (const auto& verb : cases) {
        SCOPED_TRACE(verb.mMethod + " " + std::to_string(verb.mStatus));
        mServer.On(verb.mMethod, "/", HttpReply::Endless(kBound, sent.Adder(), verb.mStatus));
        // Taken before the request, so that the entry at this index is the one that this case
        // adds.
        const std::size_t before = sent.Count();
        const qeltest::PeakMemory peak;
        const Calls calls;
        ASSERT_TRUE(verb.mSend(calls));
        EXPECT_EQ(calls.First()->GetError(), Error::kBodyTooLarge);
        EXPECT_EQ(calls.First()->GetStatusCode(), verb.mStatus);
        EXPECT_FALSE(calls.First()->GetPayload());
        EXPECT_LT(sent.WaitFor(before + 1).at(before), kBound);
        EXPECT_EQ(calls.Count(), 1);
        // Shifting by 11 gives half the limit in KiB, and three times that is one and a half
        // limits. A buffer that doubles while the old one is still held would exceed it.
        EXPECT_LT(peak.GrowthKiB(), static_cast<long>(3 * (kDefaultMaxBodySize >> 11)) * qeltest::kSanitizerFactor);
    }

    // A stream has no limit: its receiver consumes the bytes.
    std::size_t received = 0;
    const auto receive = [&](const RequestID& inID, const void*, std::size_t inSize, const auto&...) {
        // Cancels from inside the receiver once more than three times the limit has come in, which
        // a buffered answer could never reach.
        if ((received += inSize) > 3 * kDefaultMaxBodySize) {
            TryToCancelRequest(inID);
        }
    };
    mServer.On("GET", "/", HttpReply::Endless(kBound));
    EXPECT_EQ(Fetch({.mURL = mURL, .mDataReady = receive})->GetStatusCode(), kStatusCancelled);
    EXPECT_GT(received, 3 * kDefaultMaxBodySize);
}

// Each answer is bounded by its own limit alone: answers at once that never end are each cut at the limit, not before,
// at a cost of about their limits, nothing multiplied; and no number of real answers at once, nor answers that a server
// drips just under the limit, cuts another.
TEST_F(Network, EachAnswerAtOnceIsBoundedByItsOwnLimitAlone) {
    const qeltest::SentCounts sent;
    mServer.On("GET", "/endless", HttpReply::Endless(2 * kDefaultMaxBodySize, sent.Adder()));
    ASSERT_EQ(Fetch({.mURL = mURL})->GetStatusCode(), 200);
    constexpr std::size_t kAtOnce = 32 / qeltest::kSanitizerFanOutDivisor;
    std::vector<Calls> calls(kAtOnce);
    const qeltest::PeakMemory peak;
    // Holding all requests and releasing them together makes the answers overlap; otherwise early
    // ones could end before late ones begin.
    mServer.Hold();
    for (const Calls& each : calls) {
        ASSERT_TRUE(GET(NewID(), each, mServer.Url("/endless")));
    }
    ASSERT_TRUE(mServer.WaitForHeld(kAtOnce));
    mServer.Release();
    for (const Calls& each : calls) {
        EXPECT_EQ(each.First()->GetStatusCode(), 200);
        EXPECT_EQ(each.First()->GetError(), Error::kBodyTooLarge);
    }
    const long growth = peak.GrowthKiB();
    std::printf("%zu endless answers at once: %ld KiB\n", kAtOnce, growth);
    // 40 MiB for each request, in KiB. The bound grows with the number of requests, so a cost that
    // multiplies between them breaks it.
    EXPECT_LT(growth, static_cast<long>(kAtOnce * (40 << 10)) * qeltest::kSanitizerFactor);
    const std::vector<std::size_t> sentEach = sent.WaitFor(kAtOnce);
    EXPECT_EQ(sentEach.size(), kAtOnce);
    for (const std::size_t bytes : sentEach) {
        // A count below the limit would mean that an answer was cut early because of the others.
        EXPECT_GE(bytes, kDefaultMaxBodySize);
    }
}

// Many previews at once over a slow link that they share all arrive whole, however much they hold together, at a cost
// of about their size each.
TEST_F(Network, ManyRealAnswersAtOnceOnASlowLinkAllArriveWhole) {
    constexpr std::size_t kAtOnce = 64 / qeltest::kSanitizerFanOutDivisor;
    // One string shared by all replies, so that the server does not add a copy for each request to
    // the peak that is measured.
    const auto preview = std::make_shared<const std::string>(MakeNoise(6 << 20));
    mServer.On("GET", "/preview", HttpReply{.mBytesPerSecond = 3 << 20, .mSharedBody = preview});
    std::vector<Calls> calls(kAtOnce);
    const qeltest::PeakMemory peak;
    mServer.Hold();
    for (const Calls& each : calls) {
        ASSERT_TRUE(GET(NewID(), each, mServer.Url("/preview")));
    }
    ASSERT_TRUE(mServer.WaitForHeld(kAtOnce));
    mServer.Release();
    const std::size_t whole = std::ranges::count_if(calls, [&](const Calls& inCalls) {
        const ResponsePtr response = inCalls.First();
        return response->GetError() == Error::kNone && GetBytes(response->GetPayload()) == *preview;
    });
    EXPECT_EQ(whole, kAtOnce);
    const long growth = peak.GrowthKiB();
    std::printf("%zu previews at once: %ld KiB\n", kAtOnce, growth);
    // Allows 8 MiB for each body of 6 MiB, so there is no room for a second whole copy of each.
    EXPECT_LT(growth, static_cast<long>(kAtOnce * (8 << 10)) * qeltest::kSanitizerFactor);
}

// Answers of one server that drip their last bytes after nearly their whole limit hold that much, and cut nothing of
// another's real answer.
TEST_F(Network, AnswersThatDripJustUnderTheLimitCutNoOtherAnswer) {
    constexpr std::size_t kDrips = 10;
    const auto nearlyTheLimit = std::make_shared<const std::string>(MakeNoise(kDefaultMaxBodySize - (4 << 10)));
    mServer.On(
        "GET", "/drip",
        HttpReply{.mBytesPerSecond = 2, .mBytesAtOnce = nearlyTheLimit->size() - 1024, .mSharedBody = nearlyTheLimit});
    LoopbackServer other;
    const auto preview = std::make_shared<const std::string>(MakeNoise(6 << 20));
    other.On("GET", "/preview", HttpReply{.mSharedBody = preview});

    const qeltest::PeakMemory peak;
    std::vector<Calls> drips(kDrips);
    std::vector<RequestID> ids;
    for (const Calls& each : drips) {
        ASSERT_TRUE(GET(ids.emplace_back(NewID()), each, mServer.Url("/drip")));
    }
    // Their bytes are in: the host holds nearly ten limits.
    constexpr long kHeldKiB = static_cast<long>(kDrips * ((kDefaultMaxBodySize - (1 << 20)) >> 10));
    ASSERT_TRUE(qeltest::WaitUntil([&] { return peak.GrowthKiB() > kHeldKiB; }));
    const ResponsePtr response = Fetch(other.Url("/preview"));
    EXPECT_EQ(response->GetError(), Error::kNone);
    EXPECT_TRUE(response->HasSuccessStatus() && GetBytes(response->GetPayload()) == *preview);

    // The drips would go on for minutes, so they are cancelled, and their status shows that they
    // were still under way until then.
    for (const RequestID& id : ids) {
        TryToCancelRequest(id);
    }
    for (const Calls& each : drips) {
        EXPECT_EQ(each.First()->GetStatusCode(), kStatusCancelled);
    }
}

// An answer whose length the server does not say keeps only the room that its bytes need once it has arrived, so that
// what a host keeps costs what it holds, and the storage kept for the next answers stays theirs.
TEST_F(Network, AnAnswerOfUnknownLengthKeepsOnlyTheRoomThatItNeeds) {
    const std::string body = MakeNoise(1 << 20);
    mServer.On(
        "GET", "/unsized",
        HttpReply{200, fmt::format("{:x}\r\n{}\r\n0\r\n\r\n", body.size(), body), {{"Transfer-Encoding", "chunked"}}});
    mServer.On("GET", "/endless", HttpReply::Endless(2 * kDefaultMaxBodySize));
    // Run before and after the measured fetches. The first run grows the buffers to the limit, and
    // the second should find them again rather than allocate new ones.
    const auto twoEndlessAtOnce = [&] {
        const Calls first, second;
        ASSERT_TRUE(GET(NewID(), first, mServer.Url("/endless")));
        ASSERT_TRUE(GET(NewID(), second, mServer.Url("/endless")));
        EXPECT_EQ(first.First()->GetError(), Error::kBodyTooLarge);
        EXPECT_EQ(second.First()->GetError(), Error::kBodyTooLarge);
    };
    twoEndlessAtOnce(); // They leave their storage for the next ones.

    const qeltest::PeakMemory peak;
    std::vector<ResponsePtr> kept;
    for (int index = 0; index < 2; ++index) {
        kept.push_back(Fetch(mServer.Url("/unsized")));
        EXPECT_TRUE(GetBytes(kept.back()->GetPayload()) == body);
    }
    twoEndlessAtOnce();
    // Where freed memory stays resident, the peak says nothing about what is still in use, so the
    // bound is not checked.
    if (!qeltest::kFreedMemoryStaysResident) {
        // 16 MiB for two kept bodies of 1 MiB and the second pair of endless answers. It holds
        // only if the kept answers have not taken the large buffers with them.
        EXPECT_LT(peak.GrowthKiB(), (16L << 10) * qeltest::kSanitizerFactor);
    }
}

TEST_F(Network, AStreamArrivesInOrderAndASlowReceiverHoldsUpNobodyElse) {
    const std::string body = MakeNoise(12 << 20);
    mServer.On("GET", "/film", HttpReply{200, body, {{"ETag", "v1"}}});
    std::string received;
    const auto receive = [&](const RequestID&, const void* inData, std::size_t inSize, std::size_t inOffset,
                             const Progress& inProgress, const Headers& inHeaders) {
        if (inOffset == 0) {
            EXPECT_TRUE(inHeaders.contains(kHEADER_ETAG));
            // Fetches the whole body from inside the receiver. If the receiver ran on the thread
            // that moves the bytes, this would wait for itself.
            EXPECT_TRUE(GetBytes(Fetch(mServer.Url("/film"), {.mMaxBodySize = body.size()})->GetPayload()) == body);
        }
        // The offset is the number of bytes delivered before this piece, so equality rules out
        // gaps, repeats and a wrong order.
        EXPECT_EQ(inOffset, received.size());
        received.append(static_cast<const char*>(inData), inSize);
        EXPECT_EQ(inProgress.mBytesReceived, received.size());
        EXPECT_EQ(inProgress.mBytesExpected, body.size());
    };

    const Calls calls;
    ASSERT_TRUE(mProcessor->StreamingGET(NewID(), receive, calls, mServer.Url("/film")));
    EXPECT_EQ(calls.First()->GetStatusCode(), 200);
    EXPECT_FALSE(calls.First()->GetPayload());
    EXPECT_TRUE(received == body);

    mServer.On("GET", "/film", HttpReply{401, "no"});
    // A 401 is not streamed: its body arrives as the payload, and the unchanged size below shows
    // that the receiver was not called.
    EXPECT_EQ(Fetch({.mURL = mServer.Url("/film"), .mDataReady = receive})->GetPayloadAsUTF8String(), "no");
    EXPECT_EQ(received.size(), body.size());
}

TEST_F(Network, AStreamWhoseReceiverThrowsIsNoSuccess) {
    const qeltest::AssertionRecorder assertions;
    // One byte arrives as a single piece, while 8 MiB would come in many, so the second size shows
    // that no piece follows the one that threw.
    for (const std::size_t size : {1, 8 << 20}) {
        mServer.On("GET", "/film", HttpReply{200, MakeNoise(size)});
        int pieces = 0;
        const auto fail = [&](const auto&...) { throw std::runtime_error(std::to_string(++pieces)); };
        EXPECT_EQ(Fetch({.mURL = mServer.Url("/film"), .mDataReady = fail})->GetStatusCode(), kStatusCancelled);
        EXPECT_EQ(pieces, 1);
    }
}

TEST_F(Network, AThousandRequestsWithRandomCancelsEachCompleteOnce) {
    constexpr std::size_t kCount = 1000;
    std::vector<RequestID> ids(kCount);
    std::ranges::generate(ids, NewID);
    std::set<RequestID> cancelled;
    const Calls calls;
    {
        std::atomic<std::size_t> sent{0};
        // Declared after sent, and so joined before sent is destroyed. Leaving the block also
        // makes cancelled free to read without a lock.
        const std::jthread canceller([&] {
            std::mt19937 random(7);
            for (std::size_t turn = 0; turn < kCount / 2; ++turn) {
                // Blocks until the first request is out, as the remainder below needs a count
                // above 0.
                sent.wait(0);
                // Picks among the requests sent so far, so a cancel may hit one that waits, one in
                // transfer or one that is already complete.
                const RequestID& id = ids[random() % sent];
                cancelled.insert(id);
                TryToCancelRequest(id);
                // Paces the cancels against the completions, so that they spread over the run
                // instead of all landing at its start.
                calls.Wait(turn / 2);
            }
        });
        for (const RequestID& id : ids) {
            EXPECT_TRUE(GET(id, calls, mURL));
            ++sent;
            sent.notify_one();
        }
    }
    calls.Wait(kCount);
    mProcessor->Shutdown();

    std::multiset<RequestID> completed;
    for (const auto& [id, response] : calls.Wait(kCount)) {
        completed.insert(id);
        // Cancelled is accepted only for an identifier that was cancelled. Such a request may
        // still have won the race, and then it needs its full body like the others.
        if (response->GetStatusCode() != kStatusCancelled || !cancelled.contains(id)) {
            EXPECT_EQ(response->GetPayloadAsUTF8String(), "fine");
        }
    }
    // A multiset keeps duplicates, so a request that completed twice or not at all makes the two
    // differ.
    EXPECT_TRUE(completed == std::multiset(ids.begin(), ids.end()));
}

TEST_F(Network, AnIdentifierIsFreeAgainInsideItsCompletion) {
    // Only "/held" is held, so the second request, to "/", is answered while the hold lasts.
    mServer.Hold([](const HttpRequest& inRequest) { return inRequest.mPath == "/held"; });
    const RequestID id = NewID();
    const Calls second;
    ASSERT_TRUE(GET(
        id,
        [&](const RequestID& inID, const ResponsePtr& inResponse) {
            EXPECT_EQ(inResponse->GetStatusCode(), kStatusCancelled);
            // Reuses the identifier before the first completion has returned. It must already be
            // released by then, or this request would be refused and second would stay empty.
            GET(inID, second, mURL);
        },
        mServer.Url("/held")));
    // Makes sure that the cancel meets a request that the server has already received.
    ASSERT_TRUE(mServer.WaitForHeld(1));
    TryToCancelRequest(id);
    EXPECT_EQ(second.First()->GetStatusCode(), 200);
}

TEST_F(Network, CompletionsMayBlockOnOtherRequests) {
    constexpr std::size_t kCount = 40;
    // Shared, as a completion may still be inside Wait when the test has returned. The URL is
    // copied into the lambda for the same reason.
    const auto inner = std::make_shared<Calls>();
    for (std::size_t i = 0; i < kCount; ++i) {
        GET(
            NewID(),
            [inner, url = mURL](const RequestID&, const ResponsePtr&) {
                GET(NewID(), *inner, url);
                // Each completion waits for the inner requests of all 40, so none can return until
                // all have run. A fixed pool of fewer threads would lock up here.
                inner->Wait(kCount);
            },
            mURL);
    }
    EXPECT_EQ(inner->Wait(kCount).size(), kCount);
}

TEST_F(Network, RequestsThatEndTogetherDoNotWaitForEachOthersCompletions) {
    // The hold is never lifted by the test, so Shutdown is what brings the five requests to their
    // end together.
    mServer.Hold();
    const auto calls = std::make_shared<Calls>();
    const auto meetTheOthers = [calls](const RequestID& inID, const ResponsePtr& inResponse) {
        const CompletionFunction record = *calls;
        record(inID, inResponse);
        // Records itself first and then waits for the other four. If completions ran one after
        // another, the first would wait in vain.
        calls->Wait(5);
    };
    for (int i = 0; i < 5; ++i) {
        GET(NewID(), meetTheOthers, mURL);
    }
    mProcessor->Shutdown();
    EXPECT_EQ(calls->Wait(5).size(), 5u);
}

TEST_F(Network, ObeysTheProxyVariables) {
    LoopbackServer proxy({.mSecurity = Security::kPlainHttp, .mStart = false});
    setenv("http_proxy", proxy.Url().c_str(), 1);
    proxy.Start();
    // The name ends in .invalid, which is reserved never to resolve, so only a proxy can answer
    // it.
    Fetch("http://service.invalid/a");
    // The full URL as target, instead of the path alone, is the form that a client sends to a
    // proxy.
    EXPECT_EQ(proxy.Requests().at(0).mTarget, "http://service.invalid/a");
    // The environment belongs to the whole process, so a variable left behind would send the
    // requests of later tests to a proxy that is gone.
    unsetenv("http_proxy");
}

// What is refused is traced at the default level, and so names only the origin: a path may name the user. The trace of
// each answer, at a level that a developer turns on, names the path too.
TEST_F(Network, TracesHoldNoSecret) {
    // The secret sits in the userinfo and in the query, and the requests below add it as a header,
    // so the search at the end covers all three places.
    const URL url = "https://me:s3cret@" + mServer.Host() + "/users/alice@example.com/avatar.jpg?token=s3cret";
    {
        const qeltest::TraceRecorder refusals("qelnet", 1);
        // The line break makes the header malformed. The trace gives the reason but not the value.
        EXPECT_FALSE(GET(NewID(), {}, url, {{"Authorization", "s3cret\n"}}));
        // Without a scheme there is no origin to name, so the trace must not fall back on the
        // text, which holds an address.
        EXPECT_FALSE(GET(NewID(), {}, "/users/alice@example.com/avatar.jpg"));
        EXPECT_FALSE(mProcessor->DEL(NewID(), {}, "mailto:alice@example.com?subject=s3cret"));
        EXPECT_THAT(refusals.Lines(), ElementsAre("Refused GET https://" + mServer.Host() + ": malformed header\n",
                                                  "Refused GET (no origin): not an http or https URL\n",
                                                  "Refused DELETE (no origin): not an http or https URL\n"));
    }
    const qeltest::TraceRecorder traces("qelnet");
    Fetch({.mURL = url, .mHeaders = {{"Authorization", "s3cret"}}});
    EXPECT_THAT(traces.Text(), testing::ContainsRegex("GET .*/users/alice@example.com/avatar.jpg.*status 200"));
    EXPECT_THAT(traces.Text(), testing::Not(testing::HasSubstr("s3cret")));
}

TEST_F(Network, LoopbackCountsAsOnline) {
    ConnectionMonitor::Start();
    EXPECT_EQ(ConnectionMonitor::GetNetworkState(), NetworkState::kOnline);
    ConnectionMonitor::Stop();
}

TEST_F(Network, QuittingCancelsWhatIsInFlightAndRefusesMore) {
    qelcore::config::Application application;
    mServer.Hold();
    const Calls calls;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(GET(NewID(), calls, mURL));
    }
    ASSERT_TRUE(mServer.WaitForHeld(5));
    // Quitting ends the requests that the server still holds, with a completion for each.
    application.Quit();

    for (const auto& call : calls.Wait(5)) {
        EXPECT_EQ(call.mResponse->GetStatusCode(), kStatusCancelled);
    }
    EXPECT_FALSE(GET(NewID(), calls, mURL));
    mProcessor->Shutdown();
    // The request refused after quitting adds no completion, and neither does a Shutdown that
    // follows the quit.
    EXPECT_EQ(calls.Count(), 5u);
}

// Requests that renew themselves keep the transfer thread inside TLS while the process exits.
void KeepRequesting(const URL& inURL) {
    // The URL is copied into each completion, so the chain of requests does not depend on the
    // caller's string.
    GET(
        NewID(), [inURL](const RequestID&, const ResponsePtr&) { KeepRequesting(inURL); }, inURL);
}

void ExitUnderLoad(bool inFromCompletion) {
    // Static, so that it outlives this call and is destroyed only during exit, while requests are
    // still arriving.
    static LoopbackServer sServer;
    for (int i = 0; i < 8; ++i) {
        KeepRequesting(sServer.Url());
    }
    // Exits only once the load is really running, 50 requests in.
    sServer.WaitForRequests(50);
    if (inFromCompletion) {
        GET(
            NewID(), [](const RequestID&, const ResponsePtr&) { std::exit(7); }, sServer.Url());
        // Parks this thread on a gate that nobody else can reach, so that the exit comes from the
        // completion's thread.
        qelcore::threads::Gate().PassThrough();
    }
    std::exit(7);
}

TEST(NetworkDeathTest, ExitWithRequestsInFlightIsClean) {
    // EXPECT_EXIT runs the call in a child process. The code 7 tells the intended exit from a
    // crash or a hang on the way out.
    EXPECT_EXIT(ExitUnderLoad(false), testing::ExitedWithCode(7), "");
    EXPECT_EXIT(ExitUnderLoad(true), testing::ExitedWithCode(7), "");
}

} // namespace
} // namespace qelnet::test
