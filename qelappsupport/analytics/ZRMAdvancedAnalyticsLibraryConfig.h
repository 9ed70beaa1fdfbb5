// What the analytics SDK needs and only the host knows: its keys, and the identity client that it signs in as.
// The library stores these for the SDK's binding; no key or secret is built in.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/utility/ImmutableString.h>

#include <compare>
#include <cstdint>
#include <map>
#include <string>

namespace qelappsupport::analytics {

// The host and the binding agree on the values of these two; the library only orders and compares them.
enum class PlatformSpecifier : std::int32_t {};
enum class EnvironmentSpecifier : std::int32_t {};

enum class CodelineSpecifier : std::int32_t {
    kStable = 0,
    kBetaPrime = 1,
};

// What one SDK key is for.
struct GUIDMetadata {
    PlatformSpecifier mPlatform{};
    CodelineSpecifier mCodeline{};
    EnvironmentSpecifier mEnvironment{};

    auto operator<=>(const GUIDMetadata&) const = default;
};

struct QEL_EXPORT AdvancedAPIConfigurationKeys {
    static constexpr std::int32_t kStableOnly = 1;
    static constexpr std::int32_t kBetaPrimeOnly = 2;
    static constexpr std::int32_t kBothCodelines = 3;

    // The codelines that mKeys covers. With any value but the three above, Validate looks only for repeated keys.
    std::int32_t mCodelines = 0;

    // Read by the binding alone.
    std::string mProductName;
    std::string mProductVersion;

    std::map<GUIDMetadata, std::string> mKeys;

    // Asserts that there are four keys for each covered codeline, none for another, and no key twice.
    void Validate() const;

    // The key for that combination. Asserts and answers empty if there is none.
    std::string FindGuid(PlatformSpecifier inPlatform, CodelineSpecifier inCodeline,
                         EnvironmentSpecifier inEnvironment) const;
};

struct AdvancedAPISystemConfig {
    struct ZUAConfiguration {
        qelcore::ImmutableString mClientID;
        qelcore::ImmutableString mStageSecret;
    };

    ZUAConfiguration mZUAConfiguration;
    qelcore::ImmutableString mBindingOptions; // Read by the binding alone.
};

// The host sets the configuration during start-up, before the binding reads it. A later call replaces it. Any thread.
QEL_EXPORT void SetAdvancedAPISystemConfig(AdvancedAPISystemConfig&& inConfig);
QEL_EXPORT bool GetAdvancedAPISystemConfigIsSet();

// Asserts if the client id or the stage secret is empty, and answers all the same.
QEL_EXPORT AdvancedAPISystemConfig GetAdvancedAPISystemConfig();

} // namespace qelappsupport::analytics
