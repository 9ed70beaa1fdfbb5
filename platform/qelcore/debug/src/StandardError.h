// Where diagnostics go when nobody observes them.
#pragma once

#include <qelcore/utility/Dictionary.h>

#include <string>

namespace qelcore::debug {

// Writes the text, with a line feed if it lacks one and then a line for each detail, in a single call, so that the
// reports of two threads never mix. Sensitive details are redacted.
void WriteToStandardError(std::string inText, utility::Dictionary inDetails = {});

} // namespace qelcore::debug
