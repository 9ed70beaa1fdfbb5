// The events by which the feature flags report to analytics.
#include <qelappsupport/feature/BetaFeature.h>
#include <tests/support/analytics/AnalyticsHost.h>

#include <gmock/gmock.h>

#include <latch>
#include <thread>

namespace qelappsupport::feature {
namespace {

using testing::HasSubstr;
using testing::IsEmpty;

// The two flags made here differ only in ID and stage, so any difference in what they report comes
// from the stage.
BetaFeature Declare(const char* inID, FeatureStage inStage) {
    return BetaFeature(inID, inStage, "Name", "Description", inID, VisibilityInAllClientApps::kHidden,
                       EnablementChanges::kTakeEffectImmediately, DefaultEnablement::kEnabledByDefault);
}

const BetaFeature kOn = Declare("test.On", FeatureStage::kReleased);
const BetaFeature kOff = Declare("test.Off", FeatureStage::kOff);

constexpr char kEngagementPath[] = "OPERATIONAL|Beta Feature|info|beta-feature-engagement";
constexpr char kDefaultsPath[] = "SESSION|Beta Feature|defaults|build";

TEST(FeatureEventsTest, ManyUsesOfAFeatureThatIsOnSendOneEvent) {
    qeltest::AnalyticsHost host;
    {
        // Each of the eight threads counts down and then waits, so their calls start together and
        // overlap.
        std::latch start(8);
        // Declared after the latch and so destroyed before it: the threads join while the latch
        // still exists, and once the block ends all sixteen calls have returned.
        std::vector<std::jthread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&] {
                start.arrive_and_wait();
                MarkFeatureUsed("test.On");
                MarkFeatureUsed("test.Off");
            });
        }
    }

    const auto events = host.Events().Find(kEngagementPath);
    // The eight uses of test.On collapse into one event, and the eight of test.Off add none. A
    // fatal check, because the next line indexes the result.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Field("event.value"), "test.On");
    EXPECT_THAT(host.Events().Find(kDefaultsPath), IsEmpty()) << "only internal users report the defaults";
    EXPECT_THAT(host.Events().Violations(), IsEmpty());
}

TEST(FeatureEventsTest, AUseWhileTheFeatureIsOffDoesNotCount) {
    qeltest::AnalyticsHost host;
    SetFeatureFlagOverride("test.On", FeatureFlagOverride::kFeatureFlagOverrideOff);
    MarkFeatureUsed("test.On");
    EXPECT_THAT(host.Events().Find(kEngagementPath), IsEmpty());

    // Lifting the override lets uses count again. The use made while the feature was off must not
    // have spent its single event, or this one would send nothing.
    SetFeatureFlagOverride("test.On", FeatureFlagOverride::kFeatureFlagOverrideDefault);
    MarkFeatureUsed("test.On");
    EXPECT_EQ(host.Events().Find(kEngagementPath).size(), 1u);
}

TEST(FeatureEventsTest, AnInternalUserReportsEveryFeatureAtStartUp) {
    // Set before the host is made, because the report is expected from the host's start alone:
    // nothing is called between that and the search.
    SetEntitlementForFeatures(FeatureEntitlement::kInternalUser);
    qeltest::AnalyticsHost host;

    const auto events = host.Events().Find(kDefaultsPath);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_THAT(events[0].Field("qel.beta_features"), testing::AllOf(HasSubstr("test.On"), HasSubstr("test.Off")));
    EXPECT_THAT(host.Events().Violations(), IsEmpty());
}

} // namespace
} // namespace qelappsupport::feature
