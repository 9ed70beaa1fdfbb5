/*
 * Names the platform and derives the user's language from the locale variables of the environment,
 * of which the first that is not empty decides.
 */
#include <qelcore/config/ApplicationInfo.h>

#include <qelcore/config/src/UserLanguage.h>

#include <cstdlib>

namespace qelcore::config {

UTF16String GetClientPlatform() {
    return u"Linux";
}

std::optional<std::string> GetUserLanguage() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* const value = std::getenv(variable);
        if (!value || *value == '\0') {
            continue;
        }
        // A locale is named language[_territory][.codeset][@modifier].
        const std::string_view locale = value;
        // "de_CH.UTF-8" gives "de_CH". Without a codeset or modifier the whole name stays.
        const std::string_view language = locale.substr(0, locale.find_first_of(".@"));
        if (language.empty() || language == "C" || language == "POSIX") {
            // Ends the search instead of trying the next variable: LC_ALL=C overrides a LANG of
            // "de_CH".
            break;
        }
        return std::string(language);
    }
    return std::nullopt;
}

} // namespace qelcore::config
