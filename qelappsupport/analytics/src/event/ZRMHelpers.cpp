/*
 * Fills or builds events for a few recurring cases. Two helpers add one field to an event that the
 * caller holds, and another packs the table of beta features into a new event as JSON and returns
 * it unlogged. The licensing helper is the one that logs, with fixed texts.
 */
#include <qelappsupport/analytics/ZRMHelpers.h>

#include <qelappsupport/analytics/ZRMUsageLogger.h>
#include <qelcore/config/Localizer.h>
#include <qelcore/serialization/JSON.h>

namespace qelappsupport::analytics {
namespace {

// The switch has no default, so a compiler can point out a stage that was added but not named
// here. At run time such a value gets the text at the end.
const char* StageName(feature::FeatureStage inStage) {
    switch (inStage) {
    case feature::FeatureStage::kOff:
        return "Off";
    case feature::FeatureStage::kInternal:
        return "Internal";
    case feature::FeatureStage::kPublicBeta:
        return "Public Beta";
    case feature::FeatureStage::kReleased:
        return "Released";
    }
    return "error-undefined";
}

} // namespace

void zrm::AddContentType(ZRMEvent& ioEvent, const qelcore::UTF8String& inValue) {
    ioEvent.AddZRMData("content", "type", inValue);
}

void zrm::AddUIPathToAccess(ZRMEvent& ioEvent, const qelcore::UTF8String& inValue) {
    ioEvent.AddZRMData("ui", "path_to_access", inValue);
}

// Features are listed whatever their stage, and the field is added even if the map is empty.
ZRMEvent BuildBetaFeaturesJSON(const feature::BetaFeatureMap& inFeatures) {
    std::vector<std::map<std::string, std::string>> entries;
    for (const auto& [id, feature] : inFeatures) {
        // ui_name is localized and may differ between languages, so feature_id is the one to
        // compare by.
        entries.push_back({
            {"feature_id", feature.mFeatureID},
            {"jira_id", feature.mJiraID},
            {"stage", StageName(feature.mStage)},
            {"ui_name", qelcore::string::UTF16to8(qelcore::config::Localize(feature.mDisplayNameKey))},
        });
    }

    ZRMEvent event("SESSION", "Beta Feature", "defaults", "build");
    event.AddZRMData("qel", "beta_features", qelcore::serialization::GetJSONUTF8String(entries));
    return event;
}

void LogZRMAppLicensingComplete() {
    ZRMUsageLogger::LogEvent("APP", "Lifecycle", "licensing", "complete");
}

} // namespace qelappsupport::analytics
