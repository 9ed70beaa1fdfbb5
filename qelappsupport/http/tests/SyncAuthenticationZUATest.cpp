/*
 * Tests the ZUA sign-in client from both ends: what it makes of an identity answer, and what it
 * sends, traces and reports when talking to a loopback service. The first tests feed JSON text
 * straight to the deserializer. The others share a fixture whose completion callback copies each
 * outcome into a recorder, so that a test can start a request, wait for its completion and then
 * compare record, status, body, trace lines and assertions. Since completions are told apart only
 * by their place in the recorder, a test takes them out before it starts the next request.
 */
#include <qelappsupport/http/SyncAuthenticationZUA.h>

#include <qelcore/config/Localizer.h>
#include <qelcore/config/Settings.h>
#include <qelnet/Request.h>
#include <tests/support/IdentityService.h>
#include <tests/support/PeakMemory.h>
#include <tests/support/Recorders.h>
#include <tests/support/Wait.h>

#include <boost/any.hpp>
#include <fmt/core.h>
#include <gmock/gmock.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qelappsupport {
namespace {

using qeltest::HttpReply;
using qeltest::IdentityService;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

TEST(IdentityAnswer, KnownKeysAreReadAndTheRestIsIgnored) {
    // Starting from a stale text shows that the call clears fields the answer lacks. The "name"
    // inside accounts must not replace the outer "8".
    ZUAResponse response{.localizedError = u"stale"};
    ZUADeserializeResponse(R"({"access_token":"1", "countryCode":"2", "device_token":"3", "displayName":"4",
        "email":"5", "expires_in":86399992, "first_name":"6", "last_name":"7", "name":"8", "refresh_token":"9",
        "jump":"10", "token_type":"11", "userId":"12", "error":"13", "accounts":[{"name":"inner"}], "phone":null})",
                           response);
    // The field is a duration, so decltype builds the expected value in the record's own unit from
    // the bare number in the JSON.
    const decltype(response.expires_in) lifetime(86399992);
    EXPECT_EQ(response, (ZUAResponse{"1", "2", "3", "4", "5", lifetime, "6", "7", "8", "9", "10", "11", "12", "13"}));

    // The same record is used again with all its fields filled. A number or null where a string
    // belongs counts as absent, and nothing survives from the first answer.
    ZUADeserializeResponse(R"({"name":"Ada", "email":5, "jump":null, "expires_in":null})", response);
    EXPECT_EQ(response, ZUAResponse{.name = "Ada"});
}

TEST(IdentityAnswer, WhatCannotBeReadLeavesTheRecordEmpty) {
    const qeltest::AssertionRecorder assertions;
    // These texts are valid JSON of the wrong shape: an array at the root, a lifetime given as a
    // string, and one with a fraction. They throw, and even the readable "Ada" is dropped, so a
    // caller never sees half a record.
    for (const char* text : {"[]", R"({"name":"Ada","expires_in":"3600"})", R"({"expires_in":1.5})"}) {
        ZUAResponse response{.name = "stale"};
        EXPECT_THROW(ZUADeserializeResponse(text, response), boost::bad_any_cast) << text;
        EXPECT_EQ(response, ZUAResponse());
    }
    ZUAResponse response{.name = "stale"};
    // The closing brace is missing here. Broken JSON does not throw; it records one assertion,
    // whose expression is "false", and empties the record.
    ZUADeserializeResponse(R"({"name":"Ada")", response);
    EXPECT_EQ(response, ZUAResponse());
    EXPECT_THAT(assertions.Expressions(), ElementsAre("false"));
}

// What one completion delivered, held by value so that it can be examined after the callback has
// returned. mBody is the payload text or, for an answer that cannot be read, the text of the
// exception.
struct Completed {
    ZUAAuth_Scheme mScheme;
    ZUAResponse mRecord;
    int mStatus;
    std::string mBody;
};

class IdentityClient : public testing::Test, protected qeltest::Recorder<Completed> {
protected:
    AuthCompletion Completion() const {
        return [add = Adder()](ZUAAuth_Scheme inScheme, const ZUAResponse& inRecord, const qelnet::ResponsePtr& inEnd) {
            add({inScheme, inRecord, inEnd->GetStatusCode(), inEnd->GetPayloadAsUTF8String()});
        };
    }

    // Sends nothing itself: the request is already under way when its ID arrives here. A null ID
    // means the client refused to send, so this throws instead of waiting for a completion. It
    // takes the first recorded completion, so requests must be awaited one at a time.
    Completed Await(const qelnet::RequestID& inID) {
        if (inID.IsNull()) {
            throw std::runtime_error("the request was refused");
        }
        WaitFor(1);
        return Take().at(0);
    }

    Completed Refresh(const std::string& inToken = IdentityService::kRefreshToken) {
        return Await(ZUARefreshAuthenticate(kZUA_GM, Completion(), inToken));
    }

    Completed RefreshAnsweredWith(const HttpReply& inReply) {
        mService.Server().On("POST", "*", inReply);
        return Refresh();
    }

    // Members are destroyed in reverse order, so the recorders go before the service, and the
    // Recorder base that collects completions outlives them all.
    IdentityService mService;
    qeltest::AssertionRecorder mAssertions;
    qeltest::TraceRecorder mTrace{"ZUA"};
};

TEST_F(IdentityClient, RefreshesReadsTheProfileAndLogsOutWithoutTracingASecret) {
    const qeltest::TraceRecorder networkTrace("qelnet");
    const ZUAResponse tokens = Refresh().mRecord;
    EXPECT_EQ(tokens.expires_in, std::chrono::hours(24));

    const Completed profile = Await(ZUAProfile(kZUA_GM, tokens.access_token, Completion()));
    EXPECT_EQ(profile.mRecord,
              (ZUAResponse{.displayName = IdentityService::kUserName, .email = IdentityService::kUserEmail}));

    EXPECT_EQ(Await(ZUALogout(kZUA_GM, Completion(), tokens.device_token)).mStatus, 204);
    EXPECT_THAT(Await(ZUALogout(kZUA_GM, Completion(), "unknown")),
                testing::FieldsAre(kZUA_GM, ZUAResponse(), 400, HasSubstr("invalid_token")));
    EXPECT_EQ(mAssertions.Count(), 0u);

    // The requests are in the order sent: 0 is the refresh, 1 the profile, 2 the first logout.
    // Query values are percent-encoded, so an access token of "loopback-access+1=" appears as
    // "loopback-access%2B1%3D"; a bare "+" could be read as a space.
    const auto requests = mService.Server().Requests();
    EXPECT_EQ(requests.at(0).mTarget,
              "/zua/token/v1?client_id=loopback-client&client_secret=loopback-secret&grant_type=refresh_token"
              "&scope=openid&redirect_uri=https%3A%2F%2Faccount.example.com&refresh_token=loopback-refresh");
    EXPECT_EQ(requests.at(0).Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests.at(1).mTarget, "/zua/profile/v1?bearer_token=loopback-access%2B1%3D");
    EXPECT_EQ(requests.at(1).Header("Content-Type"), std::nullopt);
    EXPECT_EQ(requests.at(2).mTarget,
              "/zua/invalidate_token/v1?token_type=device_token&token=loopback-device&cascading=all");

    // Four requests leave eight lines. The search for secrets also covers the network layer's
    // trace, because the tokens travel in the URL, which that layer handles too.
    EXPECT_EQ(mTrace.Count(), 8u);
    const std::string traced = mTrace.Text() + networkTrace.Text();
    EXPECT_THAT(traced, Not(testing::ContainsRegex("loopback-(secret|refresh|access|device)")));
    for (const char* who : {IdentityService::kUserName, IdentityService::kUserEmail}) {
        EXPECT_THAT(traced, Not(HasSubstr(who)));
    }
}

TEST_F(IdentityClient, TheEnvironmentSuppliesWhatTheCallerLeavesEmpty) {
    const qeltest::TraceRecorder settingsTrace("qelcore.settings");
    EXPECT_TRUE(ZUAProfile(kZUA_STAGE, "T", Completion()).IsNull());
    EXPECT_THAT(settingsTrace.Text(), HasSubstr(kZUA_STAGE_SERVER.Key()));
    EXPECT_TRUE(ZUALogout(kZUA_GM, Completion(), "T", "file://").IsNull());

    kZUA_STAGE_SERVER.Set(mService.Server().Url("/stage"));
    kZUA_STAGE_SERVER_REDIRECT.Set("stage-redirect");
    kQEL_ZUA_CLIENT_SECRET_STAGE.Set("stage-secret");
    EXPECT_EQ(Await(ZUARefreshAuthenticate(kZUA_STAGE, Completion(), "R")).mScheme, kZUA_STAGE);
    // Arguments that are given win over the settings. The "&" in the secret must arrive as "%26";
    // left bare, it would end client_secret after "s" and start a parameter named "t".
    Await(ZUARefreshAuthenticate(kZUA_STAGE, Completion(), "R", mService.Server().Url("/own"), "to", "id", "s&t"));

    const auto requests = mService.Server().Requests();
    EXPECT_EQ(requests.at(0).mTarget,
              "/stage/token/v1?client_id=loopback-client&client_secret=stage-secret"
              "&grant_type=refresh_token&scope=openid&redirect_uri=stage-redirect&refresh_token=R");
    EXPECT_EQ(requests.at(1).mTarget, "/own/token/v1?client_id=id&client_secret=s%26t"
                                      "&grant_type=refresh_token&scope=openid&redirect_uri=to&refresh_token=R");
}

TEST_F(IdentityClient, NoSecretOrTokenGoesOverPlainHttp) {
    qeltest::LoopbackServer plain({.mSecurity = qeltest::LoopbackServer::Security::kPlainHttp});
    const std::string url = plain.Url("/zua");
    // The plain address comes in both ways, first as an argument and then from the setting, so
    // neither road may bypass the check. Four refusals give four trace lines, and the server sees
    // no request.
    EXPECT_TRUE(ZUARefreshAuthenticate(kZUA_GM, Completion(), "R", url).IsNull());
    EXPECT_TRUE(ZUALogout(kZUA_GM, Completion(), "T", url).IsNull());
    kZUA_GM_SERVER.Set(url);
    EXPECT_TRUE(ZUARefreshAuthenticate(kZUA_GM, Completion(), "R").IsNull());
    EXPECT_TRUE(ZUAProfile(kZUA_GM, "T", Completion()).IsNull());

    EXPECT_EQ(plain.RequestCount(), 0u);
    EXPECT_EQ(mTrace.Count(), 4u);
    EXPECT_THAT(mTrace.Lines().at(0), testing::StartsWith("Refresh, refused, not https: " + url + "/token/v1?"));
    // The pattern finds the tokens "R" and "T" only when a comma or "&" follows. A mask such as
    // "REDACTED" also starts with R, but the E after it keeps it from matching.
    EXPECT_THAT(mTrace.Text(), Not(testing::ContainsRegex("loopback-secret|token=[RT][,&]")));
}

TEST_F(IdentityClient, AFailureComesWithATextForTheUser) {
    // Only the denial text gets a translation, so the general failure text below shows up in its
    // built-in English form.
    qelcore::config::Localizer::Get().SetTranslations({{"$$$/qelappsupport/ZUA/AuthenticationDenied", u"denied"}});
    EXPECT_EQ(Refresh(IdentityService::kDeniedRefreshToken).mRecord,
              (ZUAResponse{.error = "access_denied_non_t1", .localizedError = u"denied"}));

    constexpr std::u16string_view kFailed =
        u"Authentication failed. Check network connection, Orvik ID, and password. Please try again.";
    // Only the first error code leads to the denial text. The others get the general one, whether
    // the body is a readable error, an array or not JSON at all, and the HTTP status is passed on
    // unchanged.
    const std::pair<HttpReply, std::u16string_view> kCases[] = {
        {{400, R"({"error":"ride_OrvikID_subs_actreq"})"}, u"denied"},
        {{401, R"({"error":"invalid_grant"})"}, kFailed},
        {{300, "[]"}, kFailed},
        {{502, "<html>"}, kFailed},
    };
    for (const auto& [reply, text] : kCases) {
        const Completed completed = RefreshAnsweredWith(reply);
        EXPECT_EQ(completed.mRecord.localizedError, text) << reply.mBody;
        EXPECT_EQ(completed.mStatus, reply.mStatus);
    }

    // Assertions from the replies above are taken out first, so the zero below speaks for the
    // stopped server alone: a lost connection is an ordinary failure, not a broken assumption.
    mAssertions.Take();
    mService.Server().Stop();
    EXPECT_EQ(Refresh().mRecord.localizedError, kFailed);
    EXPECT_EQ(mAssertions.Count(), 0u);
}

TEST_F(IdentityClient, ASuccessWithoutAReadableTokenIsReported) {
    // An empty body with status 200 keeps its status, but records two assertions in this order:
    // one for the payload, one for the missing access token.
    EXPECT_EQ(RefreshAnsweredWith({200, ""}).mStatus, 200);
    EXPECT_THAT(mAssertions.Expressions(), ElementsAre(HasSubstr("GetPayload()"), "!zuaResp.access_token.empty()"));

    // A lifetime of the wrong type spoils the whole answer. The token "T" is not handed out, the
    // status 200 gives way to kZUAStatusUnreadable, and the exception's text stands in for the
    // body.
    EXPECT_THAT(RefreshAnsweredWith({200, R"({"access_token":"T","expires_in":"3600"})"}),
                testing::FieldsAre(kZUA_GM, ZUAResponse(), kZUAStatusUnreadable, boost::bad_any_cast().what()));
}

TEST_F(IdentityClient, TokensNamesAndAddressesAreMaskedInBodiesOfAnyShape) {
    // Masking works on raw text, since a body may be cut anywhere. An escaped quote must not end a
    // value, and a value cut after a backslash is masked to its end without gaining a quote. Keys
    // match in any case and with a space before the colon, while null, true, a "name" that is an
    // array element and the value "invalid_token" stay. A body cut inside a key or before its
    // value is left as it is.
    const std::pair<const char*, const char*> kCases[] = {
        {R"({"access_token" : "a\"b\\", "name":"Ada"})", R"({"access_token" : "REDACTED", "name":"REDACTED"})"},
        {R"({"device_token":null,"refresh_token":"cut\)", R"({"device_token":null,"refresh_token":"REDACTED)"},
        {R"({"error":"invalid_token","id_token":"I"})", R"({"error":"invalid_token","id_token":"REDACTED"})"},
        {R"({"displayName":"Ada S","first_name":"Ada","last_name":"S","email":"a@b","emailVerified":true})",
         R"({"displayName":"REDACTED","first_name":"REDACTED","last_name":"REDACTED","email":"REDACTED","emailVerified":true})"},
        {R"({"userId":"U","accounts":[{"Name" : "x\"y"},"name"],"mrktPermEmail":"a@b","countryCode":"DE"})",
         R"({"userId":"U","accounts":[{"Name" : "REDACTED"},"name"],"mrktPermEmail":"REDACTED","countryCode":"DE"})"},
        {R"({"email":)", R"({"email":)"},
        {R"({"first_name)", R"({"first_name)"},
    };
    for (const auto& [body, traced] : kCases) {
        // Status 500 takes the failure road, where the body is traced, so the last line shows the
        // masked form.
        RefreshAnsweredWith({500, body});
        EXPECT_EQ(mTrace.All().back().mLevel, 1);
        EXPECT_THAT(mTrace.Lines().back(),
                    testing::StartsWith("Refresh, status_code: 500, body: " + std::string(traced) + ", requestUID: "));
    }
}

TEST_F(IdentityClient, ACompletionThatThrowsIsNotCalledAgain) {
    // Every copy of the completion holds the pointer, so its expiry shows that no call can follow.
    auto alive = std::make_shared<int>();
    const std::weak_ptr watch = alive;
    {
        // The pointer is moved in, so once this block ends only the client's copies of the closure
        // keep it alive. The call is recorded before the throw, which lets a second call show up
        // in the count.
        const auto throwing = [alive = std::move(alive), completion = Completion()](const auto&... inArguments) {
            completion(inArguments...);
            throw std::runtime_error("thrown");
        };
        ZUARefreshAuthenticate(kZUA_GM, throwing, "unknown");
        ZUALogout(kZUA_GM, throwing, "unknown");
    }
    // The count is read only after the last copy is gone. Read earlier, it could miss a repeated
    // call that was still to come.
    ASSERT_TRUE(qeltest::WaitUntil([&] { return watch.expired(); }));
    EXPECT_EQ(Count(), 2u);
    EXPECT_THAT(mTrace.Text(), testing::AllOf(HasSubstr("HandleZUAResponse: Unexpected error: thrown"),
                                              HasSubstr("HandleZUALogout: Unexpected error: thrown")));
}

// A profile takes a few KiB. However much more a server sends, and however many answers come at once, reading them
// costs the host little memory, and each ends on the failure road.
TEST_F(IdentityClient, AHugeAnswerIsCutAtItsBoundAndCostsLittle) {
    // Fills the text with "0," pairs and never passes inSize. For 64 KiB the start has 32
    // characters and the end 2: the loop stops at 65532, and "0" and "]}" make 65535. With two
    // bytes an element, the array holds many values for its size.
    const auto zeros = [](std::string inStart, std::size_t inSize, std::string_view inEnd) {
        while (inStart.size() + 2 + inEnd.size() < inSize) {
            inStart += "0,";
        }
        return std::make_shared<const std::string>(inStart.append("0").append(inEnd));
    };
    const auto huge = zeros("[", 4'000'000, "]");
    const auto largest = zeros(R"({"displayName":"Ada","padding":[)", 64 << 10, "]}");

    constexpr std::u16string_view kFailed =
        u"Authentication failed. Check network connection, Orvik ID, and password. Please try again.";
    for (const auto& [body, atOnce] :
         {std::pair(huge, 1), std::pair(huge, 8), std::pair(huge, 32), std::pair(largest, 32)}) {
        SCOPED_TRACE(fmt::format("{} bytes, {} at once", body->size(), atOnce));
        mService.Server().On("GET", "/zua/profile/v1",
                             HttpReply{.mHeaders = {{"Content-Type", "application/json"}}, .mSharedBody = body});
        // Made after the bodies are built, so that their own memory is not counted as growth.
        const qeltest::PeakMemory peak;
        // All requests are started before the first wait, so that their answers can overlap in
        // memory. With 32 at once, the limit of 128 MiB leaves 4 MiB for each.
        for (int index = 0; index < atOnce; ++index) {
            ASSERT_FALSE(ZUAProfile(kZUA_GM, "T", Completion()).IsNull());
        }
        const std::vector<Completed> completed = WaitFor(static_cast<std::size_t>(atOnce));
        Take();
        const long growthKiB = peak.GrowthKiB();
        std::printf("%zu bytes, %d at once: %ld KiB\n", body->size(), atOnce, growthKiB);
        ASSERT_LT(growthKiB, 128L * 1024 * qeltest::kSanitizerFactor);
        ASSERT_EQ(completed.size(), static_cast<std::size_t>(atOnce));
        // This compares pointers, not four million characters. The huge body fails although its
        // status is 200; the one just under 64 KiB is read in full.
        if (body == huge) {
            EXPECT_EQ(completed.at(0).mRecord.localizedError, kFailed);
            EXPECT_EQ(completed.at(0).mStatus, 200);
        } else {
            EXPECT_EQ(completed.at(0).mRecord.displayName, "Ada");
        }
    }
    mService.Server().On("GET", "/zua/profile/v1", HttpReply::Json(R"({"displayName":"Ada"})"));
    EXPECT_EQ(Await(ZUAProfile(kZUA_GM, "T", Completion())).mRecord, ZUAResponse{.displayName = "Ada"});
}

// A server that sends 2 bytes a second is let go after one stall period; a slow link of 800 bytes a second still brings
// a token.
TEST_F(IdentityClient, ADrippingServerIsLetGoAfterAStallButASlowLinkBringsItsAnswer) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kStall = std::chrono::seconds(2);
    const qelcore::config::ScopedSetting stall(qelnet::kBriefStallSeconds, std::to_string(kStall.count()));
    // The answer is 3127 bytes long. At 800 bytes a second it takes about 4 seconds, twice the
    // stall period, so success shows that a transfer is not ended for its total time. At 2 bytes a
    // second it would take some 26 minutes.
    std::string answer = R"({"access_token":"T","expires_in":86400000,"padding":")";
    answer.append(3 << 10, 'x').append(R"("})");

    for (const std::size_t rate : {2, 800}) {
        SCOPED_TRACE(fmt::format("{} bytes a second", rate));
        HttpReply reply = HttpReply::Json(answer);
        reply.mBytesPerSecond = rate;
        const auto start = Clock::now();
        const Completed completed = RefreshAnsweredWith(reply);
        const auto took = Clock::now() - start;
        std::printf("%zu bytes a second: status %d after %lld ms\n", rate, completed.mStatus,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        if (rate == 2) {
            EXPECT_EQ(completed.mStatus, qelnet::kStatusNoAnswer);
            EXPECT_FALSE(completed.mRecord.localizedError.empty());
            // The lower bound shows that the client waits out the stall period before it gives up.
            EXPECT_GE(took, kStall);
            EXPECT_LT(took, kStall + std::chrono::seconds(8)); // The speed is judged over the last 5 seconds.
        } else {
            EXPECT_EQ(completed.mStatus, 200);
            EXPECT_EQ(completed.mRecord.access_token, "T");
        }
    }
}

} // namespace
} // namespace qelappsupport
