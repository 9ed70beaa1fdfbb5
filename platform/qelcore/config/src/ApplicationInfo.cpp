/*
 * Translates between the UTF-16 text that callers use and the UTF-8 text in which the settings
 * hold the application's name, version, codes and language. The text getters and setters go
 * through `Read` and `Write` and keep no copy, so a changed setting shows at the next call. The
 * version strings are put together from the settings on each call too.
 */
#include <qelcore/config/ApplicationInfo.h>

namespace qelcore::config {
namespace {

UTF16String Read(const Setting& inSetting) {
    return string::UTF8to16(inSetting.Get());
}

void Write(const Setting& inSetting, const UTF16String& inValue) {
    inSetting.Set(string::UTF16to8(inValue));
}

} // namespace

UTF16String GetClientName() {
    return Read(kClientName);
}

void SetClientName(const UTF16String& inName) {
    Write(kClientName, inName);
}

UTF16String GetClientVersion() {
    return Read(kClientVersion);
}

void SetClientVersion(const UTF16String& inVersion) {
    Write(kClientVersion, inVersion);
}

UTF16String GetClientInternalVersion() {
    return string::UTF8to16(versioninfo::GetMajorMinorVersionString());
}

UTF16String GetClientBuildNumber() {
    return Read(kClientBuildNumber);
}

void SetClientBuildNumber(const UTF16String& inBuildNumber) {
    Write(kClientBuildNumber, inBuildNumber);
}

UTF16String GetBaseQAVCode() {
    return Read(kBaseQAVCode);
}

void SetBaseQAVCode(const UTF16String& inCode) {
    Write(kBaseQAVCode, inCode);
}

// Follows the beta setting at the time of the call: a base code "ABC" gives "ABCBETA" while it is
// true.
UTF16String GetQAVCodeMaybeBeta() {
    return GetBaseQAVCode() + (IsBetaPrime() ? u"BETA" : u"");
}

UTF16String GetCompanyName() {
    return Read(kCompanyName);
}

bool IsBetaPrime() {
    return kBetaPrime.IsTrue();
}

bool IsRunningInAutomationEnvironment() {
    return kAutomation.IsTrue();
}

bool GetAppIsHeadless() {
    return kHeadless.IsTrue();
}

} // namespace qelcore::config

namespace qelcore::versioninfo {

std::string GetMajorMinorVersionString() {
    const std::string version = config::kClientVersion.Get();
    const auto firstDot = version.find('.');
    // "12" becomes "12.0" and "12.3.4" becomes "12.3". For "12.3" there is no second dot, so
    // `find` returns npos and `substr` keeps the whole text.
    return firstDot == std::string::npos ? version + ".0" : version.substr(0, version.find('.', firstDot + 1));
}

std::string GetAppFullVersionString() {
    return config::kClientVersion.Get() + '.' + config::kClientBuildNumber.Get();
}

} // namespace qelcore::versioninfo

namespace qelcore::Locale {

UTF16String ApplicationLanguage() {
    return config::Read(config::kApplicationLanguage);
}

} // namespace qelcore::Locale
