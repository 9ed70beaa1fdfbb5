#include <qelappsupport/puv/PUVService.h>

#include <qelappsupport/cloudservice/StagingEnvironment.h>
#include <qelappsupport/puv/src/DefaultResponseCallback.h>
#include <qelcore/config/Settings.h>
#include <qelnet/Request.h>
#include <qelnet/Response.h>
#include <qelnet/tests/Calls.h>
#include <tests/support/PushService.h>
#include <tests/support/TokenHost.h>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace qelappsupport::puv {
namespace {

using qelcore::kSuccess;
using qelnet::test::Calls;

class Push : public testing::Test {
protected:
    qeltest::PushService mProduction;
    qelcore::config::ScopedSetting mHostSetting{kProductionHost, mProduction.Server().Host()};
    qeltest::TokenHost mHost;
    qelcore::classref::InterfaceRef<PUVService> mService = PUVService::Create("client", "secret", "editor");
};

TEST_F(Push, SixHundredNotificationsArriveInOrderInOneRequest) {
    mProduction.AcceptOnly("T");
    AddNotificationVector notifications;
    std::vector<std::string> expected;
    for (int index = 0; index < 600; ++index) {
        notifications.push_back({.mPayload = std::to_string(index)});
        expected.push_back(fmt::format(R"({{"payload":"{}","sub-type":"","type":"","user-id":[]}})", index));
    }

    const Calls calls;
    ASSERT_EQ(mService->AddNotifications(notifications, calls), kSuccess);
    mService = nullptr;
    EXPECT_EQ(mHost.Request(0).mScopes, "OrvikID,openid");
    mHost.Request(0).Grant("T");

    EXPECT_EQ(calls.First()->GetStatusCode(), 200);
    EXPECT_EQ(mProduction.Notifications(), expected);
    const auto requests = mProduction.Server().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Header("Accept"), "application/json");
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].Header("X-Api-Key"), "client");
    EXPECT_EQ(requests[0].Header("X-Orvik-App-Id"), "editor");
}

TEST_F(Push, TheStagingSwitchPicksTheHostOfEachRequest) {
    cloudservice::SetIsStagingEnvironment(true);
    const qeltest::TraceRecorder refusals("qelcore.settings");
    EXPECT_EQ(mService->AddNotifications({}), 0xA0CB000E);
    EXPECT_NE(refusals.Text().find("puv.stage_host"), std::string::npos);

    qeltest::PushService stage;
    const qelcore::config::ScopedSetting stageHost(kStageHost, stage.Server().Host());
    const Calls calls;
    EXPECT_EQ(mService->AddNotifications({}, calls), kSuccess);
    cloudservice::SetIsStagingEnvironment(false);
    mHost.Request(0).Grant("T");
    calls.First();
    EXPECT_EQ(stage.Server().Requests().at(0).mBody, R"({"notifications":{"notification":[]}})");
    EXPECT_EQ(stage.Server().Requests().at(0).Header("Authorization"), "Bearer T") << "the twin is a host of its own";
    EXPECT_EQ(mProduction.Server().RequestCount(), 0u);
}

TEST_F(Push, ARefusedConfigurationChangesNothing) {
    EXPECT_FALSE(PUVService::Create("", "secret", "editor"));
    EXPECT_FALSE(PUVService::Create("client", "", "editor"));

    const qeltest::AssertionRecorder assertions;
    EXPECT_EQ(mService->ConfigureService("other", "other", "other"), 0xA00F0001);
    EXPECT_EQ(assertions.Count(), 1u);
    EXPECT_EQ(mService->GetAddNotificationHeaders().find(qelnet::kHEADER_XORVIK_APP_ID)->second, "editor");
}

TEST_F(Push, TheDefaultCallbackLogsAndTracesTheAnswer) {
    const qeltest::LogRecorder log;
    const qeltest::TraceRecorder trace("QELAPPSUPPORT.PUV", 6);
    DefaultPUVResponseCallback({}, nullptr);

    mProduction.Server().On("POST", "*", qeltest::HttpReply{404, R"(no "such" thing)"});
    ASSERT_EQ(mService->AddNotifications({}), kSuccess);
    mHost.Request(0).Grant("T");

    EXPECT_EQ(trace.WaitFor(1).at(0).mText,
              R"(DefaultPUVResponseCallback, Response Code: 404, Response Payload: "no \"such\" thing")"
              "\n");
    const qelcore::logging::LogMessage record = log.All().at(0);
    EXPECT_EQ(record.mLevel, qelcore::logging::LogLevel::kInfo);
    EXPECT_EQ(record.mCategory, "QELAPPSUPPORT.PUV");
    EXPECT_EQ(record.mPayload,
              (qelcore::utility::Dictionary{{"Response Code", 404u}, {"Response Payload", R"(no "such" thing)"}}));
}

// The service's answer goes to the host's completion. One past the bound of the library's own requests is cut, and no
// success; one that drips ends after about one stall period.
TEST_F(Push, AnAnswerPastItsBoundOrDrippedIsAFailure) {
    constexpr auto kStall = std::chrono::seconds(2);
    const qelcore::config::ScopedSetting stall(qelnet::kBriefStallSeconds, std::to_string(kStall.count()));
    mProduction.Server().On("POST", "*",
                            qeltest::HttpReply::Json(R"({"padding":")" + std::string(4 << 20, 'x') + R"("})"));
    const Calls cut;
    ASSERT_EQ(mService->AddNotifications({}, cut), kSuccess);
    mHost.Request(0).Grant("T");
    EXPECT_EQ(cut.First()->GetStatusCode(), 200);
    EXPECT_EQ(cut.First()->GetError(), qelnet::Error::kBodyTooLarge);
    EXPECT_FALSE(cut.First()->HasSuccessStatus());

    qeltest::HttpReply drip = qeltest::HttpReply::Json(R"({"padding":")" + std::string(3 << 10, 'x') + R"("})");
    drip.mBytesPerSecond = 2;
    mProduction.Server().On("POST", "*", drip);
    const auto start = std::chrono::steady_clock::now();
    const Calls dripped;
    ASSERT_EQ(mService->AddNotifications({}, dripped), kSuccess);
    EXPECT_EQ(dripped.First()->GetStatusCode(), qelnet::kStatusNoAnswer);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kStall + std::chrono::seconds(8)); // Judged over 5 seconds.
}

TEST(PushPayload, NamesEveryFieldAsTheServiceDoes) {
    const AddNotification full{.mUserIDs = {"u2", "u1"},
                               .mType = "t",
                               .mSubType = "s",
                               .mPayload = "{\"é\"}\n",
                               .mZUAOrg = "o",
                               .mMetadata = {{"k", "v"}},
                               .mExpiryTimestamp = "e",
                               .mTransient = "true",
                               .mSourceContext = "c",
                               .mTargetDevices = {"d2", "d1"},
                               .mTimestamp = -5,
                               .mTrackingSystemPayload = "p"};
    EXPECT_EQ(qelnet::GetBytes(PUVService::CreatePayloadFromAddNotifications({full})),
              R"({"notifications":{"notification":[{"metadata":{"k":"v"},"metadata.expiry-timestamp":"e",)"
              R"("metadata.transient":"true","payload":"{\"é\"}\n","source-context":"c","sub-type":"s",)"
              R"("target-device":["d2","d1"],"timestamp":-5,"tracking-system-payload":"p","type":"t",)"
              R"("user-id":["u2","u1"],"zua-org":"o"}]}})");
}

} // namespace
} // namespace qelappsupport::puv
