// The syntax of a command line that is held in one text:
//
//     test.list test.run=First.*,Second.* console.run="fault.exit 42"
//
// White space separates the arguments. The first equals sign of each divides its key from its value; a key alone has
// an empty value. Between double quotes, which may stand anywhere, white space and equals signs are ordinary, and \"
// and \\ stand for a quote and a backslash. Any other backslash is itself.
#pragma once

#include <qelcore/Export.h>
#include <qelcore/string/String.h>

#include <map>
#include <string_view>

namespace qelcore::console {

using ArgumentMap = std::map<UTF16String, UTF16String>;

// Of a key given twice the last value counts. Throws std::invalid_argument when a quote is left open.
QEL_EXPORT ArgumentMap ParseArguments(std::u16string_view inText);

// Quotes a key or a value so that ParseArguments reads it back unchanged.
QEL_EXPORT UTF16String QuoteArgument(std::u16string_view inText);

} // namespace qelcore::console
