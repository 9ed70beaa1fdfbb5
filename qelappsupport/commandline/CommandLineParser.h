// The keys and values of a command line. See <qelcore/console/Arguments.h> for the syntax.
#pragma once

#include <qelappsupport/commandline/CommandLineHandler.h>
#include <qelcore/Export.h>
#include <qelcore/console/Arguments.h>

namespace qelappsupport::commandline {

class QEL_EXPORT CommandLineParser final : public ICommandLineState {
public:
    // Replaces the keys of any earlier text. Throws std::invalid_argument, and keeps them, if a quote is left open.
    void Parse(const qelcore::ImmutableString& inArguments);

    bool KeyExists(const qelcore::ImmutableString& inKey) const override;
    qelcore::ImmutableString GetValueForArgument(const qelcore::ImmutableString& inKey) const override;

private:
    qelcore::console::ArgumentMap mArguments;
};

} // namespace qelappsupport::commandline
