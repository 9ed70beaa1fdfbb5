#include <qelappsupport/commandline/CommandLineParser.h>

#include <qelcore/string/String.h>

namespace qelappsupport::commandline {

using qelcore::ImmutableString;
using qelcore::string::UTF8to16;

void CommandLineParser::Parse(const ImmutableString& inArguments) {
    mArguments = qelcore::console::ParseArguments(UTF8to16(inArguments));
}

bool CommandLineParser::KeyExists(const ImmutableString& inKey) const {
    return mArguments.contains(UTF8to16(inKey));
}

ImmutableString CommandLineParser::GetValueForArgument(const ImmutableString& inKey) const {
    return ImmutableString::Create(mArguments.at(UTF8to16(inKey)));
}

} // namespace qelappsupport::commandline
