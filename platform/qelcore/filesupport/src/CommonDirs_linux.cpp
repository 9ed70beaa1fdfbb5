#include <qelcore/filesupport/src/System.h>

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <optional>
#include <sstream>

namespace qelcore::filesupport {
namespace {

// By the XDG rules, a relative path counts as unset.
std::optional<Dir> FromEnvironment(const char* inVariable) {
    const char* path = std::getenv(inVariable);
    return path && path[0] == '/' ? std::optional(Dir(path)) : std::nullopt;
}

Dir HomeDir() {
    if (const auto home = FromEnvironment("HOME")) {
        return *home;
    }
    passwd entry{};
    passwd* found = nullptr;
    std::array<char, 16384> texts;
    ::getpwuid_r(::getuid(), &entry, texts.data(), texts.size(), &found);
    // For a user without a home, a place where saving fails is better than one that others can write to.
    return Dir(found ? found->pw_dir : "/nonexistent");
}

// The desktop lists the user's folders in lines of the forms NAME="$HOME/path" and NAME="/path".
std::optional<Dir> FromUserDirs(std::string_view inName) {
    constexpr std::string_view kHome = "$HOME";
    std::optional<Dir> folder;
    std::ifstream file(SystemPreferencesDir().Path() / "user-dirs.dirs");
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line);
        std::string name;
        std::string path;
        if (!(std::getline(fields >> std::ws, name, '=') >> std::quoted(path)) || name != inName) {
            continue;
        }
        if (path.starts_with(kHome)) {
            folder = Dir(HomeDir(), path.substr(kHome.size()));
        } else if (path.starts_with('/')) {
            folder = Dir(path);
        }
    }
    return folder;
}

} // namespace

Dir SystemPreferencesDir() {
    const auto folder = FromEnvironment("XDG_CONFIG_HOME");
    return folder ? *folder : Dir(HomeDir(), ".config");
}

Dir SystemDocumentsDir() {
    const auto folder = FromUserDirs("XDG_DOCUMENTS_DIR");
    return folder ? *folder : Dir(HomeDir(), "Documents");
}

Dir SystemProgramDir() {
    std::error_code ignored;
    return File(std::filesystem::read_symlink("/proc/self/exe", ignored)).Parent();
}

} // namespace qelcore::filesupport
