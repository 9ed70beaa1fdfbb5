// Who the host application is. Each fact is a setting with a valid default, so a host gives it in code or in its
// settings file, before it creates its `Application`. Thread-safe.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/config/Settings.h>
#include <qelcore/string/String.h>

#include <string>

namespace qelcore::config {

inline constexpr Setting kClientName{"application.name", "Application"};
inline constexpr Setting kClientVersion{"application.version", "0.0.0"}; // two or three numbers, with dots between
inline constexpr Setting kClientBuildNumber{"application.build", "0"};
inline constexpr Setting kBaseQAVCode{"application.product_code", "QAPP"}; // at least three characters
inline constexpr Setting kCompanyName{"application.company", "Orvik"};     // also the name of a folder
inline constexpr Setting kBetaPrime{"application.beta_prime", "false"};
inline constexpr Setting kAutomation{"application.automation", "false"};
// The name of the application's desktop entry, without ".desktop". Unless set: the application's name.
inline constexpr Setting kDesktopID{"application.desktop_id"};
// `Application` keeps this in step with the start-up parameter `kAppIsHeadless`, which wins if both are given.
inline constexpr Setting kHeadless{"application.headless", "false"};
// If the host gives none, the initializer "qelcore::locale" takes the user's from the environment.
inline constexpr Setting kApplicationLanguage{"application.language", "en_US"};

QEL_EXPORT UTF16String GetClientName();
QEL_EXPORT void SetClientName(const UTF16String& inName);

QEL_EXPORT UTF16String GetClientVersion();
QEL_EXPORT void SetClientVersion(const UTF16String& inVersion);

// The major and minor version alone: "3.1" for "3.1.4".
QEL_EXPORT UTF16String GetClientInternalVersion();

QEL_EXPORT UTF16String GetClientBuildNumber();
QEL_EXPORT void SetClientBuildNumber(const UTF16String& inBuildNumber);

QEL_EXPORT UTF16String GetBaseQAVCode();
QEL_EXPORT void SetBaseQAVCode(const UTF16String& inCode);

// The product code, followed by "BETA" in a beta-prime build.
QEL_EXPORT UTF16String GetQAVCodeMaybeBeta();

QEL_EXPORT UTF16String GetCompanyName();

// The operating system that the library was built for: "Linux".
QEL_EXPORT UTF16String GetClientPlatform();

QEL_EXPORT bool IsBetaPrime();
QEL_EXPORT bool IsRunningInAutomationEnvironment();
QEL_EXPORT bool GetAppIsHeadless();

} // namespace qelcore::config

namespace qelcore::versioninfo {

// "3.1" for version "3.1.4".
QEL_EXPORT std::string GetMajorMinorVersionString();

// "3.1.4.27" for version "3.1.4" and build "27".
QEL_EXPORT std::string GetAppFullVersionString();

} // namespace qelcore::versioninfo

namespace qelcore::Locale {

// The language of the user interface, and its region if known: "en_US".
QEL_EXPORT UTF16String ApplicationLanguage();

} // namespace qelcore::Locale
