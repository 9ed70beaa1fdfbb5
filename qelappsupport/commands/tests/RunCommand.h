// How the tests run a console command and read what it wrote.
#pragma once

#include <qelappsupport/commands/src/ConsoleCommands.h>
#include <qelcore/console/Console.h>
#include <tests/support/Recorders.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace qelappsupport::commands {

// What the console writes for the line.
inline std::string RunCommand(std::string_view inLine) {
    qeltest::OutputRecorder output;
    qelcore::console::ExecuteCommand(qelcore::string::UTF8to16(inLine), output);
    return output.Text();
}

// What a command that the console does not know writes when it is made by hand.
inline std::string RunUnregistered(std::u16string_view inName, const qelcore::UTF16String& inArguments = {}) {
    for (const CommandDefinition& command : GetCommandDefinitions()) {
        if (command.mName == inName && !command.mIsRegistered) {
            qeltest::OutputRecorder output;
            command.mFactory(command.mName, command.mHelp)->Execute(inArguments, output);
            return output.Text();
        }
    }
    throw std::invalid_argument("No such unregistered command");
}

} // namespace qelappsupport::commands
