#include <qelappsupport/cloudservice/src/ServiceManager.h>
#include <qelappsupport/cloudservice/tests/Samples.h>
#include <qelcore/config/Application.h>
#include <qelcore/debug/Trace.h>
#include <qelnet/tests/Calls.h>
#include <tests/support/HALService.h>
#include <tests/support/ManualClock.h>
#include <tests/support/PeakMemory.h>
#include <tests/support/Recorders.h>
#include <tests/support/TokenHost.h>
#include <tests/support/Wait.h>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <concepts>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace qelappsupport::cloudservice::test {
namespace {

using namespace std::chrono_literals;
using qelcore::kSuccess;
using qelnet::test::Calls;
using qelnet::test::NewID;
using Texts = std::vector<std::string>;

// Stands in for a service's new-token function, and records the tokens that were rejected.
struct Rejections : qeltest::Recorder<qelnet::http::AuthToken> {
    Rejections() {}
    using Recorder::Adder;
};

// The test of a service that names these servers as its own.
template <typename... Servers>
std::function<bool(const std::string&)> NamesOnly(const Servers&... inServers) {
    return [origins = Texts{qelnet::GetHTTPSOriginOfHost(inServers.Host()).value()...}](const std::string& inOrigin) {
        return std::ranges::find(origins, inOrigin) != origins.end();
    };
}

// A manager of the host's own that hands every call on to the library's, as one that counts or logs them would: at
// once, or a GET later, from a thread of its own.
class HandingOnManager final : public IServiceManager {
public:
    explicit HandingOnManager(bool inGetsLater = false) : mGetsLater(inGetsLater) {}
    ~HandingOnManager() override {
        for (std::thread& later : mLater) {
            later.join();
        }
    }
    qelcore::Result RegisterService(const ServiceInfo& inInfo) override { return mManager->RegisterService(inInfo); }
    qelcore::Result UnregisterService(const ServiceInfo& inInfo) override {
        return mManager->UnregisterService(inInfo);
    }
    qelcore::Result HttpGet(const ServiceInfo& inInfo, const qelnet::RequestID& inID,
                            const qelnet::CompletionFunction& inCompletion, const qelnet::URL& inURL,
                            const qelnet::Headers& inHeaders, const qelnet::Configuration& inConfiguration) override {
        if (!mGetsLater) {
            return mManager->HttpGet(inInfo, inID, inCompletion, inURL, inHeaders, inConfiguration);
        }
        const std::lock_guard lock(mMutex);
        mLater.emplace_back(
            [=, this] { mManager->HttpGet(inInfo, inID, inCompletion, inURL, inHeaders, inConfiguration); });
        return kSuccess;
    }
    qelcore::Result HttpStreamingGet(const ServiceInfo& inInfo, const qelnet::RequestID& inID,
                                     const qelnet::DataReadyFunction& inDataReady,
                                     const qelnet::CompletionFunction& inCompletion, const qelnet::URL& inURL,
                                     const qelnet::Headers& inHeaders,
                                     const qelnet::Configuration& inConfiguration) override {
        return mManager->HttpStreamingGet(inInfo, inID, inDataReady, inCompletion, inURL, inHeaders, inConfiguration);
    }
    qelcore::Result HttpHead(const ServiceInfo& inInfo, const qelnet::RequestID& inID,
                             const qelnet::CompletionFunction& inCompletion, const qelnet::URL& inURL,
                             const qelnet::Headers& inHeaders, const qelnet::Configuration& inConfiguration) override {
        return mManager->HttpHead(inInfo, inID, inCompletion, inURL, inHeaders, inConfiguration);
    }
    qelcore::Result HttpPut(const ServiceInfo& inInfo, const qelnet::RequestID& inID,
                            const qelnet::CompletionFunction& inCompletion, const qelnet::URL& inURL,
                            const qelnet::Payload& inPayload, const qelnet::Headers& inHeaders,
                            const qelnet::Configuration& inConfiguration) override {
        return mManager->HttpPut(inInfo, inID, inCompletion, inURL, inPayload, inHeaders, inConfiguration);
    }
    qelcore::Result HttpPost(const ServiceInfo& inInfo, const qelnet::RequestID& inID,
                             const qelnet::CompletionFunction& inCompletion, const qelnet::URL& inURL,
                             const qelnet::Payload& inPayload, const qelnet::Headers& inHeaders,
                             const qelnet::Configuration& inConfiguration) override {
        return mManager->HttpPost(inInfo, inID, inCompletion, inURL, inPayload, inHeaders, inConfiguration);
    }
    qelcore::Result HttpPatch(const ServiceInfo& inInfo, const qelnet::RequestID& inID,
                              const qelnet::CompletionFunction& inCompletion, const qelnet::URL& inURL,
                              const qelnet::Payload& inPayload, const qelnet::Headers& inHeaders,
                              const qelnet::Configuration& inConfiguration) override {
        return mManager->HttpPatch(inInfo, inID, inCompletion, inURL, inPayload, inHeaders, inConfiguration);
    }
    qelcore::Result HttpDel(const ServiceInfo& inInfo, const qelnet::RequestID& inID,
                            const qelnet::CompletionFunction& inCompletion, const qelnet::URL& inURL,
                            const qelnet::Headers& inHeaders, const qelnet::Configuration& inConfiguration) override {
        return mManager->HttpDel(inInfo, inID, inCompletion, inURL, inHeaders, inConfiguration);
    }
    qelcore::Result SetAuthToken(const ServiceInfo& inInfo, const qelnet::http::AuthToken& inToken,
                                 const qelnet::HeaderKey& inHeaderKey) override {
        return mManager->SetAuthToken(inInfo, inToken, inHeaderKey);
    }

private:
    const IServiceManagerRef mManager = CreateServiceManager();
    const bool mGetsLater;
    std::mutex mMutex; // Guards mLater.
    std::vector<std::thread> mLater;
};

// Twenty requests, over all verbs, that the server echoes: eleven reads and nine writes.
class Burst {
public:
    Burst(const ServiceBase& inService, const qeltest::LoopbackServer& inServer) {
        for (int index = 0; index < 20; ++index) {
            Exchange& exchange = mExchanges.emplace_back();
            exchange.mPath = fmt::format("/echo/{}", index);
            EXPECT_EQ(Send(inService, index % 7, inServer.Url(exchange.mPath), exchange), kSuccess);
        }
    }

    // Waits for all. Each must have ended once with this status and, if that is 200, with its own echo.
    void ExpectEachEndsOnceWith(int inStatus) const {
        for (const Exchange& exchange : mExchanges) {
            exchange.mCalls.Wait(1);
        }
        for (const Exchange& exchange : mExchanges) {
            SCOPED_TRACE(exchange.mMethod + " " + exchange.mPath);
            const auto calls = exchange.mCalls.All();
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].mID, exchange.mID);
            EXPECT_EQ(calls[0].mResponse->GetStatusCode(), inStatus);
            if (inStatus == 200 && exchange.mMethod != "HEAD") {
                EXPECT_EQ(exchange.mIsStream ? exchange.mStreamed : calls[0].mResponse->GetPayloadAsUTF8String(),
                          fmt::format("{} {} {}", exchange.mMethod, exchange.mPath, exchange.mBody));
            }
        }
    }

private:
    struct Exchange {
        qelnet::RequestID mID = NewID();
        std::string mMethod, mPath, mBody, mStreamed;
        bool mIsStream = false;
        Calls mCalls;
    };

    static qelcore::Result Send(const ServiceBase& inService, int inVerb, const qelnet::URL& inURL,
                                Exchange& ioExchange) {
        constexpr const char* kMethods[] = {"PUT", "POST", "PATCH", "GET", "HEAD", "DELETE", "GET"};
        constexpr std::array kWithBody{&ServiceBase::HttpPut, &ServiceBase::HttpPost, &ServiceBase::HttpPatch};
        constexpr std::array kWithoutBody{&ServiceBase::HttpGet, &ServiceBase::HttpHead, &ServiceBase::HttpDel};

        ioExchange.mMethod = kMethods[inVerb];
        if (inVerb < 3) {
            ioExchange.mBody = std::string(20'000, 'x') + '\0' + ioExchange.mPath;
            return (inService.*kWithBody[inVerb])(ioExchange.mID, ioExchange.mCalls, inURL,
                                                  qelnet::MakePayload(ioExchange.mBody), {}, {}, true);
        }
        if (inVerb < 6) {
            return (inService.*kWithoutBody[inVerb - 3])(ioExchange.mID, ioExchange.mCalls, inURL, {}, {}, true);
        }
        ioExchange.mIsStream = true;
        const auto receive = [&ioExchange](const auto&, const void* inData, std::size_t inSize, const auto&...) {
            ioExchange.mStreamed.append(static_cast<const char*>(inData), inSize);
        };
        return inService.HttpStreamingGet(ioExchange.mID, receive, ioExchange.mCalls, inURL, {}, {}, true);
    }

    std::list<Exchange> mExchanges;
};

class ServiceRequests : public testing::Test {
protected:
    void Get(const Calls& inCalls, const qelnet::URL& inURL, const qelnet::RequestID& inID = NewID()) {
        ASSERT_EQ(mService->HttpGet(inID, inCalls, inURL, {}, {}, true), kSuccess);
    }

    void SetToken(const std::string& inValue) {
        ASSERT_EQ(mService->SetAuthToken(inValue, qelnet::kHEADER_AUTHORIZATION), kSuccess);
    }

    // These two leave the service with the token T, and the server accepting only U.
    void AuthoriseWithStaleToken() {
        ASSERT_EQ(mService->ConfigureAuthorising(mRejections.Adder()), kSuccess);
        SetToken("Bearer T");
        mCloud.AcceptOnly("U");
    }

    void CacheStaleToken(std::chrono::minutes inLifetime) {
        ASSERT_EQ(mService->ConfigureCached(mCloud.EntryUrl()), kSuccess);
        mCloud.AcceptOnly("T");
        const Calls calls;
        Get(calls, mCloud.EntryUrl());
        mHost.Request(0).Grant("T", inLifetime);
        ASSERT_EQ(calls.First()->GetStatusCode(), 200);
        mCloud.AcceptOnly("U");
    }

    // No answer comes before the last request is made.
    Burst SendBurst() {
        mServer.Hold();
        Burst burst(*mService, mServer);
        mServer.Release();
        return burst;
    }

    qeltest::HALService mCloud;
    qeltest::LoopbackServer& mServer = mCloud.Server();
    qeltest::TokenHost mHost;
    Rejections mRejections;
    std::shared_ptr<SampleService> mService = std::make_shared<SampleService>();
};

TEST_F(ServiceRequests, AnAuthorisingServiceRenewsItsTokenOnceForAllVerbs) {
    AuthoriseWithStaleToken();
    const Burst burst = SendBurst();
    mRejections.WaitFor(1);
    SetToken("Bearer U");
    burst.ExpectEachEndsOnceWith(200);
    EXPECT_EQ(mRejections.All(), std::vector<qelnet::http::AuthToken>{"Bearer T"});
}

TEST_F(ServiceRequests, AShortLivedCachedTokenIsRenewedOnceForAllVerbs) {
    CacheStaleToken(30min);
    const Burst burst = SendBurst();
    mHost.Request(1).Grant("U");
    burst.ExpectEachEndsOnceWith(200);
    EXPECT_EQ(mHost.Count(), 2u);
}

TEST_F(ServiceRequests, ALongLivedCachedTokenIsNotRenewed) {
    CacheStaleToken(120min);
    SendBurst().ExpectEachEndsOnceWith(401);
    EXPECT_EQ(mHost.Count(), 1u);
    EXPECT_EQ(mServer.RequestCount(), 21u);
}

TEST_F(ServiceRequests, AFailedRenewalEndsEveryRequest) {
    mService->ConfigureRequestThrottling(0, -1);
    CacheStaleToken(30min);
    const Burst burst = SendBurst();
    mHost.Request(1).Deny();
    burst.ExpectEachEndsOnceWith(401);
}

TEST_F(ServiceRequests, AHeldRequestCanBeCancelledAlone) {
    AuthoriseWithStaleToken();
    const Calls cancelled;
    const qelnet::RequestID id = NewID();
    Get(cancelled, mServer.Url("/echo/cancelled"), id);
    mRejections.WaitFor(1);
    const Burst others = SendBurst();

    GetServiceManagerInstance(false)
        ->GetOrCreateProcessorChainForRequest(mService->GetServiceInfo())
        ->TryToCancelRequest(id);
    EXPECT_EQ(cancelled.First()->GetStatusCode(), -1);
    SetToken("Bearer U");
    others.ExpectEachEndsOnceWith(200);
    EXPECT_EQ(cancelled.Count(), 1u);
}

TEST_F(ServiceRequests, ReleasingAnAuthorisingServiceEndsItsHeldRequests) {
    AuthoriseWithStaleToken();
    const Burst burst = SendBurst();
    mRejections.WaitFor(1);
    mService.reset();
    burst.ExpectEachEndsOnceWith(401);
    EXPECT_EQ(mRejections.Count(), 1u);
}

TEST_F(ServiceRequests, AReleasedServiceCancelsNothingAndIsNotAskedForAToken) {
    AuthoriseWithStaleToken();
    mServer.On("GET", "/public", qeltest::HttpReply{});
    mServer.Hold();
    const Calls accepted;
    Get(accepted, mServer.Url("/public"));
    const Burst rejected(*mService, mServer);

    mService.reset();
    mServer.Release();
    EXPECT_EQ(accepted.First()->GetStatusCode(), 200);
    rejected.ExpectEachEndsOnceWith(401);
    EXPECT_EQ(mRejections.Count(), 0u);
}

TEST_F(ServiceRequests, AServiceMayBeReleasedByItsOwnNewTokenFunction) {
    qelcore::threads::OpenOnceGate sent;
    mService->ConfigureAuthorising([&](const auto&) {
        EXPECT_TRUE(qeltest::WaitUntilOpen(sent));
        mService.reset();
    });
    SetToken("Bearer T");
    mCloud.AcceptOnly("U");
    const Calls calls;
    Get(calls, mCloud.EntryUrl());
    sent.Open();
    EXPECT_EQ(calls.First()->GetStatusCode(), 401);
}

TEST_F(ServiceRequests, AnAnswerOfTheHostAfterQuittingStillEndsEveryRequest) {
    qelcore::config::Application application;
    mService->ConfigureRequestThrottling(1, 1);
    mService->ConfigureCached(mCloud.EntryUrl());
    const Burst burst(*mService, mServer);

    application.Quit();
    mHost.Request(0).Grant("T");
    mHost.Request(1).Deny();
    burst.ExpectEachEndsOnceWith(-1);
}

TEST_F(ServiceRequests, AServiceTakesUpAForcedTokenOnceItsOwnIsCleared) {
    CacheStaleToken(120min);
    ASSERT_EQ(mService->FetchZUATokenAsync([this](auto...) { SetToken(""); }, true), kSuccess);
    mHost.Request(1).Grant("U");

    const Calls calls;
    Get(calls, mCloud.EntryUrl());
    EXPECT_EQ(calls.First()->GetStatusCode(), 200);
    EXPECT_EQ(mServer.RequestCount(), 2u) << "the former token went out again";
}

TEST_F(ServiceRequests, ReadsAndWritesAreLimitedApart) {
    mService->ConfigureRequestThrottling(3, 2);
    mService->ConfigurePlain();
    mServer.Hold();
    const Burst burst(*mService, mServer);
    ASSERT_TRUE(mServer.WaitForHeld(5));
    EXPECT_EQ(std::ranges::count_if(
                  mServer.Requests(),
                  [](const auto& inRequest) { return inRequest.mMethod == "GET" || inRequest.mMethod == "HEAD"; }),
              3);
    mServer.Release();
    burst.ExpectEachEndsOnceWith(200);
    EXPECT_EQ(mServer.PeakConcurrency(), 5u);
}

TEST_F(ServiceRequests, TheAPIKeyIsAddedOnRequestBesideTheCallersOwn) {
    mService->ConfigurePlain();
    SampleService keyless;
    keyless.ConfigureAuthorising();

    const std::tuple<const ServiceBase&, bool, Texts> cases[] = {
        {*mService, true, {"own", "client"}}, {*mService, false, {"own"}}, {keyless, true, {"own"}}};
    for (const auto& [service, append, expected] : cases) {
        const Calls calls;
        ASSERT_EQ(service.HttpGet(NewID(), calls, mCloud.EntryUrl(), {{qelnet::kHEADER_XAPI_KEY, "own"}}, {}, append),
                  kSuccess);
        calls.First();
        EXPECT_EQ(mServer.Requests().back().HeaderValues("X-Api-Key"), expected);
        EXPECT_FALSE(mServer.Requests().back().Header("Authorization"));
    }
}

TEST_F(ServiceRequests, ThePolicyDecidesWhatBecomesOfARequestToAClosedPort) {
    qeltest::ManualClock clock;
    qeltest::HALService late({.mStart = false});

    mService->ConfigurePlain(OnConnectivityError::kTerminateRequest);
    const Calls terminated;
    Get(terminated, late.EntryUrl());
    EXPECT_TRUE(qelnet::Response::IsNetworkConnectivityError(terminated.First()));

    mService = std::make_shared<SampleService>();
    mService->ConfigurePlain(OnConnectivityError::kRetryRequest);
    const Calls patched;
    ASSERT_EQ(mService->HttpPatch(NewID(), patched, late.EntryUrl(), {}, {}, {}, true), kSuccess);
    EXPECT_TRUE(qelnet::Response::IsNetworkConnectivityError(patched.First()));

    const Calls retried;
    Get(retried, late.EntryUrl());
    ASSERT_TRUE(clock.WaitForTimers());
    late.Server().Start();
    clock.AdvanceToNextTimer();
    EXPECT_EQ(retried.First()->GetStatusCode(), 200);
}

TEST_F(ServiceRequests, ABusyServerIsTriedAgainUnderTheTerminatingPolicyToo) {
    qeltest::ManualClock clock;
    mService->ConfigurePlain(OnConnectivityError::kTerminateRequest);
    mServer.On("GET", "/busy",
               [this](const auto&) { return qeltest::HttpReply{mServer.RequestCount() == 1 ? 503 : 200}; });
    const Calls calls;
    Get(calls, mServer.Url("/busy"));
    clock.AdvanceToNextTimer();
    EXPECT_EQ(calls.First()->GetStatusCode(), 200);
}

TEST_F(ServiceRequests, AnUnfitRequestIsRefused) {
    mService->ConfigurePlain();
    EXPECT_EQ(mService->HttpGet(NewID(), {}, "file:///etc/passwd", {}, {}, true), 0xA0CB000E);
}

TEST_F(ServiceRequests, AnAnswerPastTheLimitFailsUnlessTheRequestRaisesIt) {
    mService->ConfigurePlain();
    const std::string body = R"({"links":")" + std::string(qelnet::kDefaultMaxBodySize, ' ') + R"("})";
    mServer.On("GET", "/large", qeltest::HttpReply{200, body, {{"Content-Type", "application/hal+json"}}});

    const Calls cut;
    Get(cut, mServer.Url("/large"));
    EXPECT_EQ(cut.First()->GetError(), qelnet::Error::kBodyTooLarge);
    HALServiceResource<SampleDocument> resource;
    EXPECT_EQ(resource.SetServerResponse(cut.First(), mService), kErrorEmptyPayload);

    const Calls whole;
    ASSERT_EQ(mService->HttpGet(NewID(), whole, mServer.Url("/large"), {}, {.mMaxBodySize = body.size()}, true),
              kSuccess);
    EXPECT_EQ(whole.First()->GetPayloadAsUTF8String(), body);
}

TEST_F(ServiceRequests, AnAnswerCutAtTheLimitIsAFailureAndAnyRealOneFits) {
    mService->ConfigurePlain();
    const std::string body =
        R"({"_links":{"self":{"href":"/large"}},"padding":")" + std::string(6 << 20, ' ') + R"("})";
    mServer.On("GET", "/large", qeltest::HttpReply{200, body, {{"Content-Type", "application/hal+json"}}});

    const Calls cut;
    ASSERT_EQ(mService->HttpGet(NewID(), cut, mServer.Url("/large"), {}, {.mMaxBodySize = 1 << 20}, true), kSuccess);
    const qelnet::ResponsePtr& response = cut.First();
    EXPECT_FALSE(response->HasSuccessStatus());
    EXPECT_EQ(response->GetError(), qelnet::Error::kBodyTooLarge);
    EXPECT_EQ(response->GetStatusCode(), 200);
    EXPECT_EQ(response->GetHeader(qelnet::kHEADER_CONTENT_TYPE), "application/hal+json");
    ServiceResource plain;
    plain.SetServerResponse(response, mService);
    EXPECT_FALSE(plain.IsLoaded());
    HALServiceResource<SampleDocument> resource;
    EXPECT_EQ(resource.SetServerResponse(response, mService), kErrorEmptyPayload);
    EXPECT_FALSE(resource.IsLoaded());

    // The default is room for any real document.
    const Calls whole;
    Get(whole, mServer.Url("/large"));
    EXPECT_TRUE(whole.First()->HasSuccessStatus());
    EXPECT_EQ(resource.SetServerResponse(whole.First(), mService), kSuccess);
    EXPECT_TRUE(resource.IsLoaded());
    EXPECT_EQ(resource.GetLinkRelation("self").href, "/large");
}

// A HAL document of at most inSize bytes, and within an item of it, that lists inItem, a format whose {0} is the item's
// index.
std::string MakeListing(std::string_view inItem, std::size_t inSize) {
    std::string text = R"({"_links":{"self":{"href":"/items"}},"items":[)";
    for (std::size_t index = 0;; ++index) {
        const std::string item = fmt::format(fmt::runtime(inItem), index);
        if (text.size() + item.size() + 2 > inSize) {
            break;
        }
        text += item + ',';
    }
    text.back() = ']';
    return text + '}';
}

// One item of a real listing.
constexpr std::string_view kListed = R"({{"id":"item-{0}","name":"Interview {0}","created":"2026-12-29T19:00:00Z",)"
                                     R"("size":123{0},"tags":["voice","draft"],"_links":{{"self":{{"href":)"
                                     R"("https://api.example/items/{0}"}}}}}})";

constexpr std::string_view kShort = R"({{"id":{0},"name":"n{0}","tags":["red","blue"],"size":1234,"ok":true}})";
constexpr std::string_view kNested = R"({{"a":{{"a":{{"a":7}}}}}})";
constexpr std::string_view kMember = R"("k{0}":"v{0}")";

struct ReadingShape {
    std::string_view mName;
    std::string_view mItem;
    std::size_t mSize;
    qelcore::Result mResult;
    bool mIsOneObject = false; // The items are members of the document itself.
};

// A case each, with a process of its own: under a sanitizer one reading of tens of MiB takes many seconds.
class ReadingAResource : public ServiceRequests, public testing::WithParamInterface<ReadingShape> {};

// Whatever a service sends within the default limit, reading it into a resource costs a bounded amount; every
// document of 4 MiB loads whatever its shape, a real listing of many MiB loads, and a document that builds more values
// than its length allows fails as unreadable text does.
TEST_P(ReadingAResource, CostsABoundedAmountWhateverItsServerSends) {
    const auto& [name, item, size, result, isOneObject] = GetParam();
    mService->ConfigurePlain();
    std::string text = MakeListing(item, size);
    if (isOneObject) {
        text.erase(text.size() - 2, 1).erase(text.find(R"("items":[)"), 9);
    }
    mServer.On("GET", "/items",
               qeltest::HttpReply{.mHeaders = {{"Content-Type", "application/hal+json"}},
                                  .mSharedBody = std::make_shared<std::string>(std::move(text))});
    // What the listing's making freed goes back to the system, so that the reading's own memory is what counts.
    ::malloc_trim(0);
    const qeltest::PeakMemory peak;
    const Calls calls;
    Get(calls, mServer.Url("/items"));
    HALServiceResource<SampleDocument> resource;
    EXPECT_EQ(resource.SetServerResponse(calls.First(), mService), result);
    EXPECT_EQ(resource.GetLinkRelation("self").href, result == kSuccess ? "/items" : "");
    EXPECT_LT(peak.GrowthKiB(), (320L << 10) * qeltest::kSanitizerFactor);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ReadingAResource,
    testing::Values(
        ReadingShape{"31 MiB of zeros", "0", 31 << 20, kErrorMalformedPayload},
        ReadingShape{"a listing of 31 MiB", kListed, 31 << 20, kErrorMalformedPayload},
        ReadingShape{"31 MiB of nested objects", kNested, 31 << 20, kErrorMalformedPayload},
        ReadingShape{"an object of 31 MiB", kMember, 31 << 20, kErrorMalformedPayload, true},
        ReadingShape{"31 MiB of 16 letters each", R"("abcdefghijklmnop")", 31 << 20, kErrorMalformedPayload},
        ReadingShape{"31 MiB of empty objects", "{{}}", 31 << 20, kErrorMalformedPayload},
        ReadingShape{"an object of 31 MiB of empty objects", R"("k{0}":{{}})", 31 << 20, kErrorMalformedPayload, true},
        ReadingShape{"4 MiB of zeros", "0", kReadWholeJSONSize, kSuccess},
        ReadingShape{"4 MiB of nested objects", kNested, kReadWholeJSONSize, kSuccess},
        ReadingShape{"4 MiB of empty objects", "{{}}", kReadWholeJSONSize, kSuccess},
        ReadingShape{"an object of 4 MiB", kMember, kReadWholeJSONSize, kSuccess, true},
        ReadingShape{"an object of 12.9 MiB of empty objects", R"("k{0}":{{}})", (129 << 20) / 10, kSuccess, true},
        ReadingShape{"an object of 31.2 MB of empty objects with long names", R"("a-longer-name-of-{0:07}":{{}})",
                     31'200'000, kSuccess, true},
        ReadingShape{"a real listing of 6 MiB", kListed, 6 << 20, kSuccess},
        ReadingShape{"a real listing of 15 MiB", kListed, 15 << 20, kSuccess},
        ReadingShape{"6 MiB of short records", kShort, 6 << 20, kSuccess},
        ReadingShape{"6 MiB of texts that quote", R"("{0} \"[:,,,,,,,,,,,,,,,,]\"")", 6 << 20, kSuccess}),
    [](const testing::TestParamInfo<ReadingShape>& inInfo) {
        // "4 MiB of zeros" is named "4MiBOfZeros".
        std::string name;
        bool upper = false;
        for (const char letter : inInfo.param.mName) {
            if (std::isalnum(static_cast<unsigned char>(letter))) {
                name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(letter))) : letter;
                upper = false;
            } else {
                upper = letter == ' ';
            }
        }
        return name;
    });

// Each of several resources read at once is held to its own bound, and none waits for another: four documents that
// each pass it all fail, and four real listings at once all load.
TEST_F(ServiceRequests, ResourcesReadAtOnceEachCostABoundedAmountAndRealOnesAllLoad) {
    constexpr std::size_t kAtOnce = 4;
    mService->ConfigurePlain();
    for (const auto& [name, size, result] : {std::tuple{"a listing of 31 MiB", 31 << 20, kErrorMalformedPayload},
                                             std::tuple{"a real listing of 6 MiB", 6 << 20, kSuccess}}) {
        SCOPED_TRACE(name);
        mServer.On("GET", "/items",
                   qeltest::HttpReply{200, MakeListing(kListed, size), {{"Content-Type", "application/hal+json"}}});
        const Calls calls;
        Get(calls, mServer.Url("/items"));
        const qelnet::ResponsePtr response = calls.First();
        ::malloc_trim(0);
        const qeltest::PeakMemory peak;
        std::array<qelcore::Result, kAtOnce> results{};
        {
            std::vector<std::jthread> readers;
            for (qelcore::Result& each : results) {
                readers.emplace_back([&] {
                    HALServiceResource<SampleDocument> resource;
                    each = resource.SetServerResponse(response, mService);
                });
            }
        }
        std::array<qelcore::Result, kAtOnce> expected{};
        expected.fill(result);
        EXPECT_EQ(results, expected);
        EXPECT_LT(peak.GrowthKiB(), kAtOnce * (320L << 10) * qeltest::kSanitizerFactor);
    }
}

TEST_F(ServiceRequests, AHALDocumentIsFetchedAndAStrippedLinkFollowed) {
    mCloud.AcceptOnly("T");
    mService->ConfigureCached(mCloud.EntryUrl());
    const Calls entry;
    Get(entry, mService->GetDiscoveryURL());
    mHost.Request(0).Grant("T");

    HALServiceResource<SampleDocument> resource;
    ASSERT_EQ(resource.SetServerResponse(entry.First(), mService), kSuccess);
    const Calls list;
    Get(list,
        GetLinkRelationFromHALLinks(resource.GetDTO().links, "transcriptions", FormatTemplatedLinks::kStripTemplate)
            .href);
    EXPECT_EQ(list.First()->GetPayloadAsUTF8String(), R"({"transcriptions":["interview","voice-over"]})");
}

// A link in an answer may lead anywhere. Only the service's own hosts, over https, see its token.
TEST_F(ServiceRequests, ATokenGoesOnlyToTheServicesOwnHostsAndOnlyOverHTTPS) {
    qeltest::LoopbackServer elsewhere;
    qeltest::LoopbackServer plain({.mSecurity = qeltest::LoopbackServer::Security::kPlainHttp});
    for (qeltest::LoopbackServer* server : {&elsewhere, &plain}) {
        server->On("GET", "/*", qeltest::HttpReply{});
    }
    constexpr std::string_view kDocument = R"({{"_links": {{
        "self": {{"href": "{}"}}, "elsewhere": {{"href": "{}"}}, "plain": {{"href": "{}"}}}}}})";
    mServer.On("GET", "/api/v2",
               qeltest::HttpReply{200,
                                  fmt::format(kDocument, mServer.Url("/api/v1/quota"), elsewhere.Url("/taken"),
                                              plain.Url("/overheard")),
                                  {{"Content-Type", "application/hal+json"}}});
    mCloud.AcceptOnly("T");
    // The plain server is one of the service's hosts, but it speaks http.
    ASSERT_EQ(mService->ConfigureForCachedZUATokenAuthProcessor(plain.Host(), "client", "secret", {{"read"}},
                                                                mCloud.EntryUrl(),
                                                                OnConnectivityError::kTerminateRequest),
              kSuccess);
    const Calls entry;
    Get(entry, mServer.Url("/api/v2"));
    mHost.Request(0).Grant("T");
    HALServiceResource<SampleDocument> resource;
    ASSERT_EQ(resource.SetServerResponse(entry.First(), mService), kSuccess);

    for (const char* relation : {"self", "elsewhere", "plain"}) {
        const Calls calls;
        Get(calls, resource.GetLinkRelation(relation).href);
        EXPECT_EQ(calls.First()->GetStatusCode(), 200) << relation;
    }
    EXPECT_EQ(mServer.Requests().back().Header("Authorization"), "Bearer T");
    EXPECT_EQ(elsewhere.Requests().at(0).Header("Authorization"), std::nullopt);
    EXPECT_EQ(plain.Requests().at(0).Header("Authorization"), std::nullopt);
    EXPECT_EQ(mHost.Count(), 1u) << "a token was asked for another host";

    // A service that brings its own token names no host, but keeps it off plain http all the same.
    SampleService authorising;
    authorising.ConfigureAuthorising();
    ASSERT_EQ(authorising.SetAuthToken("Bearer A", qelnet::kHEADER_AUTHORIZATION), kSuccess);
    for (const std::string& url : {elsewhere.Url("/given"), plain.Url("/given")}) {
        const Calls calls;
        ASSERT_EQ(authorising.HttpGet(NewID(), calls, url, {}, {}, true), kSuccess);
        calls.First();
    }
    EXPECT_EQ(elsewhere.Requests().back().Header("Authorization"), "Bearer A");
    EXPECT_EQ(plain.Requests().back().Header("Authorization"), std::nullopt);
}

// The host of a cached-token service may be given as a host setting holds it, with or without a port, or as an https
// URL. Whatever goes without the token says so once for each origin, in the trace of the token processor.
TEST_F(ServiceRequests, ATokenGoesToTheHostThatTheConfigurationNamesInEachForm) {
    mServer.On("GET", "/*", qeltest::HttpReply{});
    qeltest::LoopbackServer plain({.mSecurity = qeltest::LoopbackServer::Security::kPlainHttp});
    plain.On("GET", "/*", qeltest::HttpReply{});
    ASSERT_EQ(mService->ConfigureCached(mCloud.EntryUrl()), kSuccess);
    const Calls first;
    Get(first, mCloud.EntryUrl());
    mHost.Request(0).Grant("T");
    ASSERT_EQ(first.First()->GetStatusCode(), 200);
    const std::string port = mServer.Host().substr(mServer.Host().rfind(':') + 1);
    const qeltest::TraceRecorder trace("CachedZUATokenAuthProcessor", 1);

    const struct {
        std::string mHost;
        bool mIsOwn;
    } kCases[] = {
        {"127.0.0.1", true},
        {mServer.Host(), true},
        {mServer.Url(), true},
        {"HTTPS://127.0.0.1:" + port + "/api?key=k", true},
        {"127.0.0.1:1", false},
        {"https://127.0.0.1", false},
        {"http://127.0.0.1:" + port, false},
        {"127.0.0.10", false},
    };
    std::size_t traced = 0;
    for (const auto& [host, isOwn] : kCases) {
        SCOPED_TRACE(host);
        SampleService service;
        ASSERT_EQ(service.ConfigureForCachedZUATokenAuthProcessor(host, "client", "secret", {{"read", "write"}},
                                                                  "https://example.test/api",
                                                                  OnConnectivityError::kTerminateRequest),
                  kSuccess);
        // Twice to the one origin, and once over plain http, which no host names.
        for (const std::string& url : {mServer.Url("/own?sig=s"), mServer.Url("/again"), plain.Url("/plain")}) {
            const Calls calls;
            ASSERT_EQ(service.HttpGet(NewID(), calls, url, {}, {}, true), kSuccess);
            EXPECT_EQ(calls.First()->GetStatusCode(), 200) << url;
        }
        const auto sent = mServer.Requests();
        for (const auto& request : {sent.at(sent.size() - 2), sent.back()}) {
            EXPECT_EQ(request.Header("Authorization"), isOwn ? std::optional<std::string>("Bearer T") : std::nullopt);
        }
        EXPECT_EQ(plain.Requests().back().Header("Authorization"), std::nullopt);

        Texts expected{"Sent without the token, not https: " + plain.Url() + "\n"};
        if (!isOwn) {
            expected.insert(expected.begin(), "Sent without the token, not the service's own: " + mServer.Url() + "\n");
        }
        const Texts lines = trace.Lines();
        EXPECT_EQ(Texts(lines.begin() + std::min(traced, lines.size()), lines.end()), expected);
        traced = lines.size();
    }
    EXPECT_EQ(mHost.Count(), 1u) << "a token was asked for another host";
}

// Services configured alike share a chain, and each keeps the token to the origins that its configuration names, also
// when the other is gone before the chain is built.
TEST_F(ServiceRequests, ServicesThatShareAChainKeepTheTokenToTheirOriginsWhicheverIsReleased) {
    qeltest::LoopbackServer elsewhere;
    elsewhere.On("GET", "/*", qeltest::HttpReply{});
    auto first = std::make_shared<SampleService>();
    ASSERT_EQ(first->ConfigureCached(mCloud.EntryUrl()), kSuccess);
    ASSERT_EQ(mService->ConfigureCached(mCloud.EntryUrl()), kSuccess);
    ASSERT_EQ(first->GetServiceInfo().mInstanceID, mService->GetServiceInfo().mInstanceID);
    first.reset();

    const Calls entry;
    Get(entry, mCloud.EntryUrl());
    mHost.Request(0).Grant("T");
    ASSERT_EQ(entry.First()->GetStatusCode(), 200);
    const Calls taken;
    Get(taken, elsewhere.Url("/taken"));
    ASSERT_EQ(taken.First()->GetStatusCode(), 200);
    EXPECT_EQ(mServer.Requests().back().Header("Authorization"), "Bearer T");
    EXPECT_EQ(elsewhere.Requests().back().Header("Authorization"), std::nullopt);
}

// Services configured alike share a chain and its token, but each names its own origins: a request carries the token
// where the service that sends it says, whichever of them was configured first and whether the others still live. So
// it is also behind a manager of the host's own that hands each call on.
TEST_F(ServiceRequests, ServicesThatShareAChainEachSendTheTokenWhereTheyNameTheirOrigins) {
    qeltest::LoopbackServer first, second;
    for (qeltest::LoopbackServer* server : {&mServer, &first, &second}) {
        server->On("GET", "/*", qeltest::HttpReply{});
    }
    const auto authorization = [&](const SampleService& inService, const qeltest::LoopbackServer& inServer) {
        const Calls calls;
        EXPECT_EQ(inService.HttpGet(NewID(), calls, inServer.Url("/sent"), {}, {}, true), kSuccess);
        EXPECT_EQ(calls.First()->GetStatusCode(), 200);
        return inServer.Requests().back().Header("Authorization");
    };
    const std::optional<std::string> kToken = "Bearer T";
    for (const bool handedOn : {false, true}) {
        SCOPED_TRACE(handedOn ? "through a manager that hands the calls on" : "through the library's manager");
        const auto make = [&] {
            return handedOn ? std::make_shared<SampleService>(qelcore::classref::CreateClassRef<HandingOnManager>())
                            : std::make_shared<SampleService>();
        };
        auto a = make();
        ASSERT_EQ(a->ConfigureCached(mCloud.EntryUrl()), kSuccess);
        a->SetIsServiceOrigin(NamesOnly(mServer, first));
        const auto b = make();
        ASSERT_EQ(b->ConfigureCached(mCloud.EntryUrl()), kSuccess);
        b->SetIsServiceOrigin(NamesOnly(mServer, second));
        ASSERT_EQ(a->GetServiceInfo().mInstanceID, b->GetServiceInfo().mInstanceID);
        if (!handedOn) {
            const Calls entry;
            ASSERT_EQ(a->HttpGet(NewID(), entry, mCloud.EntryUrl(), {}, {}, true), kSuccess);
            mHost.Request(0).Grant("T");
            ASSERT_EQ(entry.First()->GetStatusCode(), 200);
        }

        EXPECT_EQ(authorization(*a, first), kToken);
        EXPECT_EQ(authorization(*b, first), std::nullopt)
            << "the token went to an origin that its service does not name";
        EXPECT_EQ(authorization(*b, second), kToken) << "an origin that its service names went without the token";
        EXPECT_EQ(authorization(*a, second), std::nullopt);
        EXPECT_EQ(authorization(*b, mServer), kToken);

        a.reset();
        EXPECT_EQ(authorization(*b, first), std::nullopt) << "the chain kept the rule of a service that has gone";
        EXPECT_EQ(authorization(*b, second), kToken);
        // One that names nothing of its own has the host and discovery URL of its configuration.
        SampleService c;
        ASSERT_EQ(c.ConfigureCached(mCloud.EntryUrl()), kSuccess);
        EXPECT_EQ(authorization(c, first), std::nullopt);
        EXPECT_EQ(authorization(c, second), std::nullopt);
        EXPECT_EQ(authorization(c, mServer), kToken);
    }
    EXPECT_EQ(mHost.Count(), 1u);
}

// Requests of services that share a chain, sent from several threads at once and held by its throttle until one
// before them ends on another thread, each carry the token where the service that sent them says.
TEST_F(ServiceRequests, ThrottledRequestsFromManyThreadsEachFollowTheirOwnServicesOrigins) {
    qeltest::LoopbackServer first, second;
    for (qeltest::LoopbackServer* server : {&mServer, &first, &second}) {
        server->On("GET", "/*", qeltest::HttpReply{});
    }
    const auto make = [&](const qeltest::LoopbackServer& inOther) {
        auto service = std::make_shared<SampleService>();
        EXPECT_EQ(service->ConfigureRequestThrottling(2, 2), kSuccess);
        EXPECT_EQ(service->ConfigureCached(mCloud.EntryUrl()), kSuccess);
        service->SetIsServiceOrigin(NamesOnly(mServer, inOther));
        return service;
    };
    const std::shared_ptr<SampleService> services[] = {make(first), make(second)};
    {
        const Calls entry;
        ASSERT_EQ(services[0]->HttpGet(NewID(), entry, mCloud.EntryUrl(), {}, {}, true), kSuccess);
        mHost.Request(0).Grant("T");
        ASSERT_EQ(entry.First()->GetStatusCode(), 200);
    }

    // Request n goes from service n % 2 to server n % 3, at the path "/<service>/<n>".
    constexpr int kThreads = 4, kEach = 12;
    const qeltest::LoopbackServer* const servers[] = {&mServer, &first, &second};
    std::vector<Calls> calls(kThreads * kEach);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([&, thread] {
            for (int n = thread * kEach; n < (thread + 1) * kEach; ++n) {
                EXPECT_EQ(services[n % 2]->HttpGet(NewID(), calls[n],
                                                   servers[n % 3]->Url(fmt::format("/{}/{}", n % 2, n)), {}, {}, true),
                          kSuccess);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const Calls& each : calls) {
        EXPECT_EQ(each.First()->GetStatusCode(), 200);
    }
    std::size_t checked = 0;
    for (const auto& [server, owner] : {std::pair{&first, "/0/"}, {&second, "/1/"}, {&mServer, "/"}}) {
        for (const qeltest::HttpRequest& request : server->Requests()) {
            if (request.mPath.find('/', 1) == 2) {
                ++checked;
                EXPECT_EQ(request.Header("Authorization").has_value(), request.mPath.starts_with(owner))
                    << request.mPath;
            }
        }
    }
    EXPECT_EQ(checked, calls.size());
}

// A manager of the host's own may hand a request on later, from a thread of its own. The request still carries the
// token where the service that sent it says, also where a service that shares its chain names other origins.
TEST_F(ServiceRequests, ServicesThatShareAChainKeepTheirOriginsThroughAManagerThatHandsOnLater) {
    qeltest::LoopbackServer first, second;
    for (qeltest::LoopbackServer* server : {&mServer, &first, &second}) {
        server->On("GET", "/*", qeltest::HttpReply{});
    }
    const IServiceManagerRef later = qelcore::classref::CreateClassRef<HandingOnManager>(true);
    auto a = std::make_shared<SampleService>(later);
    ASSERT_EQ(a->ConfigureCached(mCloud.EntryUrl()), kSuccess);
    a->SetIsServiceOrigin(NamesOnly(mServer, first));
    SampleService b(later);
    ASSERT_EQ(b.ConfigureCached(mCloud.EntryUrl()), kSuccess);
    b.SetIsServiceOrigin(NamesOnly(mServer, second));
    const auto authorization = [&](const SampleService& inService, const qeltest::LoopbackServer& inServer) {
        const Calls calls;
        EXPECT_EQ(inService.HttpGet(NewID(), calls, inServer.Url("/sent"), {}, {}, true), kSuccess);
        EXPECT_EQ(calls.First()->GetStatusCode(), 200);
        return inServer.Requests().back().Header("Authorization");
    };
    {
        const Calls entry;
        ASSERT_EQ(a->HttpGet(NewID(), entry, mCloud.EntryUrl(), {}, {}, true), kSuccess);
        mHost.Request(0).Grant("T");
        ASSERT_EQ(entry.First()->GetStatusCode(), 200);
    }

    const std::optional<std::string> kToken = "Bearer T";
    EXPECT_EQ(authorization(*a, first), kToken) << "an origin that its service names went without the token";
    EXPECT_EQ(authorization(b, first), std::nullopt);
    EXPECT_EQ(authorization(b, second), kToken) << "an origin that its service names went without the token";
    EXPECT_EQ(authorization(*a, second), std::nullopt);
    a.reset();
    EXPECT_EQ(authorization(b, first), std::nullopt) << "the chain kept the rule of a service that has gone";
    EXPECT_EQ(authorization(b, second), kToken);
}

// A service that takes no token, configured under the instance ID of one that brings its own, sends through that one's
// chain. It names no origins, yet the token goes no further than its owner says.
TEST_F(ServiceRequests, AServiceWithoutATokenOfItsOwnDoesNotWidenWhereAnothersGoes) {
    qeltest::LoopbackServer elsewhere;
    for (qeltest::LoopbackServer* server : {&mServer, &elsewhere}) {
        server->On("GET", "/*", qeltest::HttpReply{});
    }
    const ServiceInstanceID id = qelcore::Guid::CreateUnique();
    ASSERT_EQ(mService->ConfigureAuthorising(mRejections.Adder(), id), kSuccess);
    mService->SetIsServiceOrigin(NamesOnly(mServer));
    SetToken("Bearer A");
    SampleService plain;
    ASSERT_EQ(plain.Configure(id, "client", "secret", {{"read"}}, OnConnectivityError::kTerminateRequest), kSuccess);
    for (const std::string& url : {mServer.Url("/own"), elsewhere.Url("/taken")}) {
        const Calls calls;
        ASSERT_EQ(plain.HttpGet(NewID(), calls, url, {}, {}, true), kSuccess);
        EXPECT_EQ(calls.First()->GetStatusCode(), 200) << url;
    }
    EXPECT_EQ(mServer.Requests().back().Header("Authorization"), "Bearer A");
    EXPECT_EQ(elsewhere.Requests().back().Header("Authorization"), std::nullopt);
}

// A host may give its service one instance ID for good, and make the service anew, as when the user moves to another
// stage. The new one sends its token to the origins that it names, also while a request of the old one is under way.
TEST_F(ServiceRequests, AServiceMadeAnewUnderItsInstanceIDSendsItsTokenToItsOwnOrigins) {
    qeltest::LoopbackServer stage;
    for (qeltest::LoopbackServer* server : {&mServer, &stage}) {
        server->On("GET", "/*", qeltest::HttpReply{});
    }
    const ServiceInstanceID id = qelcore::Guid::CreateUnique();
    ASSERT_EQ(mService->ConfigureAuthorising(mRejections.Adder(), id), kSuccess);
    mService->SetIsServiceOrigin(NamesOnly(stage));
    SetToken("Bearer old");
    stage.Hold();
    const Calls underWay;
    Get(underWay, stage.Url("/under-way"));
    ASSERT_TRUE(stage.WaitForHeld(1));
    mService.reset();

    SampleService renewed;
    ASSERT_EQ(renewed.ConfigureAuthorising(mRejections.Adder(), id), kSuccess);
    renewed.SetIsServiceOrigin(NamesOnly(mServer));
    ASSERT_EQ(renewed.SetAuthToken("Bearer new", qelnet::kHEADER_AUTHORIZATION), kSuccess);
    stage.Release();
    EXPECT_EQ(underWay.First()->GetStatusCode(), 200);
    EXPECT_EQ(stage.Requests().at(0).Header("Authorization"), "Bearer old");
    for (const std::string& url : {mServer.Url("/own"), stage.Url("/not-any-more")}) {
        const Calls calls;
        ASSERT_EQ(renewed.HttpGet(NewID(), calls, url, {}, {}, true), kSuccess);
        EXPECT_EQ(calls.First()->GetStatusCode(), 200) << url;
    }
    EXPECT_EQ(mServer.Requests().back().Header("Authorization"), "Bearer new");
    EXPECT_EQ(stage.Requests().back().Header("Authorization"), std::nullopt);
}

// A host switches stages by making a new service under the instance ID of the old, which names another host, and then
// letting the old one go; or it lets the old one go first. Either way a token goes only to the origins of the service
// that was given it. While the old one lives, the new one is refused and stays unconfigured.
TEST_F(ServiceRequests, AServiceRefusedItsInstanceIDSendsNothingUntilItIsConfiguredAgain) {
    qeltest::LoopbackServer stage;
    for (qeltest::LoopbackServer* server : {&mServer, &stage}) {
        server->On("GET", "/*", qeltest::HttpReply{});
    }
    const auto authorization = [](const qeltest::LoopbackServer& inServer) {
        return inServer.Requests().back().Header("Authorization");
    };
    for (const bool newFirst : {true, false}) {
        SCOPED_TRACE(newFirst ? "the new service made first" : "the old service released first");
        const ServiceInstanceID id = qelcore::Guid::CreateUnique();
        auto old = std::make_shared<SampleService>();
        ASSERT_EQ(old->ConfigureAuthorising(mRejections.Adder(), id), kSuccess);
        old->SetIsServiceOrigin(NamesOnly(stage));
        ASSERT_EQ(old->SetAuthToken("Bearer old", qelnet::kHEADER_AUTHORIZATION), kSuccess);

        SampleService renewed;
        const auto configure = [&] {
            const qelcore::Result result = renewed.ConfigureAuthorising(mRejections.Adder(), id);
            renewed.SetIsServiceOrigin(NamesOnly(mServer));
            return result;
        };
        const auto get = [&](const SampleService& inService, const std::string& inURL) {
            const Calls calls;
            const qelcore::Result result = inService.HttpGet(NewID(), calls, inURL, {}, {}, true);
            if (result == kSuccess) {
                EXPECT_EQ(calls.First()->GetStatusCode(), 200) << inURL;
            }
            return result;
        };
        if (newFirst) {
            const std::size_t sent = mServer.RequestCount() + stage.RequestCount();
            const qeltest::AssertionRecorder assertions;
            EXPECT_EQ(configure(), 0xA00F000E);
            EXPECT_FALSE(renewed.IsConfigured());
            EXPECT_EQ(renewed.SetAuthToken("Bearer new", qelnet::kHEADER_AUTHORIZATION), 0xA00F000E);
            EXPECT_EQ(get(renewed, stage.Url("/stage")), 0xA0CB000D);
            EXPECT_EQ(get(renewed, mServer.Url("/own")), 0xA0CB000D);
            EXPECT_EQ(assertions.Messages(), Texts(2, "invalid service info: instance ID is required"));
            EXPECT_EQ(mServer.RequestCount() + stage.RequestCount(), sent) << "a refused service sent a request";

            ASSERT_EQ(get(*old, stage.Url("/stage")), kSuccess);
            EXPECT_EQ(authorization(stage), "Bearer old");
        }
        old.reset();
        ASSERT_EQ(configure(), kSuccess);
        ASSERT_EQ(renewed.SetAuthToken("Bearer new", qelnet::kHEADER_AUTHORIZATION), kSuccess);
        ASSERT_EQ(get(renewed, mServer.Url("/own")), kSuccess);
        EXPECT_EQ(authorization(mServer), "Bearer new");
        ASSERT_EQ(get(renewed, stage.Url("/stage")), kSuccess);
        EXPECT_EQ(authorization(stage), std::nullopt);
    }
    EXPECT_FALSE(std::ranges::any_of(stage.Requests(), [](const auto& inRequest) {
        return inRequest.Header("Authorization") == "Bearer new";
    })) << "the new token reached the old service's host";
}

// A service that brings its own token says in the trace of its processor what went without it: the origin, and nothing
// of the path or query, which may name the user. At level 0 the category says nothing.
TEST_F(ServiceRequests, AnAuthorisingServiceTracesOnceForEachOriginWhatWentWithoutItsToken) {
    qeltest::LoopbackServer elsewhere;
    qeltest::LoopbackServer plain({.mSecurity = qeltest::LoopbackServer::Security::kPlainHttp});
    for (qeltest::LoopbackServer* server : {&mServer, &elsewhere, &plain}) {
        server->On("GET", "/*", qeltest::HttpReply{});
    }
    const qeltest::TraceRecorder trace("AuthorizationProcessor", 1);
    const std::string own = qelnet::GetHTTPSOriginOfHost(mServer.Host()).value();
    ASSERT_EQ(mService->ConfigureAuthorising(), kSuccess);
    mService->SetIsServiceOrigin([own](const std::string& inOrigin) { return inOrigin == own; });
    SetToken("Bearer A");
    const auto get = [&](const std::string& inURL) {
        const Calls calls;
        Get(calls, inURL);
        EXPECT_EQ(calls.First()->GetStatusCode(), 200) << inURL;
    };
    for (const std::string& url : {mServer.Url("/own"), elsewhere.Url("/users/alice@example.com/avatar.jpg?s=1#f"),
                                   elsewhere.Url("/b"), plain.Url("/a;jsessionid=0A1B2C"), plain.Url("/b")}) {
        get(url);
    }
    // A URL without an origin, such as a relative link from an answer, is refused unsent and says nothing of its path.
    for (const char* url : {"/users/alice@example.com/avatar.jpg", "mailto:alice@example.com",
                            "https://127.0.0.1:0/users/alice@example.com"}) {
        const Calls calls;
        EXPECT_EQ(mService->HttpGet(NewID(), calls, url, {}, {}, true), kErrorRequestRefused) << url;
    }
    EXPECT_EQ(mServer.Requests().back().Header("Authorization"), "Bearer A");
    const Texts expected{"Sent without the token, not the service's own: " + elsewhere.Url() + "\n",
                         "Sent without the token, not https: " + plain.Url() + "\n"};
    EXPECT_EQ(trace.Lines(), expected);

    qeltest::LoopbackServer quiet;
    quiet.On("GET", "/*", qeltest::HttpReply{});
    qelcore::debug::SetTraceLevel("AuthorizationProcessor", 0);
    get(quiet.Url("/quiet"));
    EXPECT_EQ(trace.Lines(), expected);
}

// A service that brings its own token and names its origins keeps the token to them, whether it names them before
// or after it was given a token, and whatever host a link in an answer names.
TEST_F(ServiceRequests, AnAuthorisingServiceThatNamesItsOriginsSendsItsTokenOnlyThere) {
    qeltest::LoopbackServer elsewhere;
    elsewhere.On("GET", "/*", qeltest::HttpReply{});
    mServer.On("GET", "/own", qeltest::HttpReply{});
    const std::string own = qelnet::GetHTTPSOriginOfHost(mServer.Host()).value();
    for (const bool tokenFirst : {false, true}) {
        SCOPED_TRACE(tokenFirst ? "token, then origins" : "origins, then token");
        SampleService authorising;
        authorising.ConfigureAuthorising();
        if (tokenFirst) {
            ASSERT_EQ(authorising.SetAuthToken("Bearer A", qelnet::kHEADER_AUTHORIZATION), kSuccess);
        }
        authorising.SetIsServiceOrigin([own](const std::string& inOrigin) { return inOrigin == own; });
        if (!tokenFirst) {
            ASSERT_EQ(authorising.SetAuthToken("Bearer A", qelnet::kHEADER_AUTHORIZATION), kSuccess);
        }
        for (const std::string& url : {mServer.Url("/own"), elsewhere.Url("/taken")}) {
            const Calls calls;
            ASSERT_EQ(authorising.HttpGet(NewID(), calls, url, {}, {}, true), kSuccess);
            EXPECT_EQ(calls.First()->GetStatusCode(), 200) << url;
        }
        EXPECT_EQ(mServer.Requests().back().Header("Authorization"), "Bearer A");
        EXPECT_EQ(elsewhere.Requests().back().Header("Authorization"), std::nullopt);
    }
}

// A request that went without the token leaves nothing of that behind, whichever way it ends: its identifier, used
// again for the service's own origin, carries the token there.
TEST_F(ServiceRequests, ARequestSentWithoutTheTokenLeavesItsIdentifierFreeAsItEnds) {
    qeltest::LoopbackServer elsewhere;
    qeltest::HALService closed({.mStart = false});
    for (qeltest::LoopbackServer* server : {&mServer, &elsewhere}) {
        server->On("GET", "/*", qeltest::HttpReply{});
    }
    ASSERT_EQ(mService->ConfigureAuthorising(), kSuccess);
    mService->SetIsServiceOrigin(NamesOnly(mServer));
    SetToken("Bearer A");
    const struct {
        const char* mRoad;
        std::string mURL;
        qelnet::Headers mHeaders;
    } kRoads[] = {
        {"answered", elsewhere.Url("/taken"), {}},
        {"failed", closed.EntryUrl(), {}},
        {"refused", elsewhere.Url("/taken"), {{"X-Note", "a\nb"}}},
    };
    for (const auto& road : kRoads) {
        SCOPED_TRACE(road.mRoad);
        const qelnet::RequestID id = NewID();
        const Calls ended;
        if (mService->HttpGet(id, ended, road.mURL, road.mHeaders, {}, true) == kSuccess) {
            ended.First();
        }
        const Calls own;
        Get(own, mServer.Url("/own"), id);
        EXPECT_EQ(own.First()->GetStatusCode(), 200);
        EXPECT_EQ(mServer.Requests().back().Header("Authorization"), "Bearer A");
    }
    EXPECT_EQ(elsewhere.Requests().back().Header("Authorization"), std::nullopt);
}

// A service keeps its token to the origins that it names also through a manager of the host's own that hands the
// registration on to the library's, which then builds the chain from the bare ServiceInfo.
TEST_F(ServiceRequests, AServiceKeepsItsTokenToItsOriginsThroughAManagerThatHandsItOn) {
    qeltest::LoopbackServer elsewhere;
    for (qeltest::LoopbackServer* server : {&mServer, &elsewhere}) {
        server->On("GET", "/*", qeltest::HttpReply{});
    }
    SampleService service(qelcore::classref::CreateClassRef<HandingOnManager>());
    ASSERT_EQ(service.ConfigureAuthorising(), kSuccess);
    service.SetIsServiceOrigin(NamesOnly(mServer));
    ASSERT_EQ(service.SetAuthToken("Bearer A", qelnet::kHEADER_AUTHORIZATION), kSuccess);
    for (const std::string& url : {mServer.Url("/own"), elsewhere.Url("/taken")}) {
        const Calls calls;
        ASSERT_EQ(service.HttpGet(NewID(), calls, url, {}, {}, true), kSuccess);
        EXPECT_EQ(calls.First()->GetStatusCode(), 200) << url;
    }
    EXPECT_EQ(mServer.Requests().back().Header("Authorization"), "Bearer A");
    EXPECT_EQ(elsewhere.Requests().back().Header("Authorization"), std::nullopt);
}

} // namespace
} // namespace qelappsupport::cloudservice::test

namespace qelappsupport::cloudservice::test {
namespace {

// A document whose conversion reads a resource of its own, as a host's may.
struct Enclosing {
    qelcore::Result mInner = kErrorEmptyPayload;
};

qelnet::Payload& EnclosedPayload() {
    static qelnet::Payload sPayload;
    return sPayload;
}

// A document whose conversion does what the test sets, as a host's may: hand work to another thread and wait for it.
struct Hooked {
    qelcore::Result mResult = kSuccess;
};

std::function<qelcore::Result()>& ConversionHook() {
    static std::function<qelcore::Result()> sHook;
    return sHook;
}

// A document that a host keeps as the values it read, to change some of them and send them back.
struct Kept {
    qelcore::serialization::grammar::object mValues;
};

} // namespace
} // namespace qelappsupport::cloudservice::test

template <>
struct qelcore::serialization::JSONConvert<qelappsupport::cloudservice::test::Enclosing> {
    static qelappsupport::cloudservice::test::Enclosing FromJSON(const JSONValue& /*inValue*/) {
        using namespace qelappsupport::cloudservice;
        test::SampleDocument enclosed;
        return {JSONServiceResource<test::SampleDocument>().GetDTOFromPayload(test::EnclosedPayload(), enclosed)};
    }
};

template <>
struct qelcore::serialization::JSONConvert<qelappsupport::cloudservice::test::Hooked> {
    static qelappsupport::cloudservice::test::Hooked FromJSON(const JSONValue& /*inValue*/) {
        const auto& hook = qelappsupport::cloudservice::test::ConversionHook();
        return {hook ? hook() : qelcore::kSuccess};
    }
};

template <>
struct qelcore::serialization::JSONConvert<qelappsupport::cloudservice::test::Kept> {
    static qelappsupport::cloudservice::test::Kept FromJSON(const JSONValue& inValue) {
        return {qelcore::serialization::FromJSON<grammar::object>(inValue)};
    }
};

namespace qelappsupport::cloudservice::test {
namespace {

// Two documents that each come to about three fifths of the bound: the one read within the other's reading, on the
// same thread, cannot wait for it to end.
TEST_F(ServiceRequests, AResourceReadWithinAnothersReadingDoesNotWaitForIt) {
    const std::string document = MakeListing("0", (17 << 20) / 10);
    EnclosedPayload() = qelnet::MakePayload(document);
    const qelnet::Payload enclosing = qelnet::MakePayload(document);
    auto read = std::make_shared<std::packaged_task<qelcore::Result()>>([enclosing] {
        Enclosing dto;
        const qelcore::Result result = JSONServiceResource<Enclosing>().GetDTOFromPayload(enclosing, dto);
        return result == kSuccess ? dto.mInner : result;
    });
    std::future<qelcore::Result> result = read->get_future();
    // Detached, so that a reading that waits for itself fails the test instead of holding it.
    std::thread([read] { (*read)(); }).detach();
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready) << "the enclosed reading waits for its encloser";
    EXPECT_EQ(result.get(), kSuccess);
}

// What a host's conversion gives when the work that it waits for does not come, as it gives up waiting.
constexpr qelcore::Result kGaveUp = 0xA0CBFFFF;
constexpr auto kGivesUpAfter = 10s * qeltest::kSanitizerFactor;

template <typename DTO>
qelcore::Result Read(const qelnet::Payload& inPayload) {
    DTO dto;
    const qelcore::Result result = JSONServiceResource<DTO>().GetDTOFromPayload(inPayload, dto);
    if constexpr (std::same_as<DTO, Hooked>) {
        return result == kSuccess ? dto.mResult : result;
    }
    return result;
}

// A reading on a thread of its own, detached, so that one that never ends fails the test instead of holding it.
std::future<qelcore::Result> ReadApart(std::function<qelcore::Result()> inRead) {
    auto task = std::make_shared<std::packaged_task<qelcore::Result()>>(std::move(inRead));
    std::future<qelcore::Result> result = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    return result;
}

qelcore::Result WithinPatience(std::future<qelcore::Result>& ioResult, std::chrono::seconds inPatience) {
    return ioResult.wait_for(inPatience) == std::future_status::ready ? ioResult.get() : kGaveUp;
}

// A host's conversion hands a second resource to another thread and waits for it: to a worker, or to a thread that
// starts a reading of its own first, as a main thread may. Each of the three real listings loads at once.
TEST_F(ServiceRequests, AReadingThatAConversionWaitsForOnAnotherThreadEnds) {
    const qelnet::Payload listing = qelnet::MakePayload(MakeListing(kListed, 8 << 20));
    for (const bool isBusyFirst : {false, true}) {
        SCOPED_TRACE(isBusyFirst ? "a thread that starts a reading first" : "a worker");
        // Shared with the readings, which may outlive a row that fails.
        struct Row {
            std::promise<void> mConverting;
            std::packaged_task<qelcore::Result()> mSecond;
            std::future<qelcore::Result> mSecondResult = mSecond.get_future();
        };
        const auto row = std::make_shared<Row>(
            Row{.mSecond = std::packaged_task<qelcore::Result()>([listing] { return Read<SampleDocument>(listing); })});
        ConversionHook() = [row, isBusyFirst] {
            row->mConverting.set_value();
            if (!isBusyFirst) {
                std::thread(std::move(row->mSecond)).detach();
            }
            return WithinPatience(row->mSecondResult, kGivesUpAfter);
        };
        std::future<qelcore::Result> first = ReadApart([listing] { return Read<Hooked>(listing); });
        if (isBusyFirst) {
            ASSERT_EQ(row->mConverting.get_future().wait_for(kGivesUpAfter), std::future_status::ready);
            const auto begin = std::chrono::steady_clock::now();
            EXPECT_EQ(Read<SampleDocument>(listing), kSuccess);
            EXPECT_LT(std::chrono::steady_clock::now() - begin, kGivesUpAfter / 2) << "its own reading waited";
            row->mSecond();
        }
        EXPECT_EQ(WithinPatience(first, 2 * kGivesUpAfter), kSuccess);
    }
}

// Readings whose conversions are held do not hold up another: a listing of 2 MB beside six documents whose
// conversions take long, and one of 6.3 MB beside six of 3.1 MB.
TEST_F(ServiceRequests, AReadingGoesAheadWhileOthersAreUnderWay) {
    constexpr int kOthers = 6;
    for (const auto& [name, size, othersSize] : {std::tuple{"2 MB beside six slow conversions", 2'000'000, 3'000'000},
                                                 std::tuple{"6.3 MB beside six of 3.1 MB", 6'300'000, 3'100'000}}) {
        SCOPED_TRACE(name);
        const qelnet::Payload own = qelnet::MakePayload(MakeListing(kListed, size));
        const qelnet::Payload others = qelnet::MakePayload(MakeListing(kListed, othersSize));
        // Shared with the readings, which may outlive a row that fails.
        struct Row {
            std::promise<void> mRelease;
            std::shared_future<void> mReleased = mRelease.get_future().share();
            std::atomic<int> mConverting = 0;
        };
        const auto row = std::make_shared<Row>();
        ConversionHook() = [row] {
            ++row->mConverting;
            return row->mReleased.wait_for(kGivesUpAfter) == std::future_status::ready ? kSuccess : kGaveUp;
        };
        std::vector<std::future<qelcore::Result>> held;
        for (int index = 0; index < kOthers; ++index) {
            held.push_back(ReadApart([others] { return Read<Hooked>(others); }));
        }
        ASSERT_TRUE(qeltest::WaitUntil([&] { return row->mConverting == kOthers; }));
        std::future<qelcore::Result> mine = ReadApart([own] { return Read<SampleDocument>(own); });
        EXPECT_EQ(WithinPatience(mine, kGivesUpAfter / 2), kSuccess) << "it waited for the others";
        row->mRelease.set_value();
        for (std::future<qelcore::Result>& other : held) {
            EXPECT_EQ(WithinPatience(other, 2 * kGivesUpAfter), kSuccess);
        }
    }
}

// A host compiled against an earlier header holds a JSONReadCost while it reads a text whole: it is refused only by
// its own text, and never waits for another's.
TEST_F(ServiceRequests, AReadingOfAnEarlierHostIsBoundedAloneAndWaitsForNone) {
    const auto listing = std::make_shared<const std::string>(MakeListing(kListed, 8 << 20));
    const detail::JSONReadCost held(*listing);
    std::future<qelcore::Result> other = ReadApart([listing] {
        const detail::JSONReadCost cost(*listing);
        return qelcore::serialization::JSONParseOrThrow(*listing).empty() ? kErrorMalformedPayload : kSuccess;
    });
    EXPECT_EQ(WithinPatience(other, kGivesUpAfter), kSuccess);
    EXPECT_NO_THROW(detail::JSONReadCost(MakeListing("0", kReadWholeJSONSize)));
    EXPECT_THROW(detail::JSONReadCost(MakeListing("0", kReadWholeJSONSize + 16)),
                 qelcore::serialization::parse_exception);
}

// A host that keeps the values of a resource may change one of them: the others stay as they were read, however alike.
TEST_F(ServiceRequests, AValueThatAHostKeepsAndChangesIsItsOwn) {
    using namespace qelcore::serialization;
    const qelnet::Payload payload = qelnet::MakePayload(
        R"({"audio":{},"video":{},"gain":0,"pan":0,"mode":"a","view":"a","on":true,"solo":true,"tags":[],"keys":[]})");
    Kept kept;
    ASSERT_EQ(JSONServiceResource<Kept>().GetDTOFromPayload(payload, kept), kSuccess);
    grammar::object& values = kept.mValues;
    AddToObject(*values.at("audio"), "gain", 3);
    *values.at("gain") = std::int64_t{3};
    *values.at("mode") = qelcore::UTF8String("b");
    *values.at("on") = false;
    AppendToArray(*values.at("tags"), "voice");
    EXPECT_EQ(GetJSONUTF8String(kept.mValues),
              R"({"audio":{"gain":3},"gain":3,"keys":[],"mode":"b","on":false,"pan":0,"solo":true,"tags":["voice"],)"
              R"("video":{},"view":"a"})");
}

} // namespace
} // namespace qelappsupport::cloudservice::test
