// qelhost, set up as its analytics sample shows, against a real ingestion service.
#include <qelappsupport/analytics/PorvaneNames.h>
#include <qelappsupport/feature/BetaFeature.h>
#include <tests/e2e/SampleSettings.h>
#include <tests/support/ChildProcess.h>
#include <tests/support/Files.h>
#include <tests/support/analytics/IngestionService.h>

#include <gmock/gmock.h>

namespace qeltest {
namespace {

using qelcore::serialization::ExtractPropertyFromObject;
using testing::IsEmpty;

class AnalyticsHostTest : public testing::Test {
protected:
    AnalyticsHostTest() { mSettings.UploadTo(mService); }

    IngestionService mService;
    SampleSettings mSettings{"analytics.sample.json"};
};

TEST_F(AnalyticsHostTest, TheSampleUploadsTheApplicationsEventsAndNoneOfTheSelfTests) {
    mSettings.Set("event_loop", "run_ms", 600'000);
    ChildProcess host(ProgramPath("qelhost"),
                      {"--settings", mSettings.Write(), "test.run=*TransportTests.*:ZRMUserTypeBasic*"});
    ASSERT_TRUE(host.WaitForOutput("33 run, 0 failed."));

    // Logged when the self-tests are over.
    const auto running = mService.WaitForEvents("APP|State|enter|app-running-state");
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].mData.at("qel.user_type"), "Other|Type 1");
    EXPECT_EQ(running[0].mData.at("event.build"), "release");
    EXPECT_EQ(running[0].mRequest.Header("x-api-key"), "sample-key");
    for (const char* path : {"DATA ", "NOPE", "APP|Lifecycle|init"}) {
        EXPECT_THAT(mService.Events(path), IsEmpty()) << path;
    }
}

// As the README says: the sample's empty net.ca_file trusts only the system's authorities, which did not sign the
// service's certificate, and its traces show each upload fail.
TEST_F(AnalyticsHostTest, WithoutItsAuthorityAnUploadFailsAndOnlyTheTraceSaysSo) {
    mSettings.Set("settings", "net.ca_file", "");
    mSettings.Set("event_loop", "run_ms", 600'000);
    ChildProcess host(ProgramPath("qelhost"), {"--settings", mSettings.Write()});

    const std::string failed = "[qelnet:5] POST https://" + mService.Server().Host() + "/ingest: status 0 after ";
    ASSERT_TRUE(host.WaitForOutput(failed));
    EXPECT_TRUE(host.WaitForOutput("(SSL peer certificate or SSH remote key was not OK)"));
    EXPECT_EQ(mService.Server().RequestCount(), 0u);
}

TEST_F(AnalyticsHostTest, TheTrailOfTheStartUpArrivesInABatch) {
    // With the feature on, the first batch would wait ten seconds for the consent provider.
    using namespace qelappsupport;
    mSettings.Set("debug_database", feature::GetDebugDatabaseOverrideKey(analytics::kPorvaneAuthFeature), 0);
    mSettings.Set("event_loop", "run_ms", 600'000);
    ChildProcess host(ProgramPath("qelhost"), {"--settings", mSettings.Write()});

    const BatchedEvent marker = mService.WaitForBatched("internalUser").back();
    EXPECT_EQ(ExtractPropertyFromObject<std::string>(marker.mEnvelope, "project"), "sample-logs");
    EXPECT_EQ(ExtractPropertyFromObject<std::string>(marker.mData, "event.user_guid"), "0123456789ABCDEF@OrvikID");
}

TEST_F(AnalyticsHostTest, AnOptOutInTheFilePrecedesTheDecision) {
    mSettings.Set("analytics", "consent", "opted_out");
    mSettings.Set("debug_database", "porvane.print.to.console.requires.relaunch", true);
    mSettings.Set("event_loop", "run_ms", 600'000);
    ChildProcess host(ProgramPath("qelhost"), {"--settings", mSettings.Write()});

    ASSERT_TRUE(host.WaitForOutput("app-running-state"));
    EXPECT_FALSE(mService.Server().WaitForRequests(1, std::chrono::milliseconds(300)));
}

} // namespace
} // namespace qeltest
