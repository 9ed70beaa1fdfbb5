#include <qelcore/console/Command.h>

namespace qelcore::console {

Command::Command(const UTF16String& inName, const UTF16String& inHelp) : mName(inName), mHelp(inHelp) {}

Command::~Command() = default;

int Command::ExecuteForResult(const UTF16String& inArguments, UTF16OutputStream& ioOutput) {
    Execute(inArguments, ioOutput);
    return 0;
}

} // namespace qelcore::console
