// qelhost, set up as its analytics sample shows, against a real ingestion service.
#include <qelappsupport/analytics/PorvaneNames.h>
#include <qelappsupport/feature/BetaFeature.h>
#include <tests/e2e/SampleSettings.h>
#include <tests/support/ChildProcess.h>
#include <tests/support/Files.h>
#include <tests/support/analytics/IngestionService.h>

#include <gmock/gmock.h>

#include <regex>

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
// service's certificate, and its traces show each upload fail, in the line that the README shows.
TEST_F(AnalyticsHostTest, WithoutItsAuthorityAnUploadFailsAndOnlyTheTraceSaysSo) {
    const std::string readme = ReadFile(SourcePath("README.md"));
    const std::size_t block = readme.find("```text\n", readme.find("net.ca_file"));
    ASSERT_NE(block, std::string::npos);
    const std::string shown = readme.substr(block + 8, readme.find('\n', block + 8) - block - 8);
    // The README's line names another host, and the time varies.
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(shown, parts, std::regex("(.*)ingest\\.example\\.com(.* after )[0-9]+( ms .*)")))
        << shown;

    mSettings.Set("settings", "net.ca_file", "");
    mSettings.Set("event_loop", "run_ms", 600'000);
    ChildProcess host(ProgramPath("qelhost"), {"--settings", mSettings.Write()});

    ASSERT_TRUE(host.WaitForOutput(parts.str(1) + mService.Server().Host() + parts.str(2))) << shown;
    EXPECT_TRUE(host.WaitForOutput(parts.str(3))) << shown;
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
