// qelhost, set up as its analytics sample shows, against a real ingestion service.
#include <qelappsupport/analytics/PorvaneNames.h>
#include <qelappsupport/analytics/ZRMSendToIngest.h>
#include <qelappsupport/feature/BetaFeature.h>
#include <qelcore/serialization/JSON.h>
#include <tests/support/CertificateAuthority.h>
#include <tests/support/ChildProcess.h>
#include <tests/support/Files.h>
#include <tests/support/analytics/IngestionService.h>

#include <gmock/gmock.h>

namespace qeltest {
namespace {

using namespace qelcore::serialization;
using testing::IsEmpty;

class AnalyticsHostTest : public testing::Test {
protected:
    AnalyticsHostTest() {
        Set("settings", qelappsupport::analytics::kIngestionHost.Key(), mService.Server().Host());
        Set("settings", "net.ca_file", std::string(CertificateAuthority::Get().File()));
        std::filesystem::copy(SourcePath("examples/qelhost/zrm_dictionaries"), mFolder / "zrm_dictionaries");
    }

    void Set(const char* inSection, std::string_view inName, const auto& inValue) {
        AddToObject(*AsObject(mSettings).at(inSection), inName, inValue);
    }

    std::string WriteSettings() const {
        WriteFile(mFolder / "settings.json", GetJSONUTF8String(mSettings));
        return mFolder / "settings.json";
    }

    IngestionService mService;
    TempDir mFolder;
    JSONValue mSettings = JSONParseOrThrow(ReadFile(SourcePath("examples/qelhost/analytics.sample.json")));
};

TEST_F(AnalyticsHostTest, TheSampleUploadsTheApplicationsEventsAndNoneOfTheSelfTests) {
    Set("event_loop", "run_ms", 600'000);
    ChildProcess host(ProgramPath("qelhost"),
                      {"--settings", WriteSettings(), "test.run=*TransportTests.*:ZRMUserTypeBasic*"});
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

TEST_F(AnalyticsHostTest, TheTrailOfTheStartUpArrivesInABatch) {
    // With the feature on, the first batch would wait ten seconds for the consent provider.
    using namespace qelappsupport;
    Set("debug_database", feature::GetDebugDatabaseOverrideKey(analytics::kPorvaneAuthFeature), 0);
    Set("event_loop", "run_ms", 600'000);
    ChildProcess host(ProgramPath("qelhost"), {"--settings", WriteSettings()});

    const BatchedEvent marker = mService.WaitForBatched("internalUser").back();
    EXPECT_EQ(ExtractPropertyFromObject<std::string>(marker.mEnvelope, "project"), "sample-logs");
    EXPECT_EQ(ExtractPropertyFromObject<std::string>(marker.mData, "event.user_guid"), "0123456789ABCDEF@OrvikID");
}

TEST_F(AnalyticsHostTest, AnOptOutInTheFilePrecedesTheDecision) {
    Set("analytics", "consent", "opted_out");
    Set("debug_database", "porvane.print.to.console.requires.relaunch", true);
    Set("event_loop", "run_ms", 600'000);
    ChildProcess host(ProgramPath("qelhost"), {"--settings", WriteSettings()});

    ASSERT_TRUE(host.WaitForOutput("app-running-state"));
    EXPECT_FALSE(mService.Server().WaitForRequests(1, std::chrono::milliseconds(300)));
}

} // namespace
} // namespace qeltest
