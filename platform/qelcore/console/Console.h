// The developer console: a process-wide table of named commands, and the means to list and run them.
//
// Everything here is thread-safe and usable before main. Factories and commands run outside the console's lock, so a
// command may run, register or unregister commands; one that is run from several threads at once guards its own state.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/console/Command.h>
#include <qelcore/string/String.h>

#include <functional>
#include <memory>
#include <string_view>

namespace qelcore::console {

// The initializer that modules which add commands depend on.
inline constexpr char kInitializerName[] = "qelcore::console";

class QEL_EXPORT CommandRegistry {
public:
    using Factory = std::function<std::unique_ptr<Command>(const UTF16String& inName, const UTF16String& inHelp)>;

    CommandRegistry() = delete;

    // The factory is called when the command is first run, and the object it makes serves every later run. A name that
    // is taken raises an assertion, and the new command replaces the old.
    static void RegisterCommand(const UTF16String& inName, const UTF16String& inHelp, Factory inFactory);

    // Returns the command's object: empty if it never ran or the name is unknown. A run under way is not disturbed.
    static std::shared_ptr<Command> UnregisterCommand(const UTF16String& inName);
};

// Runs the command whose name is exactly the first word of the text. Its arguments are the text from the next word on,
// unchanged. Returns the command's result, 0 for success. An unknown name is reported on the stream and gives 1.
// What the command throws reaches the caller.
QEL_EXPORT int ExecuteCommand(std::u16string_view inText, UTF16OutputStream& ioOutput);

// Writes one line for each command, in order of their names: its help text, after its name unless the help begins so.
QEL_EXPORT void ListCommands(UTF16OutputStream& ioOutput);

} // namespace qelcore::console
