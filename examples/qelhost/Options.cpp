/*
 * Turns the arguments after the program's name into one Options record in a single pass. An
 * argument that starts with a dash is an option of the host, and a table maps its name to the
 * member that it fills. Anything else is a key for the library, quoted and appended to one command
 * line. Bad usage leaves as an exception, which main turns into exit status 2.
 */
#include <examples/qelhost/Options.h>

#include <qelcore/console/Arguments.h>
#include <qelcore/string/String.h>

#include <stdexcept>

namespace qelhost {

const char kUsage[] = R"(Usage: qelhost [--settings FILE] [--script FILE] [KEY[=VALUE]...]

Starts qelappsupport as a desktop application would, acts on the keys and quits.

Options:
  --settings FILE        read settings, identity, developer keys and trace levels from a JSON file
  --script FILE          run JavaScript after the keys, until its timers and promises are done
  --help                 print this text

Keys:
  console.list           list the console commands
  console.run=COMMAND    run one console command, with its arguments
  test.list              list the self-tests
  test.run=FILTER,...    run the self-tests that each filter selects, or "all"

The exit status is 1 if a self-test, the script or a part of the start-up failed, and 2 after a bad option or file.
)";

namespace {

// The options that are followed by a file.
constexpr std::pair<std::string_view, std::optional<std::string> Options::*> kFileOptions[] = {
    {"--settings", &Options::mSettingsFile},
    {"--script", &Options::mScriptFile},
};

// Gives a reference into ioOptions, so that the caller can see whether the option was given before
// and then fill it.
std::optional<std::string>& FindFileOption(std::string_view inName, Options& ioOptions) {
    for (const auto& [name, member] : kFileOptions) {
        if (name == inName) {
            return ioOptions.*member;
        }
    }
    throw std::runtime_error("unknown option " + std::string(inName) + "; try --help");
}

std::string Quote(std::string_view inText) {
    return qelcore::string::UTF16to8(qelcore::console::QuoteArgument(qelcore::string::UTF8to16(inText)));
}

// Quotes both sides separately, so that the sign that joins them stays outside the quotes. Only
// the first one splits: a=b=c becomes the key a and the value b=c.
std::string QuoteKeyAndValue(std::string_view inArgument) {
    const auto equals = inArgument.find('=');
    const std::string key = Quote(inArgument.substr(0, equals));
    return equals == inArgument.npos ? key : key + '=' + Quote(inArgument.substr(equals + 1));
}

} // namespace

Options ParseOptions(std::span<const char* const> inArguments) {
    Options options;
    for (auto next = inArguments.begin(); next != inArguments.end();) {
        const std::string_view argument = *next++;
        if (argument == "--help") {
            options.mHelp = true;
        } else if (argument.starts_with('-')) {
            std::optional<std::string>& file = FindFileOption(argument, options);
            // Must come before the next argument is read, since an option at the end has none. A
            // repeated option ends here too.
            if (file || next == inArguments.end()) {
                throw std::runtime_error(std::string(argument) + " takes exactly one file");
            }
            // Taken as it stands, even with a leading dash: "--script --help" names a file called
            // --help.
            file = *next++;
        } else {
            options.mCommandLine += QuoteKeyAndValue(argument) + ' ';
        }
    }
    return options;
}

} // namespace qelhost
