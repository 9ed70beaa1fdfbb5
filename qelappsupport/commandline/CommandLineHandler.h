// What it takes to act on the command line: a handler, and the parsed keys that it is shown.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/utility/ImmutableString.h>

namespace qelappsupport::commandline {

// Keys are matched exactly, capitals and all.
class QEL_EXPORT ICommandLineState {
public:
    virtual bool KeyExists(const qelcore::ImmutableString& inKey) const = 0;

    // Empty for a key that was given alone. Throws std::out_of_range for one that was not given.
    virtual qelcore::ImmutableString GetValueForArgument(const qelcore::ImmutableString& inKey) const = 0;

protected:
    ~ICommandLineState() = default;
};

class QEL_EXPORT ICommandLineHandler {
public:
    virtual ~ICommandLineHandler() = default;

    // Acts on the keys that the handler knows. The state is never null, and lives only for the call.
    virtual void EvaluateMatch(ICommandLineState* inState) = 0;
};

} // namespace qelappsupport::commandline
