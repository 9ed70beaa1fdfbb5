#include <qelappsupport/cloudservice/LumenharborIdentity.h>
#include <qelappsupport/cloudservice/TokenData.h>
#include <qelappsupport/cloudservice/ZUAAuthTokenCache.h>

#include <qelcore/config/Application.h>
#include <tests/support/ManualClock.h>
#include <tests/support/TokenHost.h>

#include <gmock/gmock.h>

#include <thread>

namespace qelappsupport::cloudservice {
namespace {

using namespace std::chrono_literals;
using qelcore::kSuccess;
using qelcore::Result;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;

TEST(ScopeSets, ListsAreCutAtTheWholeSeparatorAndNothingIsDropped) {
    const struct {
        const char* mList;
        const char* mSeparator;
        Scopes mScopes;
        const char* mText;
    } kCases[] = {
        {"c,a,b,a", ",", {{"a", "b", "c"}}, "a,b,c"},
        {"b++a+c+++d", "++", {{"b", "a+c", "+d"}}, "+d,a+c,b"},
        {"a, b,", ",", {{"a", " b", ""}}, ", b,a"},
        {"", ",", {{""}}, ""},
        {"a,b", "", {{"a,b"}}, "a,b"},
    };
    for (const auto& [list, separator, scopes, text] : kCases) {
        EXPECT_EQ(GetScopesFromString(list, separator), scopes) << list;
        EXPECT_EQ(scopes.AsUTF8String(), text);
    }
}

TEST(TokenClaims, AreReadFromTheMiddleSegment) {
    const qeltest::AssertionRecorder assertions;
    TokenData data;
    // The ID makes the segment hold both "-" and "_".
    ASSERT_TRUE(ParseToken("h.eyJ0eXBlIjoiYWNjZXNzX3Rva2VuIiwiaWQiOiI_Pz94fn5-"
                           "Iiwic2NvcGUiOiJvcGVuaWQiLCJkZXZpY2VfaWQiOiJkIiwidXNlcl9pZCI6InUiLCJjbGllbnRfaWQiOiJjIiwiY3J"
                           "lYXRlZF9hdCI6IjE3In0.s",
                           data));
    EXPECT_EQ(data, (TokenData{"access_token", "???x~~~", "openid", "d", "u", "c", "17"}));
    EXPECT_EQ(assertions.Count(), 0u);

    // {"type":"t","id":"i","user_id":"u","client_id":"c","created_at":17}
    ASSERT_TRUE(ParseToken(
        ".eyJ0eXBlIjoidCIsImlkIjoiaSIsInVzZXJfaWQiOiJ1IiwiY2xpZW50X2lkIjoiYyIsImNyZWF0ZWRfYXQiOjE3fQ.", data));
    EXPECT_EQ(data, (TokenData{.type = "t", .id = "i", .user_id = "u", .client_id = "c"}));
    EXPECT_THAT(assertions.Messages(), ElementsAre("Unable to find key: scope"));
}

TEST(TokenClaims, AnythingButAnObjectBetweenTwoDotsIsRefused) {
    const qeltest::AssertionRecorder assertions;
    // "e30" is {}, "W10" is [] and "ew" is {.
    for (const char* token : {"", "e30", "h.e30", "h..s", "h.e*0.s", "h.W10.s", "h.ew.s"}) {
        TokenData data{.id = "before"};
        EXPECT_FALSE(ParseToken(token, data)) << token;
        EXPECT_EQ(data, TokenData{.id = "before"});
    }
}

TEST(UserIdentity, IsEmptyUntilAUserIsRegistered) {
    const qeltest::AssertionRecorder assertions;
    LicenseInfo::RegisterUserID("early");
    EXPECT_EQ(GetLumenharborIdentity().mUserID, "");
    EXPECT_EQ(GetZUADeviceID(), "");

    LicenseInfo::RegisterLicenseInfo({.mOrvikID = "id", .mUserID = "ada", .mDeviceID = "device"});
    EXPECT_EQ(GetLumenharborIdentity().mUserID, "ada");
    EXPECT_EQ(GetLumenharborIdentity().mOrvikID, "id");
    EXPECT_EQ(GetZUADeviceID(), "device");
    EXPECT_EQ(assertions.Count(), 0u);

    LicenseInfo::RegisterLicenseInfo({});
    EXPECT_EQ(GetZUADeviceID(), "");
    EXPECT_THAT(assertions.Expressions(), ElementsAre("!zuaDeviceID.empty()"));
}

using Answer = std::pair<Result, std::string>;

class TokenCache : public testing::Test, protected qeltest::Recorder<Answer> {
protected:
    // A case that quit an application earlier in this process has terminated the cache for good.
    void SetUp() override { ASSERT_NE(ZUAAuthTokenCache::GetInstance(), nullptr); }

    Result Fetch(bool inForce = false, const ClientID& inClientID = "client", const char* inScopes = "b,a",
                 const ClientSecret& inSecret = "secret") {
        return ZUAAuthTokenCache::GetInstance()->GetZUAAccessToken(GetScopesFromString(inScopes, ","), inClientID,
                                                                   inSecret, Callback(), inForce);
    }

    ZUAAuthTokenCache::TokenFetchedFn Callback() const {
        return [add = Adder()](Result inResult, const ZUAToken& inText) { add({inResult, inText.ToString()}); };
    }

    // Forces a fetch, and returns the host's side of it.
    qeltest::TokenRequest Ask() {
        EXPECT_EQ(Fetch(true), kSuccess);
        return mHost.Take().at(0);
    }

    // Whether the next fetch is answered without the host.
    template <typename... Arguments>
    bool IsServed(Arguments... inArguments) {
        EXPECT_EQ(Fetch(false, inArguments...), kSuccess);
        return mHost.Take().empty();
    }

    qeltest::TokenHost mHost;
    qeltest::AssertionRecorder mAssertions;
};

TEST_F(TokenCache, ServesATokenWhileThirtyOneMinutesRemain) {
    qeltest::ManualClock clock;
    ASSERT_EQ(Fetch(), kSuccess);
    const qeltest::TokenRequest request = mHost.Take().at(0);
    EXPECT_THAT(request, testing::FieldsAre("client", "secret", "a,b", false, testing::_));
    request.Grant("T", 1h);

    clock.Advance(29min);
    EXPECT_TRUE(IsServed());
    clock.Advance(1us);
    EXPECT_FALSE(IsServed());
    EXPECT_THAT(All(), ElementsAre(Pair(kSuccess, "T"), Pair(kSuccess, "T")));
}

TEST_F(TokenCache, TellsTokensApartByClientAndScopesAlone) {
    Ask().Grant("T");
    LicenseInfo::RegisterLicenseInfo({.mUserID = "somebody else"});
    EXPECT_TRUE(IsServed("client", "a,b", "another secret"));
    EXPECT_FALSE(IsServed("client", "a"));
    EXPECT_FALSE(IsServed("another client"));
    EXPECT_TRUE(IsServed());

    EXPECT_TRUE(Ask().mForceRefresh);
    EXPECT_FALSE(IsServed());
}

TEST_F(TokenCache, EveryReplyGetsOneAnswerAndReplacesWhatWasStored) {
    const struct {
        const char* mReply;
        Answer mAnswer;
        bool mIsServed;
    } kCases[] = {
        {R"({"access_token":"U","expires_in":9223372036854775807})", {kSuccess, "U"}, true},
        {R"({"access_token":"U","expires_in":18446744073709551615})", {kSuccess, "U"}, true},
        {R"({"access_token":"U","expires_in":100000000000000000000000})", {kSuccess, "U"}, true},
        {R"({"access_token":"U","expires_in":-1})", {kSuccess, "U"}, false},
        {R"({"access_token":"U"})", {kSuccess, "U"}, false},
        {R"({"access_token":"U","expires_in":"3600"})", {kErrorNoAccessToken, ""}, false},
        {R"({"error":"invalid_grant"})", {kErrorNoAccessToken, ""}, false},
        {"[]", {kErrorNoAccessToken, ""}, false},
        {"{", {kErrorNoAccessToken, ""}, false},
        {"", {kErrorEmptyReply, ""}, true}, // No reply at all, so the other request's token stays.
    };
    for (const auto& [reply, answer, isServed] : kCases) {
        SCOPED_TRACE(reply);
        const qeltest::TokenRequest request = Ask();
        Ask().Grant("T");
        Take();
        request.Reply(reply);
        EXPECT_THAT(Take(), ElementsAre(answer));
        EXPECT_EQ(IsServed(), isServed);
    }
}

TEST_F(TokenCache, ConcurrentRepliesEachReachTheirOwnCaller) {
    constexpr int kRounds = 500;
    const auto cache = ZUAAuthTokenCache::GetInstance();
    int ownTokens = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto count = [&, round](Result, const ZUAToken& inToken) {
            ownTokens += inToken == std::to_string(round);
        };
        cache->GetZUAAccessToken({}, "client", "secret", count, true);
        cache->GetZUAAccessToken({}, "client", "secret", Callback(), true);
    }
    const auto requests = mHost.All();
    std::thread denier([&] {
        for (int round = 0; round < kRounds; ++round) {
            requests.at(2 * round + 1).Deny();
        }
    });
    for (int round = 0; round < kRounds; ++round) {
        requests.at(2 * round).Grant(std::to_string(round));
    }
    denier.join();
    EXPECT_EQ(ownTokens, kRounds);
    EXPECT_EQ(All(), std::vector(kRounds, Answer(kErrorNoAccessToken, "")));
}

TEST_F(TokenCache, ImmediateAnswersAndMobileTokensAreNotKept) {
    int asked = 0;
    LicenseInfo::RegisterMobileAccessTokenFxn([&](const LicenseInfo::MobileTokenCallback& inCallback) {
        inCallback(++asked == 3 ? "mobile" : "");
        return true;
    });
    LicenseInfo::RegisterRequestAccessTokenFxn([&](auto, auto, auto, const auto& inCallback, bool) {
        qeltest::TokenRequest{.mCallback = inCallback}.Grant(std::to_string(++asked));
        return true;
    });
    Fetch();
    Fetch();
    LicenseInfo::RegisterRequestAccessTokenFxn({});
    Fetch();
    Fetch();
    EXPECT_THAT(All(), ElementsAre(Pair(kSuccess, "1"), Pair(kSuccess, "2"), Pair(kSuccess, "mobile"),
                                   Pair(kErrorEmptyReply, "")));
}

TEST_F(TokenCache, ARefusedFetchAnswersNobodyAndForgetsNothing) {
    Ask().Grant("T");
    Take();
    EXPECT_EQ(ZUAAuthTokenCache::GetInstance()->GetZUAAccessToken({{"a", "b"}}, "client", "", {}, false),
              kErrorEmptyCallback);
    EXPECT_EQ(mAssertions.Count(), 1u);
    LicenseInfo::RegisterRequestAccessTokenFxn([](auto...) { return false; });
    EXPECT_EQ(Fetch(true), kErrorCannotRequestToken);
    LicenseInfo::RegisterRequestAccessTokenFxn({});
    EXPECT_EQ(Fetch(true), kErrorCannotRequestToken);
    EXPECT_THAT(All(), IsEmpty());
    EXPECT_TRUE(IsServed());
}

TEST_F(TokenCache, AReplyAfterTerminationStillAnswersTheWaiter) {
    qelcore::config::Application application;
    const qeltest::TokenRequest request = Ask();
    application.Quit();
    EXPECT_EQ(ZUAAuthTokenCache::GetInstance(), nullptr);
    request.Grant("T");
    EXPECT_THAT(All(), ElementsAre(Pair(kErrorCannotRequestToken, "")));
}

TEST_F(TokenCache, AJumpURLComesFromTheHostOrIsAFailure) {
    const auto cache = ZUAAuthTokenCache::GetInstance();
    const auto jump = [&](const qelnet::URL& inTarget) {
        return cache->GetJumpURL({{"a", "b"}}, "client", "T", inTarget, Callback());
    };
    EXPECT_EQ(jump("target"), kErrorCannotRequestToken);

    std::string reply;
    LicenseInfo::RegisterRequestContinueTokenFxn(
        [&](auto inToken, auto inClientID, auto inTarget, auto inScopes, auto inExtra, const auto& inCallback) {
            EXPECT_THAT((std::array{inToken, inClientID, inTarget, inScopes, inExtra}),
                        ElementsAre("T", "client", "target", "a,b", ""));
            inCallback(0, reply);
            return true;
        });
    EXPECT_EQ(jump(""), kErrorEmptyArgument);
    EXPECT_THAT(mAssertions.Messages(), ElementsAre("One of the input parameters is empty"));

    reply = R"({"jump":"there"})";
    EXPECT_EQ(jump("target"), kSuccess);
    EXPECT_THAT(Take(), ElementsAre(Pair(kSuccess, "there")));
    for (const char* useless : {"", "{}", "[]", "{"}) {
        reply = useless;
        EXPECT_EQ(jump("target"), kSuccess);
        EXPECT_THAT(Take(), ElementsAre(Pair(kErrorEmptyReply, ""))) << useless;
    }
}

} // namespace
} // namespace qelappsupport::cloudservice
