#include <qelappsupport/feature/BetaFeature.h>
#include <qelappsupport/scripting/src/Namespace.h>
#include <qelscripting/ScriptObjectDefinition.h>

namespace qelappsupport::feature::scripting {
namespace {

using qelcore::UTF8String;

struct BetaFeatureScriptObject final : qelscripting::ScriptObject {
    static constexpr std::string_view kClassName = "BetaFeature";
    static constexpr std::string_view kDocumentation = "BetaFeature class";

    static void DefineScriptObject(qelscripting::definition::ScriptObjectDefinition<BetaFeatureScriptObject>& ioClass) {
        using enum FeatureFlagOverride;

        ioClass.SetNamespace(kScriptNamespace);
        ioClass.RegisterClassMethod("isFeatureEnabled", IsFeatureEnabled, {"featureID"},
                                    "Returns true if a beta feature is enabled.");
        ioClass.RegisterClassMethod(
            "setFeatureFlagOverride", SetFeatureFlagOverride, {"featureID", ""},
            "Set beta feature to enabled / disabled. Returns true if override was set successfully.");
        ioClass.RegisterClassPropertyReadonly("isEntitlementSetToInternalFeaturesAllowed",
                                              IsEntitlementSetToInternalFeaturesAllowed,
                                              "Returns true if the entitlement is set to indicate an internal user.");
        ioClass.RegisterPropertyConst("FEATURE_FLAG_OVERRIDE_OFF", kFeatureFlagOverrideOff, "Feature Flag turned off.");
        ioClass.RegisterPropertyConst("FEATURE_FLAG_OVERRIDE_ON", kFeatureFlagOverrideOn, "Feature Flag turned on.");
        ioClass.RegisterPropertyConst("FEATURE_FLAG_OVERRIDE_DEFAULT", kFeatureFlagOverrideDefault,
                                      "Feature Flag follows default.");
    }

    static bool IsFeatureEnabled(const UTF8String& inFeatureID) {
        return feature::IsFeatureEnabled(inFeatureID.c_str());
    }

    static bool SetFeatureFlagOverride(const UTF8String& inFeatureID, FeatureFlagOverride inOverride) {
        return feature::SetFeatureFlagOverride(inFeatureID.c_str(), inOverride);
    }
};

const qelscripting::factory::ScriptObjectDefinitionRegistrar<BetaFeatureScriptObject> sRegistrar;

} // namespace
} // namespace qelappsupport::feature::scripting
