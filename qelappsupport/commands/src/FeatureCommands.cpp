/*
 * Prints the feature flags as tab-separated lines grouped by stage, and tells whether the
 * regulated services are on. DumpFeatures::Execute decides which stages to show and calls
 * DumpStage for each of them; DumpStage walks the whole feature map again and keeps the entries of
 * its stage. Neither command reads its arguments.
 */
#include <qelappsupport/commands/src/FeatureCommands.h>

#include <qelappsupport/feature/BetaFeature.h>
#include <qelappsupport/feature/RegulatedServicesFeature.h>
#include <qelcore/config/ApplicationInfo.h>

#include <fmt/core.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qelappsupport::commands {
namespace {

using feature::FeatureStage;

void DumpStage(std::string_view inHeading, FeatureStage inStage, qelcore::UTF16OutputStream& ioOutput) {
    std::vector<std::string> lines;
    for (const auto& [id, declared] : feature::GetConstBetaFeatureMap()) {
        if (declared.mStage == inStage) {
            const bool isEnabled = feature::WouldFeatureBeEnabled(id.c_str());
            lines.push_back(fmt::format("{}\tenabled: {}\t{}\n", declared.mJiraID, isEnabled, id));
        }
    }
    // Lines begin with mJiraID and are compared as text, so "#10" comes before "#9".
    std::ranges::sort(lines);

    ioOutput << inHeading << " -------------\n";
    for (const std::string& line : lines) {
        ioOutput << line;
    }
    ioOutput << "\n\n";
}

} // namespace

void DumpFeatures::Execute(const qelcore::UTF16String&, qelcore::UTF16OutputStream& ioOutput) {
    ioOutput << "\n\n";
    // Without the beta-prime setting just the released stage is listed, whatever the entitlement
    // says.
    if (qelcore::config::IsBetaPrime()) {
        if (feature::IsEntitlementSetToInternalFeaturesAllowed()) {
            DumpStage("kOff", FeatureStage::kOff, ioOutput);
            DumpStage("kInternal", FeatureStage::kInternal, ioOutput);
        }
        DumpStage("kPublicBeta", FeatureStage::kPublicBeta, ioOutput);
    }
    DumpStage("kReleased", FeatureStage::kReleased, ioOutput);
}

void EnableRegulatedServices::Execute(const qelcore::UTF16String&, qelcore::UTF16OutputStream& ioOutput) {
    ioOutput << "Regulated Services " << (feature::AreRegulatedServicesEnabled() ? "already" : "cannot be manually")
             << " enabled.\n";
}

} // namespace qelappsupport::commands
