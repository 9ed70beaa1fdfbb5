/*
 * Lists the "hunspell" folders below the XDG data folders, the user's first, by joining the
 * variables into one colon-separated text and splitting it again.
 */
#include <qelcore/string/src/DictionaryFolders.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace qelcore::string::spellcheck {
namespace {

// A variable that is set but empty counts as unset.
std::string GetVariable(const char* inName, const std::string& inDefault = {}) {
    const char* value = std::getenv(inName);
    return value && *value ? value : inDefault;
}

} // namespace

std::vector<std::filesystem::path> GetSystemDictionaryFolders() {
    // Some desktops leave /usr/share out of XDG_DATA_DIRS, but that is where packages put dictionaries.
    std::istringstream dataFolders(GetVariable("XDG_DATA_HOME", GetVariable("HOME") + "/.local/share") + ':' +
                                   GetVariable("XDG_DATA_DIRS", "/usr/local/share") + ":/usr/share");
    std::vector<std::filesystem::path> folders;
    for (std::string folder; std::getline(dataFolders, folder, ':');) {
        // Drops empty and relative entries: "data::/opt" gives only /opt/hunspell.
        if (folder.starts_with('/')) {
            folders.push_back(std::filesystem::path(folder) / "hunspell");
        }
    }
    return folders;
}

} // namespace qelcore::string::spellcheck
