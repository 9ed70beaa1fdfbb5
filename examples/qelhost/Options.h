// The host's own reading of its arguments: its options, and the keys that it hands on to the library.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace qelhost {

struct Options {
    bool mHelp = false;
    std::optional<std::string> mSettingsFile;
    std::optional<std::string> mScriptFile;

    // The KEY[=VALUE] arguments as one text, quoted so that the library reads each as the shell delivered it.
    std::string mCommandLine;
};

// Takes the arguments after the program's name. Throws std::runtime_error with one line that says what is wrong.
Options ParseOptions(std::span<const char* const> inArguments);

// What --help prints.
extern const char kUsage[];

} // namespace qelhost
