/*
 * Runs the feature, regulated-services and analytics commands by name and compares their output,
 * and for analytics also the trace, with fixed text. The feature tests declare features of their
 * own and filter out the library's, so that the expected dump does not change when the library
 * gains a feature. The analytics tests run a command, log one event and look at what reached the
 * "zrm.analytics" trace. Each test sets up the entitlement, application or analytics host that its
 * commands read before it runs them.
 */
#include <qelappsupport/analytics/ZRMUsageLogger.h>
#include <qelappsupport/commands/tests/RunCommand.h>
#include <qelappsupport/feature/BetaFeature.h>
#include <qelappsupport/feature/RegulatedServicesFeature.h>
#include <qelappsupport/licenseinfo/LicenseInfo.h>
#include <qelcore/config/ApplicationInfo.h>
#include <tests/support/Wait.h>
#include <tests/support/analytics/AnalyticsHost.h>

#include <gmock/gmock.h>

#include <sstream>

namespace qelappsupport::commands {
namespace {

using namespace feature;
using namespace testing;

// Just the ID, the stage and the Jira ID differ between the test features. All are enabled by
// default, so a "false" in the dump is due to the stage.
BetaFeature Declare(const char* inID, FeatureStage inStage, const char* inJiraID) {
    return {inID,
            inStage,
            "Name",
            "Description",
            inJiraID,
            VisibilityInAllClientApps::kHidden,
            EnablementChanges::kTakeEffectImmediately,
            DefaultEnablement::kEnabledByDefault};
}

// The keys sort before those of the library's own features.
const BetaFeature kFeatures[] = {
    Declare("test.Off", FeatureStage::kOff, "#1"),         Declare("test.Internal", FeatureStage::kInternal, "#2"),
    Declare("test.Beta", FeatureStage::kPublicBeta, "#3"), Declare("test.A", FeatureStage::kReleased, "#9"),
    Declare("test.B", FeatureStage::kReleased, "#10"),
};

// The dump without the lines of the library's own features.
std::string DumpTestFeatures() {
    std::istringstream dump(RunCommand("qelappsupport.DumpFeatures"));
    std::string kept;
    for (std::string line; std::getline(dump, line);) {
        // Keeps the headings and blank lines, which have no tab, and the test features, whose Jira
        // IDs begin with '#'. A line of another feature has tabs but a different beginning.
        // getline strips the newline, so it is put back.
        if (line.starts_with('#') || line.find('\t') == line.npos) {
            kept += line + '\n';
        }
    }
    return kept;
}

const std::string kInternalStages = "kOff -------------\n#1\tenabled: false\ttest.Off\n\n\n"
                                    "kInternal -------------\n#2\tenabled: true\ttest.Internal\n\n\n";
const std::string kBetaStage = "kPublicBeta -------------\n#3\tenabled: true\ttest.Beta\n\n\n";
// test.B comes first because "#10" sorts before "#9" as text; sorting by feature ID would give the
// opposite order.
const std::string kReleasedStage =
    "kReleased -------------\n#10\tenabled: true\ttest.B\n#9\tenabled: true\ttest.A\n\n\n";

TEST(DumpFeaturesTest, ShowsAnInternalUserEveryStageButOnlyInABetaBuild) {
    SetEntitlementForFeatures(FeatureEntitlement::kInternalUser);
    const qelcore::config::Application application;
    EXPECT_EQ(DumpTestFeatures(), "\n\n" + kReleasedStage);
    // The user and the features stay the same between the two dumps, so the extra stages come from
    // this setting alone.
    qelcore::config::kBetaPrime.Set("true");
    EXPECT_EQ(DumpTestFeatures(), "\n\n" + kInternalStages + kBetaStage + kReleasedStage);
}

TEST(DumpFeaturesTest, HidesTheInternalStagesFromAnExternalUser) {
    qelcore::config::kBetaPrime.Set("true");
    // The build is a beta one here, so it is the entitlement that hides kOff and kInternal.
    SetEntitlementForFeatures(FeatureEntitlement::kExternalUser);
    const qelcore::config::Application application;
    EXPECT_EQ(DumpTestFeatures(), "\n\n" + kBetaStage + kReleasedStage);
}

TEST(EnableRegulatedServicesTest, OnlyReports) {
    constexpr std::u16string_view kName = u"qelappsupport.EnableRegulatedServices";
    const qelcore::config::Application application;
    EXPECT_EQ(RunUnregistered(kName), "Regulated Services cannot be manually enabled.\n");
    // The command has just run and has switched nothing on.
    EXPECT_FALSE(AreRegulatedServicesEnabled());
    // The qualifier picks the function that enables the services, not the command class of the
    // same name.
    feature::EnableRegulatedServices();
    EXPECT_EQ(RunUnregistered(kName), "Regulated Services already enabled.\n");
}

// What the console prints about one event logged now.
std::string TraceOfOneEvent() {
    // Pumping before the recorder exists keeps work that was already queued out of its text. The
    // second pump lets the handling of the new event finish before the text is read.
    qeltest::PumpMainThread();
    const qeltest::TraceRecorder trace("zrm.analytics");
    analytics::ZRMUsageLogger::LogEvent("OPERATIONAL", "Beta Feature", "info", "beta-feature-engagement", 7);
    qeltest::PumpMainThread();
    return trace.Text();
}

TEST(DumpAnalyticsTest, TracesEachEventOnceAtTheLatestLevel) {
    // For the first two levels, mNotShown is a field that a fuller level prints: "details" adds
    // event.guid, and "everything" adds event.workflow.
    const struct {
        std::string mArgument;
        std::string mMessage;
        const char* mShown;
        const char* mNotShown;
    } kLevels[] = {
        {"", "printing user added data only", "\tevent.value : 7\n", "event.guid"},
        {"details", "printing most event details", "\tevent.guid : ", "event.workflow"},
        {"everything", "printing all event details", "\tevent.workflow : OPERATIONAL\n", "DICTERROR"},
    };
    const qeltest::AnalyticsHost host;
    for (const auto& level : kLevels) {
        EXPECT_EQ(RunCommand("zrm.dumpanalytics " + level.mArgument),
                  "qelppsupport::analytics dump handler registered\n" + level.mMessage + '\n');
        const std::string trace = TraceOfOneEvent();
        EXPECT_THAT(trace, AllOf(HasSubstr(level.mShown), Not(HasSubstr(level.mNotShown))));
        // The first and the last occurrence are the same one. The loop never stops the dump
        // between levels, so a handler left over from an earlier level would print the value a
        // second time.
        EXPECT_EQ(trace.find("event.value"), trace.rfind("event.value")) << trace;
    }
}

TEST(DumpAnalyticsTest, AnyOtherArgumentEndsTheTraceAndSoDoesUnregistering) {
    // "DETAILS" is here because case matters: it does not select the "details" level but ends the
    // trace like the other words.
    const std::pair<std::string, Matcher<std::string>> kAnswers[] = {
        {"stop", IsEmpty()},
        {"DETAILS", IsEmpty()},
        {"help",
         EndsWith("generates 10000 OPERATIONAL|Debug|info|porvane-sdk-volume-test-event and prints time taken\n\n")},
        {"status", HasSubstr("Porvane SDK Status: ")},
    };
    const qeltest::AnalyticsHost host;
    for (const auto& [argument, answer] : kAnswers) {
        // Switches the dump on again in each round; otherwise an empty trace would prove nothing
        // about the argument that follows.
        RunCommand("zrm.dumpanalytics");
        EXPECT_THAT(RunCommand("zrm.dumpanalytics " + argument), answer);
        EXPECT_EQ(TraceOfOneEvent(), "") << argument;
    }
    RunCommand("zrm.dumpanalytics");
    qelcore::console::CommandRegistry::UnregisterCommand(u"zrm.dumpanalytics");
    EXPECT_EQ(TraceOfOneEvent(), "");
}

TEST(DumpAnalyticsTest, GenerateLogsTenThousandValidEvents) {
    qeltest::AnalyticsHost host;
    EXPECT_THAT(RunCommand("zrm.dumpanalytics generate"),
                MatchesRegex("10000 events generated in [0-9.]+ milliseconds\n"));
    // Checks the events that arrived at the host, not just the number that the command claims.
    EXPECT_EQ(host.Events().Find("OPERATIONAL|Debug|info|porvane-sdk-volume-test-event").size(), 10000);
    EXPECT_THAT(host.Events().Violations(), IsEmpty());
}

TEST(DumpAnalyticsTest, StatusShowsTheUserOnceThereIsOne) {
    analytics::ZRMUsageLogger::InitializeZRMUsageLogger({}, {}, analytics::ZRMProverbialBit::kIfStablePrerelease);
    const qelcore::config::Application application;
    // The logger has been initialized, but no user is registered yet and no choice about opting
    // out has been made.
    EXPECT_EQ(RunCommand("zrm.dumpanalytics status"),
              "No user is registered.\nOpt out status waiting to be set.\nPorvane SDK Status: Not configured.\n");

    // The ID contains a letter outside ASCII, which has to come through the command's UTF-16
    // output unharmed.
    LicenseInfo::RegisterLicenseInfo({.mOrvikID = "Zoë@ID", .mEntitlementStatus = "paid", .mAccountType = "Type 1"});
    analytics::ZRMUsageLogger::SetOptOut(analytics::OptOut::kOptedOut);
    EXPECT_THAT(RunCommand("zrm.dumpanalytics status"),
                StartsWith("OrvikID: Zoë@ID\nAccount Type: Type 1\nEntitlement Status: paid\nUser opted out. "));
}

TEST(DumpAnalyticsTest, SaysSoWhenThereIsNoPipeline) {
    constexpr char kComplaint[] = "qelppsupport::analytics not initialized. No dumping\n";
    const qelcore::config::Application application;
    // There is neither an AnalyticsHost nor an initialized logger in this test. "help" still
    // prints its text, with the complaint at the end.
    EXPECT_EQ(RunCommand("zrm.dumpanalytics"), kComplaint);
    EXPECT_THAT(RunCommand("zrm.dumpanalytics help"),
                AllOf(StartsWith("default of no arguments"), EndsWith(kComplaint)));
}

} // namespace
} // namespace qelappsupport::commands
