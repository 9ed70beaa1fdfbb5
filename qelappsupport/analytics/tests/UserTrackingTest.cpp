/*
 * Follows a request for the user tracking flag from the question to its answer. The token host
 * plays the host program that grants or denies access tokens, the service plays the web server,
 * and the recorder collects what the callback receives. A request first needs a token, then goes
 * to the server of the current environment, and ends in a result code with a flag. The tests
 * therefore grant a token before they wait for an outcome, and read the server's log afterwards.
 */
#include <qelappsupport/analytics/UserTracking.h>

#include <qelappsupport/analytics/FormatURLAuthority.h>
#include <qelappsupport/cloudservice/StagingEnvironment.h>
#include <qelcore/utility/Result.h>
#include <tests/support/TokenHost.h>
#include <tests/support/Wait.h>
#include <tests/support/analytics/UserTrackingService.h>

#include <gmock/gmock.h>

#include <string>

namespace qelappsupport::analytics {
namespace {

using qeltest::HttpReply;
using testing::ElementsAre;
using Outcome = std::pair<qelcore::Result, bool>;

constexpr Outcome kTracked{qelcore::kSuccess, true};
constexpr Outcome kNotTracked{qelcore::kSuccess, false};
constexpr Outcome kFailed{0xA00F0001, false};

class Outcomes : public qeltest::Recorder<Outcome> {
public:
    Outcomes() {}

    // Returns whether the request was taken on. When it returns false the callback adds nothing,
    // so a test that waited for an outcome would wait in vain.
    bool Ask() const {
        return IssueFetchUserTrackingRequest([add = Adder()](int inResult, bool inFlag) { add({inResult, inFlag}); });
    }
};

class UserTracking : public testing::Test {
protected:
    qeltest::UserTrackingService mService;
    qeltest::TokenHost mHost;
    Outcomes mOutcomes;
};

TEST_F(UserTracking, AsksTheServiceOfTheEnvironmentWithItsToken) {
    kUserTrackingClientSecret.Set("production secret");
    kUserTrackingStageClientSecret.Set("stage secret");
    ASSERT_TRUE(mOutcomes.Ask());
    // Nothing has been sent to the service yet: the request waits until this token is granted or
    // denied.
    const qeltest::TokenRequest token = mHost.Request(0);
    EXPECT_EQ(token.mClientID + "|" + token.mClientSecret + "|" + token.mScopes,
              "QEL-PIIP|production secret|piip_read");
    token.Grant("P", std::chrono::minutes(1));
    EXPECT_THAT(mOutcomes.WaitFor(1), ElementsAre(kTracked));

    qeltest::UserTrackingService stage;
    // Each environment gets a server of its own, so a request that went to the wrong one would be
    // missing from the log of the other.
    kUserTrackingStageHost.Set(stage.Server().Host());
    kUserTrackingHost.Set(mService.Server().Host());
    cloudservice::SetIsStagingEnvironment(true);
    LicenseInfo::RegisterLicenseInfo("ADA@OrvikID", "ada@example.test", "paid");
    ASSERT_TRUE(mOutcomes.Ask());
    EXPECT_EQ(mHost.Request(1).mClientSecret, "stage secret");
    mHost.Request(1).Grant("S");
    EXPECT_THAT(mOutcomes.WaitFor(2), ElementsAre(kTracked, kTracked));

    const auto describe = [](const qeltest::HttpRequest& inRequest) {
        std::string text = inRequest.mTarget;
        for (const char* name : {"user-guid", "Access-Token", "Accept"}) {
            // A header that was not sent reads "absent", which keeps it apart from one that was
            // sent empty. The first request was made before any account was registered, and its
            // two bars in a row show an empty user-guid.
            text += "|" + inRequest.Header(name).value_or("absent");
        }
        return text;
    };
    EXPECT_EQ(describe(mService.Server().Requests().at(0)), "/fetch_user_tracking_flag||P|application/json");
    EXPECT_EQ(describe(stage.Server().Requests().at(0)), "/fetch_user_tracking_flag|ADA@OrvikID|S|application/json");
}

TEST_F(UserTracking, OnlyAReadablePIISetsTheFlag) {
    // The flag is read with or without the wrapper and must match in case. An error code given as
    // text is an answer without the flag, not a failure. A status of 302 or 500 fails whatever the
    // body says. Only a reply that arrives as a success but cannot be parsed is reported as an
    // assertion too.
    const struct {
        HttpReply mReply;
        Outcome mOutcome;
        bool mIsReported = false;
    } cases[] = {
        {HttpReply::Json(R"({"SerializerWrappedObject": {"tracking_flag": "PII", "errorCode": null}})"), kTracked},
        {HttpReply::Json(R"({"tracking_flag": "pii"})"), kNotTracked},
        {HttpReply::Json(R"({"errorCode": "7", "errorMessage": "no such user"})"), kNotTracked},
        {HttpReply::Json(R"({"tracking_flag": "PII"})", 302), kFailed},
        {HttpReply::Json(R"({"tracking_flag": "PII"})", 500), kFailed},
        {HttpReply::HangUp(), kFailed},
        // A flag takes a few bytes: an answer past the bound of the library's own requests is cut, and fails.
        {HttpReply::Json(R"({"tracking_flag": "PII", "padding": ")" + std::string(64 << 10, ' ') + R"("})"), kFailed},
        {HttpReply{204}, kFailed, true},
        {HttpReply::Json(R"(["PII"])"), kFailed, true},
        {HttpReply::Json(R"({"tracking_flag": "PII", "errorCode": 7})"), kFailed, true},
    };
    ASSERT_TRUE(mOutcomes.Ask());
    // The loop below grants nothing more: its requests use this token again.
    mHost.Request(0).Grant("T");
    mOutcomes.WaitFor(1);

    for (const auto& [reply, outcome, isReported] : cases) {
        SCOPED_TRACE(std::to_string(reply.mStatus) + " " + reply.mBody);
        const qeltest::AssertionRecorder assertions;
        const auto wasReported = [&] {
            return testing::Value(assertions.Messages(), Contains(testing::StartsWith("Failed to parse payload: ")));
        };
        // Empties the recorder, so that WaitFor(1) waits for this case's outcome and does not find
        // the one before.
        mOutcomes.Take();
        mService.Answer(reply);
        ASSERT_TRUE(mOutcomes.Ask());
        EXPECT_THAT(mOutcomes.WaitFor(1), ElementsAre(outcome));
        // The report may come later than the outcome, so an expected one is waited for. Where none
        // is expected, one look has to do.
        EXPECT_TRUE(isReported ? qeltest::WaitUntil(wasReported) : !wasReported());
    }
}

TEST_F(UserTracking, WithoutATokenOrAHostNothingIsSent) {
    ASSERT_TRUE(mOutcomes.Ask());
    mHost.Request(0).Deny();

    kUserTrackingHost.Set("");
    ASSERT_TRUE(mOutcomes.Ask());
    mHost.Request(1).Grant("T", std::chrono::minutes(1));

    LicenseInfo::RegisterRequestAccessTokenFxn({});
    EXPECT_FALSE(mOutcomes.Ask());

    // Three questions give two outcomes: the denial's own code, then the general failure for the
    // missing host. The third was turned down at once, because no function for requesting tokens
    // was left.
    EXPECT_THAT(mOutcomes.All(), ElementsAre(Outcome{0xA0CB0021, false}, kFailed));
    EXPECT_EQ(mService.Server().RequestCount(), 0u);
}

TEST(FormatURLAuthority, JoinsThePartsWithOneSlash) {
    // A port of 0 is written, while only an absent port is left out. The slash is added to "a?b=c
    // d" but not doubled for "/a", and the space stays as it is, since nothing is escaped.
    EXPECT_EQ(FormatURLAuthority("https", "host", 8443, "a?b=c d"), "https://host:8443/a?b=c d");
    EXPECT_EQ(FormatURLAuthority("http", "host", std::nullopt, "/a"), "http://host/a");
    EXPECT_EQ(FormatURLAuthority("http", "host", std::nullopt, ""), "http://host");
    EXPECT_EQ(FormatURLAuthority("http", "", 0, std::nullopt), "http://:0");
}

} // namespace
} // namespace qelappsupport::analytics
