/*
 * Builds feature descriptions and collects them in one process-wide registry. The public
 * constructor fills the object through SetProperties and hands it to Register, which checks that
 * declarations are still open and lets Registry::Add store a copy under its id, with a record
 * beside it for evaluation. From then on the constructed object and the stored copy are separate.
 * Readers get the whole collection through GetConstBetaFeatureMap, which expects the registry to
 * be closed.
 */
#include <qelappsupport/feature/BetaFeature.h>

#include <qelappsupport/feature/src/Registry.h>
#include <qelcore/debug/Assert.h>
#include <qelcore/string/CString.h>
#include <qelcore/utility/Immortal.h>

#include <fmt/core.h>

namespace qelappsupport::feature {
namespace {

using qelcore::string::EmptyIfNull;

// Null counts as empty here, so the assignment is reached only with a real pointer.
void AssignUnlessEmpty(std::string& ioField, const char* inText) {
    if (!EmptyIfNull(inText).empty()) {
        ioField = inText;
    }
}

void Register(const BetaFeature& inFeature) {
    Registry& registry = Registry::Get();
    QEL_ASSERT_AS(!inFeature.mFeatureID.empty(), "inFeatureID[0] != 0",
                  "You cannot have a NULL string for a feature ID");
    QEL_ASSERT_AS(!registry.IsClosed(), "!sMapLocked", "You should not create a BetaFeature after static init.");
    // Tests the asserted conditions again, because the call must stop here even where an assertion
    // lets it continue.
    if (inFeature.mFeatureID.empty() || registry.IsClosed()) {
        return;
    }
    if (!registry.Add(inFeature)) {
        QEL_ASSERT(false, fmt::format("You tried to register the BetaFeature {} that is already registered, or with a "
                                      "duplicate JIRA ID {} that has already been registered.",
                                      inFeature.mFeatureID, inFeature.mJiraID));
    }
}

} // namespace

Registry& Registry::Get() {
    // Built at the first call, so static BetaFeature objects in different source files can
    // register in whatever order they are initialized.
    static qelcore::utility::Immortal<Registry> sRegistry;
    return *sRegistry;
}

bool Registry::Add(const BetaFeature& inFeature) {
    // The id is tested first, so a duplicate id does not use up its Jira key. Inserting the key is
    // both the test and the claim: if "a" holds key "X-1", then "b" with "X-1" fails at the insert
    // and nothing is stored for it.
    if (mFeatures.contains(inFeature.mFeatureID) || !mJiraIDs.insert(inFeature.mJiraID).second) {
        return false;
    }
    // Both names refer to the entry inside the map, which a std::map does not move when later
    // features are added. The record is thus made from the stored feature, not from the caller's
    // object.
    const auto& [id, feature] = *mFeatures.emplace(inFeature.mFeatureID, inFeature).first;
    mRecords.try_emplace(id, feature);
    return true;
}

BetaFeature::BetaFeature(const char* inFeatureID, FeatureStage inStage, qelcore::LocStringID inDisplayNameTrelix,
                         qelcore::LocStringID inDisplayDescriptionTrelix, const char* inJiraID,
                         VisibilityInAllClientApps inVisibility, EnablementChanges inEnablementChanges,
                         DefaultEnablement inDefaultEnablement) {
    SetProperties(inFeatureID, inStage, inDisplayNameTrelix, inDisplayDescriptionTrelix, inJiraID, inVisibility,
                  inEnablementChanges, inDefaultEnablement);
    // Must come last: the registry copies the object as it is at this moment.
    Register(*this);
}

BetaFeature BetaFeature::MakeBetaFeatureTestFixture(const char* inFeatureID, FeatureStage inStage,
                                                    qelcore::LocStringID inDisplayNameTrelix,
                                                    qelcore::LocStringID inDisplayDescriptionTrelix,
                                                    const char* inJiraID, VisibilityInAllClientApps inVisibility,
                                                    EnablementChanges inEnablementChanges,
                                                    DefaultEnablement inDefaultEnablement) {
    // The private constructor skips Register; the public one would assert once declarations have
    // closed.
    BetaFeature feature;
    feature.SetProperties(inFeatureID, inStage, inDisplayNameTrelix, inDisplayDescriptionTrelix, inJiraID, inVisibility,
                          inEnablementChanges, inDefaultEnablement);
    return feature;
}

void BetaFeature::SetProperties(const char* inFeatureID, FeatureStage inStage, qelcore::LocStringID inDisplayNameTrelix,
                                qelcore::LocStringID inDisplayDescriptionTrelix, const char* inJiraID,
                                VisibilityInAllClientApps inVisibility, EnablementChanges inEnablementChanges,
                                DefaultEnablement inDefaultEnablement) {
    QEL_ASSERT(inDisplayNameTrelix && inDisplayNameTrelix[0] != 0);
    QEL_ASSERT(inDisplayDescriptionTrelix && inDisplayDescriptionTrelix[0] != 0);

    // Unlike the three texts below, the id is replaced even by an empty one.
    mFeatureID = EmptyIfNull(inFeatureID);
    mStage = inStage;
    AssignUnlessEmpty(mDisplayNameKey, inDisplayNameTrelix);
    AssignUnlessEmpty(mDescriptionKey, inDisplayDescriptionTrelix);
    AssignUnlessEmpty(mJiraID, inJiraID);
    mVisibility = inVisibility;
    mEnablementChanges = inEnablementChanges;
    mDefaultEnablement = inDefaultEnablement;
}

qelcore::UTF16String BetaFeature::GetAsString() const {
    using qelcore::config::Localize;
    return qelcore::string::UTF8to16(mJiraID) + u"   " + Localize(mDisplayNameKey) + u":    " +
           Localize(mDescriptionKey);
}

const BetaFeatureMap& GetConstBetaFeatureMap() {
    const Registry& registry = Registry::Get();
    QEL_ASSERT_AS(registry.IsClosed(), "sMapLocked",
                  "You should not scan BetaFeatures until they have all been initialized.");
    return registry.Features();
}

} // namespace qelappsupport::feature
