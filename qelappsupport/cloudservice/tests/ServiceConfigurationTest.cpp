/*
 * These tests cover how a service is configured, how it obtains a token and how the service
 * manager keeps one processor chain for each instance ID. A service passes its configuration and
 * requests to a manager, which is shared for as long as something holds it, so many tests keep a
 * reference or a service alive on purpose. Registration, token setting and requests are checked by
 * their result codes, and the recorded assertion messages show which refusals are also reported to
 * the developer. One test puts a recording manager in place of the library's to see exactly what a
 * service hands on.
 */
#include <qelappsupport/cloudservice/src/ServiceClientUtils.h>
#include <qelappsupport/cloudservice/src/ServiceManager.h>
#include <qelappsupport/cloudservice/tests/Samples.h>
#include <tests/support/Recorders.h>
#include <tests/support/TokenHost.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace qelappsupport::cloudservice::test {
namespace {

using qelcore::Guid;
using qelcore::kSuccess;
using qelcore::Result;
using Texts = std::vector<std::string>;
using enum OnConnectivityError;

// A fresh ID keeps the entry apart from those of other services in the shared manager.
ServiceInfo NewInfo() {
    return {.mInstanceID = Guid::CreateUnique()};
}

TEST(ServiceConfiguration, IsStoredOnceWhateverItsKind) {
    const std::function<Result(SampleService&)> kinds[] = {
        [](SampleService& ioService) { return ioService.ConfigurePlain(); },
        [](SampleService& ioService) { return ioService.ConfigureCached(); },
        [](SampleService& ioService) { return ioService.ConfigureAuthorising(); },
    };
    for (const auto& first : kinds) {
        qeltest::AssertionRecorder assertions;
        SampleService service;
        // Throttling is set before the service is configured, does not itself count as
        // configuring, and is refused afterwards.
        EXPECT_EQ(service.ConfigureRequestThrottling(3, 7), kSuccess);
        EXPECT_FALSE(service.IsConfigured());
        EXPECT_EQ(first(service), kSuccess);
        EXPECT_TRUE(service.IsConfigured());
        const Guid id = service.GetServiceInfo().mInstanceID;

        // Each kind is tried against each, itself included, so repeating the same configuration is
        // refused as well.
        for (const auto& second : kinds) {
            EXPECT_EQ(second(service), 0xA00F0001);
        }
        EXPECT_EQ(service.ConfigureRequestThrottling(1, 1), 0xA00F0001);
        // Three refused configurations and one refused throttling change give four equal messages.
        EXPECT_EQ(assertions.Messages(), Texts(4, "trying to configure an already configured service"));

        const ServiceInfo info = service.GetServiceInfo();
        // The row is recognised by its address in the table: index 1 is the cached kind and index
        // 2 the authorising one.
        const bool isCached = &first == &kinds[1];
        const bool isAuthorising = &first == &kinds[2];
        EXPECT_EQ(info.mInstanceID, id);
        // Still the limits from before the configuration; the refused call with 1 and 1 left no
        // trace.
        EXPECT_EQ(std::pair(info.mReadThrottleLimit, info.mWriteThrottleLimit), std::pair(3, 7));
        EXPECT_EQ(info.mClientSecret, isAuthorising ? "" : "secret");
        EXPECT_EQ(info.mNeedANewAuthTokenFunction.empty(), !isAuthorising);
        EXPECT_EQ(info.mRequiresZUA, isCached);
        EXPECT_EQ(service.GetDiscoveryURL(), isCached ? "https://example.test/api" : "");
    }
}

TEST(ServiceConfiguration, NeedsCredentialsAndScopes) {
    qeltest::AssertionRecorder assertions;
    SampleService service;
    // Each row leaves out one of client ID, secret and scopes, and both ways of configuring must
    // refuse it. The result is the same code as for configuring twice, but here no assertion is
    // raised.
    const std::tuple<std::string, std::string, Scopes> gaps[] = {
        {"", "s", {{"a"}}}, {"c", "", {{"a"}}}, {"c", "s", {}}};
    for (const auto& [id, secret, scopes] : gaps) {
        EXPECT_EQ(service.Configure(Guid::CreateUnique(), id, secret, scopes, kRetryRequest), 0xA00F0001);
        EXPECT_EQ(service.ConfigureForCachedZUATokenAuthProcessor("h", id, secret, scopes, "u", kRetryRequest),
                  0xA00F0001);
    }
    // Six refusals have left the service free to be configured. A null instance ID is accepted at
    // this point, although the manager refuses one.
    EXPECT_EQ(service.Configure(Guid(), "c", "s", {{"a"}}, kRetryRequest), kSuccess);
    EXPECT_TRUE(service.IsConfigured());
    EXPECT_FALSE(service.GetServiceInfo().mRequiresZUA);
    EXPECT_EQ(assertions.Count(), 0u);
}

TEST(ServiceConfiguration, OnlyEqualClientsShareAnInstanceID) {
    struct Client {
        std::string mHost, mURL, mID, mSecret, mScopes;
        OnConnectivityError mPolicy = kRetryRequest;

        // Uses a new service for each call, so equal IDs can come only from equal configurations
        // and not from a shared object.
        Guid InstanceID() const {
            SampleService service;
            service.ConfigureForCachedZUATokenAuthProcessor(mHost, mID, mSecret, GetScopesFromString(mScopes, ","),
                                                            mURL, mPolicy);
            return service.GetServiceInfo().mInstanceID;
        }
    };
    // The first row is the reference and the next six each change one field. The last four move a
    // boundary between fields: "ab" with "cd" and "a" with "bcd" both join to "abcd", so an ID
    // made from the joined text alone would be the same for both.
    const Client clients[] = {
        {"ab", "cd", "ef", "gh", "ij,kl"},
        {"ab", "cd", "ef", "gh", "ij,kl", kTerminateRequest},
        {"XX", "cd", "ef", "gh", "ij,kl"},
        {"ab", "XX", "ef", "gh", "ij,kl"},
        {"ab", "cd", "XX", "gh", "ij,kl"},
        {"ab", "cd", "ef", "XX", "ij,kl"},
        {"ab", "cd", "ef", "gh", "ij,XX"},
        // The same bytes as the first, cut elsewhere.
        {"a", "bcd", "ef", "gh", "ij,kl"},
        {"ab", "cd", "efg", "h", "ij,kl"},
        {"ab", "cd", "ef", "ghij", "kl"},
        {"ab", "cd", "ef", "gh", "ijkl"},
    };
    // Starting with the null ID makes a client that got no ID fail like a duplicate.
    std::set<Guid> seen{Guid()};
    for (const Client& client : clients) {
        EXPECT_TRUE(seen.insert(client.InstanceID()).second) << "row " << &client - clients;
    }
    // The order of the scopes does not count: "kl,ij" gives the ID of "ij,kl".
    EXPECT_EQ((Client{"ab", "cd", "ef", "gh", "kl,ij"}.InstanceID()), clients[0].InstanceID());
}

TEST(ServiceConfiguration, OnlyTheServiceThatRegisteredUnregisters) {
    // Held throughout, so that the last registration meets the same manager and not a new, empty
    // one.
    const IServiceManagerRef manager = CreateServiceManager();
    const ServiceInfo info = NewInfo();
    const auto renew = [](const auto&) {};
    {
        SampleService owner;
        EXPECT_EQ(owner.ConfigureAuthorising(renew, info.mInstanceID), kSuccess);
        // This temporary service is refused and destroyed at the end of the statement. Its
        // destructor must not remove the owner's entry, which the next line proves by being
        // refused too.
        EXPECT_EQ(SampleService().ConfigureAuthorising(renew, info.mInstanceID), 0xA00F000E);
        EXPECT_EQ(manager->RegisterService(info), 0xA00F000E);
    }
    // Succeeds because the owner's destructor has removed its entry.
    EXPECT_EQ(manager->RegisterService(info), kSuccess);
}

TEST(ServiceConfiguration, AServiceWithoutManagerRefusesWork) {
    qeltest::AssertionRecorder assertions;
    SampleService service(nullptr);
    // Without a manager this way of configuring throws, whereas the calls below report the problem
    // by their result.
    EXPECT_THROW(service.ConfigureAuthorising(), qelcore::config::NullPtrException);
    EXPECT_EQ(service.SetAuthToken("Bearer T", qelnet::kHEADER_AUTHORIZATION), 0xA0CB000D);
    EXPECT_EQ(service.HttpGet({}, {}, "https://example.test/", {}, {}, true), 0xA0CB000D);
}

TEST(ServiceToken, IsFetchedWithTheServicesCredentials) {
    qeltest::AssertionRecorder assertions;
    Texts tokens;
    const auto receive = [&](Result, const ZUAToken& inToken) { tokens.push_back(inToken.ToString()); };

    SampleService service;
    // The service has no configuration yet, and so no scopes; this refusal raises the one
    // assertion checked below.
    EXPECT_EQ(service.FetchZUATokenAsync(receive, false), 0xA0CB001C);
    service.ConfigureCached();
    // The credentials are there now, but no token host exists until further down, so the fetch
    // fails with another code and without an assertion.
    EXPECT_EQ(service.FetchZUATokenAsync(receive, false), 0xA0CB0011);
    EXPECT_EQ(assertions.Messages(), Texts{"Scopes not set in Service, cannot fetch token"});

    qeltest::TokenHost host;
    EXPECT_EQ(service.FetchZUATokenAsync(receive, false), kSuccess);
    const qeltest::TokenRequest request = host.Request(0);
    EXPECT_EQ((Texts{request.mClientID, request.mClientSecret, request.mScopes}),
              (Texts{"client", "secret", "read,write"}));
    request.Grant("T");
    // T is served again without asking the host. The call with true asks although T is still
    // there, which is why its request has index 1 and the tokens arrive as T, T, U.
    EXPECT_EQ(service.FetchZUATokenAsync(receive, false), kSuccess);
    EXPECT_EQ(service.FetchZUATokenAsync(receive, true), kSuccess);
    host.Request(1).Grant("U");
    EXPECT_EQ(tokens, (Texts{"T", "T", "U"}));
}

TEST(ServiceManager, LivesAsLongAsItIsHeld) {
    const ServiceInfo info = NewInfo();
    {
        // An unconfigured service is enough to keep the manager alive. Without it, each
        // CreateServiceManager below would give a new manager, and the second registration would
        // succeed.
        const SampleService holder;
        EXPECT_EQ(CreateServiceManager()->RegisterService(info), kSuccess);
        EXPECT_EQ(CreateServiceManager()->RegisterService(info), 0xA00F000E);
    }
    // The argument false asks for the existing manager without making one, and none is left after
    // the holder has gone.
    EXPECT_FALSE(GetServiceManagerInstance(false));
    // The manager made here is a new one and knows nothing of the earlier registration.
    EXPECT_EQ(CreateServiceManager()->UnregisterService(info), 0xA00F000E);
}

TEST(ServiceManager, KeepsNothingForANullInstanceID) {
    qeltest::AssertionRecorder assertions;
    const IServiceManagerRef manager = CreateServiceManager();
    EXPECT_EQ(manager->SetAuthToken({}, "T", "KEY"), 0xA00F000E);
    EXPECT_EQ(manager->HttpGet({}, {}, {}, "https://example.test/", {}, {}), 0xA0CB000D);
    EXPECT_EQ(manager->RegisterService({}), 0xA00F000E);
    EXPECT_EQ(manager->UnregisterService({}), 0xA00F000E);
    // All four calls are refused, but just two of them raise an assertion.
    EXPECT_EQ(assertions.Messages(), Texts(2, "invalid service info: instance ID is required"));
}

TEST(ServiceManager, TakesATokenOnlyForAChainThatUsesOne) {
    const IServiceManagerRef manager = CreateServiceManager();
    const ServiceInfo plain = NewInfo();
    EXPECT_EQ(manager->SetAuthToken(plain, "T", "KEY"), 0xA00F000E);
    // The refused token still had a side effect: the chain for this ID exists, so there is
    // something to unregister.
    EXPECT_EQ(manager->UnregisterService(plain), kSuccess) << "the chain was built all the same";

    ServiceInfo cached = NewInfo();
    cached.mRequiresZUA = true;
    // A chain that uses a token also needs the name of the header to put it in; an empty one is
    // refused.
    EXPECT_EQ(manager->SetAuthToken(cached, "T", ""), 0xA00F000E);
    EXPECT_EQ(manager->SetAuthToken(cached, "T", "KEY"), kSuccess);
}

// A new-token function through which a test gets control in the middle of the next chain build, which copies it.
struct InterruptsItsCopy {
    explicit InterruptsItsCopy(std::function<void()>& ioInterruption) : mInterruption(ioInterruption) {}
    InterruptsItsCopy(const InterruptsItsCopy& inOther) : mInterruption(inOther.mInterruption) {
        // The exchange empties the shared hook before running it, so one copy is interrupted each
        // time the test sets it. Copies made by the interruption itself, such as those of a nested
        // build, go through undisturbed.
        if (const auto interruption = std::exchange(mInterruption, nullptr)) {
            interruption();
        }
    }
    void operator()(const qelnet::http::AuthToken&) const {}

    // A reference, so that all copies see the hook that the test sets after the function has been
    // stored.
    std::function<void()>& mInterruption;
};

TEST(ServiceManager, KeepsTheFirstOfOverlappingBuildsAndNothingOfAFailedOne) {
    const auto manager = GetServiceManagerInstance(true);
    std::function<void()> interruption;
    ServiceInfo info = NewInfo();
    // The hook is still empty, so storing the function in info interrupts nothing.
    info.mNeedANewAuthTokenFunction = InterruptsItsCopy(interruption);

    // The build fails halfway, as if memory had run out. The exception reaches the caller, and
    // unregistering finds no entry left behind.
    interruption = [] { throw std::bad_alloc(); };
    EXPECT_THROW(manager->RegisterService(info), std::bad_alloc);
    EXPECT_EQ(manager->UnregisterService(info), 0xA00F000E);

    qelnet::http::RequestProcessorPtr first;
    // The outer build is interrupted by a complete build for the same ID. The inner one ends first
    // and is kept, and the outer one has to return that chain instead of its own. The manager must
    // therefore not hold a plain lock while it copies the function.
    interruption = [&] { first = manager->GetOrCreateProcessorChainForRequest(info); };
    const auto second = manager->GetOrCreateProcessorChainForRequest(info);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(manager->GetOrCreateProcessorChainForRequest(info), first);
}

TEST(ServiceManager, MayBeCalledByWhatAChainReleases) {
    const IServiceManagerRef manager = CreateServiceManager();
    auto inner = std::make_shared<SampleService>();
    inner->ConfigureAuthorising();
    const ServiceInfo innerInfo = inner->GetServiceInfo();

    ServiceInfo outer = NewInfo();
    // The new-token function owns the inner service, so whoever releases the last copy of the
    // function also destroys that service.
    outer.mNeedANewAuthTokenFunction = [owned = std::move(inner)](const auto&) {};
    EXPECT_EQ(manager->RegisterService(outer), kSuccess);
    // Clears the test's own copy, so that the chain in the manager holds the last one.
    outer.mNeedANewAuthTokenFunction.clear();

    // Releasing the outer chain destroys the inner service, whose destructor calls the manager
    // again to unregister while this call is still running. That nested call must neither block
    // nor disturb the outer one.
    EXPECT_EQ(manager->UnregisterService(outer), kSuccess);
    // Succeeds only if the nested call has removed the inner service's entry.
    EXPECT_EQ(manager->RegisterService(innerInfo), kSuccess);
}

// A manager of the host's own, written to the interface as a host would write it: it hears each verb by its name.
class RecordingManager final : public IServiceManager {
public:
    // The verbs fill this by position, so the order of the members matters. The data function
    // comes last because just the streaming GET has one, and the others leave it empty.
    struct Heard {
        std::string mVerb;
        Guid mInstanceID;
        qelnet::RequestID mID;
        qelnet::URL mURL;
        qelnet::Payload mPayload;
        qelnet::Headers mHeaders;
        qelnet::Configuration mConfiguration;
        qelnet::CompletionFunction mCompletion;
        qelnet::DataReadyFunction mDataReady;
    };
    std::vector<Heard> mHeard;

    Result RegisterService(const ServiceInfo&) override { return kSuccess; }
    Result UnregisterService(const ServiceInfo&) override { return kSuccess; }
    Result HttpGet(const ServiceInfo& inInfo, const qelnet::RequestID& inID,
                   const qelnet::CompletionFunction& inCompletion, const qelnet::URL& inURL,
                   const qelnet::Headers& inHeaders, const qelnet::Configuration& inConfiguration) override {
        return Hear({"GET", inInfo.mInstanceID, inID, inURL, nullptr, inHeaders, inConfiguration, inCompletion});
    }
    Result HttpStreamingGet(const ServiceInfo& inInfo, const qelnet::RequestID& inID,
                            const qelnet::DataReadyFunction& inDataReady,
                            const qelnet::CompletionFunction& inCompletion, const qelnet::URL& inURL,
                            const qelnet::Headers& inHeaders, const qelnet::Configuration& inConfiguration) override {
        // The streaming GET receives its data function before the completion, but the record takes
        // them the other way round.
        return Hear({"streaming GET", inInfo.mInstanceID, inID, inURL, nullptr, inHeaders, inConfiguration,
                     inCompletion, inDataReady});
    }
    Result HttpHead(const ServiceInfo& inInfo, const qelnet::RequestID& inID,
                    const qelnet::CompletionFunction& inCompletion, const qelnet::URL& inURL,
                    const qelnet::Headers& inHeaders, const qelnet::Configuration& inConfiguration) override {
        return Hear({"HEAD", inInfo.mInstanceID, inID, inURL, nullptr, inHeaders, inConfiguration, inCompletion});
    }
    Result HttpPut(const ServiceInfo& inInfo, const qelnet::RequestID& inID,
                   const qelnet::CompletionFunction& inCompletion, const qelnet::URL& inURL,
                   const qelnet::Payload& inPayload, const qelnet::Headers& inHeaders,
                   const qelnet::Configuration& inConfiguration) override {
        return Hear({"PUT", inInfo.mInstanceID, inID, inURL, inPayload, inHeaders, inConfiguration, inCompletion});
    }
    Result HttpPost(const ServiceInfo& inInfo, const qelnet::RequestID& inID,
                    const qelnet::CompletionFunction& inCompletion, const qelnet::URL& inURL,
                    const qelnet::Payload& inPayload, const qelnet::Headers& inHeaders,
                    const qelnet::Configuration& inConfiguration) override {
        return Hear({"POST", inInfo.mInstanceID, inID, inURL, inPayload, inHeaders, inConfiguration, inCompletion});
    }
    Result HttpPatch(const ServiceInfo& inInfo, const qelnet::RequestID& inID,
                     const qelnet::CompletionFunction& inCompletion, const qelnet::URL& inURL,
                     const qelnet::Payload& inPayload, const qelnet::Headers& inHeaders,
                     const qelnet::Configuration& inConfiguration) override {
        return Hear({"PATCH", inInfo.mInstanceID, inID, inURL, inPayload, inHeaders, inConfiguration, inCompletion});
    }
    Result HttpDel(const ServiceInfo& inInfo, const qelnet::RequestID& inID,
                   const qelnet::CompletionFunction& inCompletion, const qelnet::URL& inURL,
                   const qelnet::Headers& inHeaders, const qelnet::Configuration& inConfiguration) override {
        return Hear({"DELETE", inInfo.mInstanceID, inID, inURL, nullptr, inHeaders, inConfiguration, inCompletion});
    }
    Result SetAuthToken(const ServiceInfo&, const qelnet::http::AuthToken&, const qelnet::HeaderKey&) override {
        return kSuccess;
    }

private:
    Result Hear(Heard inHeard) {
        mHeard.push_back(std::move(inHeard));
        return kSuccess;
    }
};

TEST(ServiceManager, AManagerOfTheHostsOwnHearsEveryVerbWithAllItsArguments) {
    const auto manager = qelcore::classref::CreateClassRef<RecordingManager>();
    SampleService service(manager);
    ASSERT_EQ(service.ConfigurePlain(), kSuccess);
    const qelnet::RequestID id = Guid::CreateUnique();
    const qelnet::URL url = "https://example.test/item";
    const qelnet::Headers own{{"X-Own", "1"}};
    const qelnet::Payload body = qelnet::MakePayload("body");
    // Values picked to be told apart from the expected defaults, so a configuration dropped on the
    // way would show.
    const qelnet::Configuration configuration{.mFollowRedirects = false, .mMaxBodySize = 7};
    int completions = 0;
    const qelnet::CompletionFunction completion = [&](const auto&, const auto&) { ++completions; };
    int chunks = 0;
    const qelnet::DataReadyFunction dataReady = [&](const auto&, const void*, std::size_t, std::size_t, const auto&,
                                                    const auto&) { ++chunks; };

    // The last argument of each call, true, asks for the API key to be added to the caller's
    // headers.
    const struct {
        std::function<Result()> mVerb;
        std::string mName;
        bool mHasBody;
    } verbs[] = {
        {[&] { return service.HttpGet(id, completion, url, own, configuration, true); }, "GET", false},
        {[&] { return service.HttpStreamingGet(id, dataReady, completion, url, own, configuration, true); },
         "streaming GET", false},
        {[&] { return service.HttpHead(id, completion, url, own, configuration, true); }, "HEAD", false},
        {[&] { return service.HttpPut(id, completion, url, body, own, configuration, true); }, "PUT", true},
        {[&] { return service.HttpPost(id, completion, url, body, own, configuration, true); }, "POST", true},
        {[&] { return service.HttpPatch(id, completion, url, body, own, configuration, true); }, "PATCH", true},
        {[&] { return service.HttpDel(id, completion, url, own, configuration, true); }, "DELETE", false},
    };
    for (const auto& verb : verbs) {
        SCOPED_TRACE(verb.mName);
        ASSERT_EQ(verb.mVerb(), kSuccess);
        // Each verb must reach the manager exactly once: after the third row, at index 2, three
        // records are expected.
        ASSERT_EQ(manager->mHeard.size(), static_cast<std::size_t>(&verb - verbs + 1));
        const RecordingManager::Heard& heard = manager->mHeard.back();
        EXPECT_EQ(heard.mVerb, verb.mName);
        EXPECT_EQ(heard.mInstanceID, service.GetServiceInfo().mInstanceID);
        EXPECT_EQ(heard.mID, id);
        EXPECT_EQ(heard.mURL, url);
        // The caller's header is kept, and the client ID from ConfigurePlain is added as the API
        // key.
        EXPECT_EQ(heard.mHeaders, (qelnet::Headers{{"X-Own", "1"}, {qelnet::kHEADER_XAPI_KEY, "client"}}));
        EXPECT_EQ(heard.mPayload, verb.mHasBody ? body : nullptr);
        EXPECT_FALSE(heard.mConfiguration.mFollowRedirects);
        EXPECT_EQ(heard.mConfiguration.mMaxBodySize, 7u);
        EXPECT_EQ(heard.mDataReady != nullptr, verb.mName == "streaming GET");
        // Functions cannot be compared, so the recorded ones are called, and the counters show
        // that they are the test's own.
        if (heard.mDataReady) {
            heard.mDataReady(id, "x", 1, 0, {}, {});
        }
        heard.mCompletion(id, {});
    }
    // Seven verbs each complete once, and the streaming GET alone delivers a chunk.
    EXPECT_EQ(std::pair(completions, chunks), std::pair(7, 1));
}

TEST(ServiceClientUtils, TakesTheHostOutOfAURL) {
    // Scheme, port, path and query are all dropped, while the hyphen, digit and dots inside the
    // host stay. A relative URL has no host and gives an empty string.
    EXPECT_EQ(GetHostNameFromURL("https://media-1.eu.example.test:8443/a/b?c=d"), "media-1.eu.example.test");
    EXPECT_EQ(GetHostNameFromURL("/no/host"), "");
}

} // namespace
} // namespace qelappsupport::cloudservice::test
