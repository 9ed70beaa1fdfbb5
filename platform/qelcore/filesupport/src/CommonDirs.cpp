/*
 * Finds each well-known folder by the same rule: a setting that is not empty wins, and otherwise a
 * default is worked out. The settings are read at every call, so a change takes effect at once,
 * and redirecting the global preferences folder also moves the application's default one within
 * it.
 */
#include <qelcore/filesupport/CommonDirs.h>

#include <qelcore/config/ApplicationInfo.h>
#include <qelcore/filesupport/src/System.h>
#include <qelcore/utility/FileUtils.h>

namespace qelcore::filesupport {
namespace {

Dir SettingOr(const config::Setting& inSetting, Dir (*inDefault)()) {
    const std::string path = inSetting.Get();
    return path.empty() ? inDefault() : Dir(path);
}

Dir ApplicationPreferencesDir() {
    UTF16String application = config::GetClientName();
    // Turns "Cut/Paste" into "Cut-Paste", which would otherwise become two nested folders.
    utility::FileUtils::ReplaceIllegalFileNameCharacters(application, u'-');
    return {Dir(Dir::GlobalPrefDir(), config::GetCompanyName()), application};
}

} // namespace

Dir Dir::GlobalPrefDir() {
    return SettingOr(commondirs::kGlobalPreferencesFolder, SystemPreferencesDir);
}

Dir Dir::PrefDir() {
    return SettingOr(commondirs::kPreferencesFolder, ApplicationPreferencesDir);
}

Dir commondirs::UserDocumentsDir() {
    return SettingOr(kDocumentsFolder, SystemDocumentsDir);
}

Dir commondirs::ApplicationModules() {
    return SettingOr(kModulesFolder, SystemProgramDir);
}

} // namespace qelcore::filesupport
