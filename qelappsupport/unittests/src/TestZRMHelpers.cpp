// Self-tests of the standard fields and the ready-made events.
#include <qelappsupport/analytics/ZRMHelpers.h>

#include <gtest/gtest.h>

namespace qelappsupport::analytics {
namespace {

// Compares ready-made events and small field helpers with the exact texts they should store. The
// main case fills a map with four features, one per stage, and turns it into a single event whose
// qel.beta_features field holds a JSON array. The other cases each build an event, pass it to one
// helper and read one field back.
TEST(ZRMFeatureTests, BetaFeatureMap) {
    using namespace feature;
    BetaFeatureMap features;
    // The last three settings are the same for every feature and do not appear in the expected
    // JSON.
    const auto add = [&](const char* inID, FeatureStage inStage, const char* inName, const char* inDescription,
                         const char* inJiraID) {
        features.emplace(inID, BetaFeature::MakeBetaFeatureTestFixture(
                                   inID, inStage, inName, inDescription, inJiraID, VisibilityInAllClientApps::kHidden,
                                   EnablementChanges::kRequireRestart, DefaultEnablement::kEnabledByDefault));
    };
    // The description must stay out of the event; only the ID, tracker ID, stage and name are
    // reported.
    add("Test1FeatureID", FeatureStage::kOff, "Localized Name", "Localized Description UNUSED in Analytics",
        "QELAE-4212707");
    add("Test2FeatureID", FeatureStage::kInternal, "Localized Name 2", "Localized Desc 2", "QELAE-4212708");
    add("Test3FeatureID", FeatureStage::kPublicBeta, "Localized Name 3", "Localized Desc 3", "QELAE-4212709");
    add("Test4FeatureID", FeatureStage::kReleased, "Localized Name 4", "Localized Desc 4", "QELAE-4212710");

    const ZRMEvent event = BuildBetaFeaturesJSON(features);
    ASSERT_EQ(event.GetField("event.workflow"), "SESSION");
    ASSERT_EQ(event.GetField("event.subcategory"), "Beta Feature");
    ASSERT_EQ(event.GetField("event.type"), "defaults");
    ASSERT_EQ(event.GetField("event.subtype"), "build");
    // The comparison is on raw text, so order and spacing count: features by ascending ID, keys in
    // alphabetical order, no blanks between items. Stages appear as display text, for example
    // kPublicBeta as "Public Beta".
    ASSERT_EQ(
        event.GetField("qel.beta_features"),
        R"([{"feature_id":"Test1FeatureID","jira_id":"QELAE-4212707","stage":"Off","ui_name":"Localized Name"},)"
        R"({"feature_id":"Test2FeatureID","jira_id":"QELAE-4212708","stage":"Internal","ui_name":"Localized Name 2"},)"
        R"({"feature_id":"Test3FeatureID","jira_id":"QELAE-4212709","stage":"Public Beta",)"
        R"("ui_name":"Localized Name 3"},)"
        R"({"feature_id":"Test4FeatureID","jira_id":"QELAE-4212710","stage":"Released","ui_name":"Localized Name 4"}])");
}

TEST(ZRMHelperTests, AddUIPathToAccess) {
    ZRMEvent event("TEST", "Zrm", "helper", "path-to-access");
    // The helper changes the event it is given, and the slashes must survive unchanged.
    zrm::AddUIPathToAccess(event, "path/to/access");
    ASSERT_EQ(event.GetField("ui.path_to_access"), "path/to/access");
}

TEST(ZRMHelperTests, AddContentType) {
    ZRMEvent event("TEST", "Zrm", "helper", "content-type");
    zrm::AddContentType(event, "mimetype:text/jpeg");
    ASSERT_EQ(event.GetField("content.type"), "mimetype:text/jpeg");
}

} // namespace
} // namespace qelappsupport::analytics
