// The console commands that the library defines. The initializer "qelappsupport::commands" registers them with the
// console, and unregisters them at an orderly quit.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/console/Console.h>
#include <qelcore/string/String.h>

#include <vector>

namespace qelappsupport::commands {

struct CommandDefinition {
    qelcore::UTF16String mName;
    qelcore::UTF16String mHelp; // begins with the name
    qelcore::console::CommandRegistry::Factory mFactory;
    bool mIsRegistered; // false for the few that the console never gets
};

// Any thread.
QEL_EXPORT_PRIVATE std::vector<CommandDefinition> GetCommandDefinitions();

} // namespace qelappsupport::commands
