// Who may start the batch shipper: the pipeline, the consent provider and the current user, in a started application.
#include <qelappsupport/analytics/SplunkLogger.h>

#include <qelappsupport/analytics/PorvaneNames.h>
#include <qelappsupport/analytics/ZRMAdvancedAnalyticsLibraryAPI.h>
#include <qelappsupport/analytics/ZRMUsageLogger.h>
#include <qelappsupport/analytics/src/shipping/SplunkLoggerSettings.h>
#include <qelappsupport/analytics/src/transport/ConsentGate.h>
#include <qelappsupport/feature/BetaFeature.h>
#include <qelappsupport/feature/FeatureEntitlement.h>
#include <qelcore/appstatemanager/AppState.h>
#include <qelcore/config/Initializer.h>
#include <tests/support/DeveloperKeys.h>
#include <tests/support/ManualClock.h>
#include <tests/support/Wait.h>
#include <tests/support/analytics/AnalyticsHost.h>
#include <tests/support/analytics/IngestionService.h>

#include <gmock/gmock.h>

namespace qelappsupport::analytics {
namespace {

using namespace std::chrono_literals;
using qelcore::logging::LogLevel;
using Answer = ZRMAdvancedAnalyticsLibraryAPI::DesktopAppUsageConsentStatus;
using enum feature::FeatureEntitlement;

void SignIn(const std::string& inAccountID) {
    LicenseInfo::LicenseInfoData user;
    user.mOrvikID = inAccountID;
    user.mUserID = "ada@example.test";
    user.mUserName = "Ada";
    LicenseInfo::RegisterLicenseInfo(user);
}

std::string Field(const qeltest::BatchedEvent& inEvent, std::string_view inKey) {
    return qelcore::serialization::ExtractOptionalProperty<std::string>(inEvent.mData, inKey);
}

class ShipperConsent : public testing::Test {
protected:
    ShipperConsent() {
        InitializeSplunkLogger("logs");
        ZRMUsageLogger::InitializeZRMUsageLogger("key", "events", ZRMProverbialBit::kIfStableRelease, {});
        ZRMAdvancedAnalyticsLibraryAPI::SetDesktopAppUsageConsentStatusFn([this] {
            ++mTimesAsked;
            return mAnswer;
        });
        SignIn("ADA");
    }

    void Start(bool inPorvaneAuth, OptOut inConsent, feature::FeatureEntitlement inEntitlement = kExternalUser) {
        if (!inPorvaneAuth) {
            qeltest::SetDeveloperKey(feature::GetDebugDatabaseOverrideKey(kPorvaneAuthFeature), "0");
        }
        feature::SetEntitlementForFeatures(inEntitlement);
        QEL_LOG(LogLevel::kError, "test", "early");
        qelcore::config::ExecuteOnInitializationCompleted(ZRMUsageLogger::kModuleIdentifier,
                                                          [=] { ZRMUsageLogger::SetOptOut(inConsent); });
        mApplication.emplace();
        ASSERT_TRUE(qeltest::PumpUntilAnalyticsDecided());
    }

    void LetTheProviderBeAsked() {
        mClock.Advance(10s);
        qeltest::PumpMainThread();
    }

    // Opens the shipper behind the user's back, and returns the messages that have been sent or were still waiting.
    std::vector<std::string> DrainMessages() {
        OpenConsentGate();
        SetSplunkLoggerUserInfo("", "", "", "drain", "", "");
        QEL_LOG(LogLevel::kError, "test", "end");
        std::vector<std::string> messages;
        std::ranges::transform(mService.WaitForBatched("end"), std::back_inserter(messages),
                               &qeltest::BatchedEvent::mMessage);
        return messages;
    }

    qeltest::ManualClock mClock;
    qeltest::AssertionRecorder mAssertions;
    qeltest::IngestionService mService;
    Answer mAnswer = Answer::kGranted;
    int mTimesAsked = 0;
    std::optional<qelcore::config::Application> mApplication;
};

TEST_F(ShipperConsent, WithoutPorvaneAuthTheDecisionStartsIt) {
    SignIn("");
    Start(false, OptOut::kOptedIn, kInternalUser);

    const qeltest::BatchedEvent event = mService.WaitForBatched("early").back();
    EXPECT_EQ(Field(event, "event.user_guid"), "NOPERSONGUID@OrvikID");
    EXPECT_EQ(Field(event, "qel.user_email"), "ada@example.test");
    EXPECT_EQ(Field(event, "qel.user_name"), "Ada");
    EXPECT_EQ(mService.Batches().at(0).mRequest.Header("X-API-KEY"), "logs");
    LetTheProviderBeAsked();
    EXPECT_EQ(mTimesAsked, 0);
}

TEST_F(ShipperConsent, WithPorvaneAuthItWaitsForTheProviderAndThenFollowsTheUser) {
    mAnswer = Answer::kUndecided;
    Start(true, OptOut::kOptedIn);
    for (int round = 0; round < 5; ++round) {
        LetTheProviderBeAsked();
    }
    EXPECT_FALSE(GetSplunkLoggerSettings().mIsSet);

    mAnswer = Answer::kGranted;
    LetTheProviderBeAsked();
    const qeltest::BatchedEvent event = mService.WaitForBatched("early").back();
    EXPECT_EQ(Field(event, "event.user_guid"), "ADA");
    EXPECT_EQ(Field(event, "event.session_guid"), ZRMAdvancedAnalyticsLibraryAPI::GetSessionID());
    EXPECT_EQ(Field(event, "qel.user_email") + Field(event, "qel.user_name"), "") << "only staff are named";
    LetTheProviderBeAsked();
    EXPECT_EQ(mTimesAsked, 6);

    SignIn("BEN");
    QEL_LOG(LogLevel::kError, "test", "later");
    EXPECT_EQ(Field(mService.WaitForBatched("later").back(), "event.user_guid"), "BEN");

    InitializeSplunkLogger("");
    SignIn("CAT");
    EXPECT_TRUE(GetSplunkLoggerSettings().IsAnonymous());
}

TEST_F(ShipperConsent, ALaterOptOutOutlastsNewUsersAnOptInAndThePipeline) {
    Start(true, OptOut::kOptedIn);
    LetTheProviderBeAsked();
    mService.WaitForBatched("early");

    ZRMUsageLogger::SetOptOut(OptOut::kOptedOut);
    QEL_LOG(LogLevel::kError, "test", "private");
    SignIn("BEN");
    QEL_LOG(LogLevel::kError, "test", "private");
    ZRMUsageLogger::SetOptOut(OptOut::kOptedIn);
    SignIn("CAT");
    QEL_LOG(LogLevel::kError, "test", "private");
    EXPECT_THAT(DrainMessages(), testing::Not(testing::Contains("private")));

    SetState(qelcore::appstatemanager::AppState::kTerminating);
    SignIn("DAN");
    EXPECT_TRUE(GetSplunkLoggerSettings().IsAnonymous());
}

TEST_F(ShipperConsent, AnOptOutDropsTheBatchThatWaitsBehindAStalledOne) {
    const qeltest::TraceRecorder endings("qelnet");
    mService.Server().Hold();
    Start(false, OptOut::kOptedIn);
    ASSERT_TRUE(mService.Server().WaitForHeld(1));

    // More than may gather. The first one expires when a batch has taken it.
    std::weak_ptr<qelcore::serialization::JSONValue> first;
    for (int count = 0; count < 126; ++count) {
        qelcore::serialization::grammar::object data;
        qelcore::serialization::AddToObject(data, "event.message", "private");
        if (count == 0) {
            first = data.begin()->second;
        }
        CreateSplunkLogger()->Log(std::move(data), boost::posix_time::ptime({2021, 3, 4}));
    }
    ASSERT_TRUE(qeltest::WaitUntil([&] {
        mClock.Advance(5s);
        return first.expired();
    }));

    ZRMUsageLogger::SetOptOut(OptOut::kOptedOut);
    EXPECT_THAT(endings.WaitFor(1), testing::SizeIs(1)) << "the stalled request should be cancelled";
    mService.Server().Release();
    EXPECT_FALSE(mService.Server().WaitForRequests(2, 300ms));
}

TEST_F(ShipperConsent, AnOptInBeforeTheDecisionTakesAnOptOutBack) {
    qelcore::config::ExecuteOnInitializationCompleted(ZRMUsageLogger::kModuleIdentifier,
                                                      [] { ZRMUsageLogger::SetOptOut(OptOut::kOptedOut); });
    Start(true, OptOut::kOptedIn);
    LetTheProviderBeAsked();

    EXPECT_EQ(Field(mService.WaitForBatched("early").back(), "event.user_guid"), "ADA");
}

TEST(ShipperWithoutAPipeline, ObeysAnOptOutWhateverTheProviderAnswers) {
    qeltest::ManualClock clock;
    InitializeSplunkLogger("logs");
    ZRMAdvancedAnalyticsLibraryAPI::SetDesktopAppUsageConsentStatusFn([] { return Answer::kGranted; });
    feature::SetEntitlementForFeatures(kExternalUser);
    SignIn("ADA");
    const qelcore::config::Application application;
    clock.Advance(10s);
    ASSERT_TRUE(qeltest::PumpUntil([] { return GetSplunkLoggerSettings().AllowsSending(); }));

    ZRMUsageLogger::SetOptOut(OptOut::kOptedOut);
    SignIn("BEN");
    EXPECT_TRUE(GetSplunkLoggerSettings().IsAnonymous());
}

TEST(ShipperWithoutAPipeline, ObeysAnOptOutGivenBeforeTheApplication) {
    qeltest::ManualClock clock;
    int timesAsked = 0;
    InitializeSplunkLogger("logs");
    ZRMAdvancedAnalyticsLibraryAPI::SetDesktopAppUsageConsentStatusFn([&] {
        ++timesAsked;
        return Answer::kGranted;
    });
    feature::SetEntitlementForFeatures(kExternalUser);
    SignIn("ADA");
    ZRMUsageLogger::SetOptOut(OptOut::kOptedOut);
    const qelcore::config::Application application;
    clock.Advance(10s);
    ASSERT_TRUE(qeltest::PumpUntil([&] { return timesAsked > 0; }));

    EXPECT_FALSE(GetSplunkLoggerSettings().AllowsSending());
}

struct Refusal {
    const char* mName;
    bool mPorvaneAuth;
    OptOut mConsent;
    Answer mAnswer;
    bool mKeepsMessages = false;
};

class ShipperRefusal : public ShipperConsent, public testing::WithParamInterface<Refusal> {};

TEST_P(ShipperRefusal, NothingLeaves) {
    mAnswer = GetParam().mAnswer;
    Start(GetParam().mPorvaneAuth, GetParam().mConsent);
    LetTheProviderBeAsked();
    SignIn("BEN");
    QEL_LOG(LogLevel::kError, "test", "private");
    LetTheProviderBeAsked();

    EXPECT_EQ(std::ranges::count(DrainMessages(), "private"), GetParam().mKeepsMessages ? 1 : 0);
    for (const qeltest::HttpRequest& request : mService.Server().Requests()) {
        EXPECT_EQ(request.Header("X-API-KEY"), "drain");
    }
}

INSTANTIATE_TEST_SUITE_P(, ShipperRefusal,
                         testing::Values(Refusal{"OptedOut", false, OptOut::kOptedOut, Answer::kGranted},
                                         Refusal{"OptedOutThoughGranted", true, OptOut::kOptedOut, Answer::kGranted},
                                         Refusal{"OptedOutAndUndecided", true, OptOut::kOptedOut, Answer::kUndecided},
                                         Refusal{"Denied", true, OptOut::kOptedIn, Answer::kDenied},
                                         Refusal{"Unavailable", true, OptOut::kOptedIn, Answer::kUnavailable},
                                         Refusal{"ProviderError", true, OptOut::kOptedIn, Answer::kError, true},
                                         Refusal{"Unknown", false, OptOut::kUnknown, Answer::kGranted, true}),
                         [](const auto& inInfo) { return inInfo.param.mName; });

} // namespace
} // namespace qelappsupport::analytics
