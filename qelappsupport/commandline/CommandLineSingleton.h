// The host's command line. The host hands it over before its event loop runs; at `kEventLoopRunning` it is parsed and
// shown to every handler. The library's own two are in StandardHandlers.h.
//
// Only `GetInstance` is thread-safe. Make the other calls from the thread that starts and stops the application, and
// do not register or clear handlers from inside one.
#pragma once

#include <qelappsupport/commandline/CommandLineHandler.h>
#include <qelcore/Export.h>
#include <qelcore/utility/ImmutableString.h>

#include <memory>
#include <vector>

namespace qelappsupport::commandline {

class QEL_EXPORT CommandLineSingleton {
public:
    static CommandLineSingleton& GetInstance();

    CommandLineSingleton() = default;
    ~CommandLineSingleton();

    CommandLineSingleton(const CommandLineSingleton&) = delete;
    CommandLineSingleton& operator=(const CommandLineSingleton&) = delete;

    // Sets the command line as one text, in the syntax of <qelcore/console/Arguments.h>.
    void SetCommandLineArguments(const qelcore::ImmutableString& inArguments);

    // Sets it from the arguments of `main`, without the first. They are joined with NOTHING between them: "a" and "b"
    // give "ab". A host that takes several keys in several arguments builds the text itself and uses the overload
    // above.
    void SetCommandLineArguments(int inCount, const char* const* inArguments);

    // Takes ownership of the handler, also if this throws.
    void RegisterCommand(ICommandLineHandler* inHandler);

    // Deletes the handlers, newest first.
    void ClearCommands();

    // Parses the command line and shows it to each handler, oldest first; with an empty one, or no handler, does
    // nothing. Returns true. Throws std::runtime_error if it cannot be parsed, and whatever a handler throws.
    bool ProcessCommandLine();

private:
    qelcore::ImmutableString mArguments;
    std::vector<std::unique_ptr<ICommandLineHandler>> mHandlers;
};

} // namespace qelappsupport::commandline
