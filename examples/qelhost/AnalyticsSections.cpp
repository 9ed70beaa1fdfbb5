/*
 * Applies the user and analytics sections of the settings to the support library. Both entry
 * points reject unknown members before they change anything, then read texts with ReadText and
 * fixed words with ReadChoice, which throws on a word it does not know. ApplyAnalytics starts the
 * usage logger first, then the Splunk logger, then passes on consent, and sets the dictionary
 * folder last.
 */
#include <examples/qelhost/Sections.h>

#include <qelappsupport/analytics/SplunkLogger.h>
#include <qelappsupport/analytics/ZRMAdvancedAnalyticsLibraryAPI.h>
#include <qelappsupport/analytics/ZRMUsageLogger.h>
#include <qelappsupport/analytics/ZRMValidator.h>
#include <qelappsupport/feature/FeatureEntitlement.h>
#include <qelappsupport/licenseinfo/LicenseInfo.h>
#include <qelcore/config/Initializer.h>

#include <optional>
#include <utility>

namespace qelhost {
namespace {

using namespace qelappsupport;
using namespace qelappsupport::analytics;
using namespace qelcore::serialization;

std::string ReadText(const Section& inSection, std::string_view inName) {
    return ExtractOptionalProperty<std::string>(inSection, inName);
}

// Nothing if the member is absent.
template <typename T>
std::optional<T> ReadChoice(const Section& inSection, std::string_view inName,
                            std::initializer_list<std::pair<std::string_view, T>> inChoices) {
    // An absent member and a wrong word are kept apart: without "build" the caller falls back to
    // its own default, but "build": "beta" throws, so a misspelling cannot pass for the default.
    if (!ObjectHasProperty(inSection, inName)) {
        return std::nullopt;
    }
    const std::string text = ReadText(inSection, inName);
    for (const auto& [word, choice] : inChoices) {
        if (word == text) {
            return choice;
        }
    }
    throw std::runtime_error(GetJSONUTF8String(inName) + " cannot be " + GetJSONUTF8String(text));
}

void InitializePipeline(const Section& inSection) {
    using enum ZRMProverbialBit;
    const std::string apiKey = ReadText(inSection, "ingest_api_key");
    const std::string project = ReadText(inSection, "ingest_project");
    const auto bit = ReadChoice<ZRMProverbialBit>(inSection, "build",
                                                  {{"release", kIfStableRelease}, {"prerelease", kIfStablePrerelease}})
                         .value_or(kUseAutomaticLabelling);

    // The presence of the member decides, not its content: an empty "sdk" object still takes the
    // longer call, with both product texts read as absent.
    if (!ObjectHasProperty(inSection, "sdk")) {
        ZRMUsageLogger::InitializeZRMUsageLogger(apiKey, project, bit);
        return;
    }
    // The development binding needs the keys to be given, but reads none.
    const auto sdk = ExtractPropertyFromObject<Section>(inSection, "sdk");
    RejectUnknownMembers(sdk, {"product_name", "product_version"});
    ZRMUsageLogger::InitializeZRMUsageLogger(apiKey, project, bit,
                                             {.mProductName = ReadText(sdk, "product_name"),
                                              .mProductVersion = ReadText(sdk, "product_version"),
                                              .mKeys = {}});
}

void ApplyConsent(const Section& inSection) {
    const auto consent = ReadChoice<OptOut>(
        inSection, "consent",
        {{"opted_in", OptOut::kOptedIn}, {"opted_out", OptOut::kOptedOut}, {"unknown", OptOut::kUnknown}});
    // Without the member no callback is registered, which differs from "unknown", a value that is
    // passed on. The callback copies the answer, since it may run after this function has
    // returned.
    if (consent) {
        // Any earlier only an opt-out would be kept, and any later the SDK's arrival could start the upload without it.
        qelcore::config::ExecuteOnInitializationCompleted(ZRMUsageLogger::kModuleIdentifier,
                                                          [consent] { ZRMUsageLogger::SetOptOut(*consent); });
    }

    using Answer = ZRMAdvancedAnalyticsLibraryAPI::DesktopAppUsageConsentStatus;
    const auto answer = ReadChoice<Answer>(inSection, "consent_provider",
                                           {{"undecided", Answer::kUndecided},
                                            {"granted", Answer::kGranted},
                                            {"denied", Answer::kDenied},
                                            {"error", Answer::kError},
                                            {"unavailable", Answer::kUnavailable}});
    if (answer) {
        // The provider gives the same answer each time it is asked, "error" and "unavailable"
        // included, so a settings file can play out those cases. It holds a copy, because it
        // outlives this call.
        ZRMAdvancedAnalyticsLibraryAPI::SetDesktopAppUsageConsentStatusFn([answer] { return *answer; });
    }
}

} // namespace

void ApplyUser(const Section& inSection, Launch&) {
    RejectUnknownMembers(inSection, {"account_id", "email", "name", "account_type", "service_level", "entitlement"});

    LicenseInfo::LicenseInfoData user;
    user.mOrvikID = ReadText(inSection, "account_id");
    user.mUserID = ReadText(inSection, "email");
    user.mUserName = ReadText(inSection, "name");
    user.mAccountType = ReadText(inSection, "account_type");
    user.mEntitlementStatus = ReadText(inSection, "service_level");

    using enum feature::FeatureEntitlement;
    const auto entitlement = ReadChoice<feature::FeatureEntitlement>(
        inSection, "entitlement", {{"internal", kInternalUser}, {"external", kExternalUser}});
    // A stated entitlement wins over the one derived from the email. value_or evaluates its
    // argument first, so the derivation runs in either case.
    feature::SetEntitlementForFeatures(entitlement.value_or(feature::GetFeatureEntitlementForUserID(user.mUserID)));
    LicenseInfo::RegisterLicenseInfo(user);
}

void ApplyAnalytics(const Section& inSection, Launch& ioLaunch) {
    RejectUnknownMembers(inSection, {"ingest_api_key", "ingest_project", "log_project", "build", "sdk", "consent",
                                     "consent_provider", "dictionary_folder"});
    InitializePipeline(inSection);
    InitializeSplunkLogger(ReadText(inSection, "log_project"));
    ApplyConsent(inSection);
    // An empty text must not reach the join, which would yield the settings folder itself. A
    // relative folder is taken from there: "zrm" under /etc/host gives /etc/host/zrm. An absolute
    // one replaces it.
    if (const std::string folder = ReadText(inSection, "dictionary_folder"); !folder.empty()) {
        kDictionaryFolder.Set((ioLaunch.mSettingsFolder / folder).native());
    }
}

} // namespace qelhost
