// Where diagnostics go when nobody observes them.
#pragma once

#include <qelcore/utility/Dictionary.h>

#include <string>

namespace qelcore::debug {

// The text, with a line feed if it lacks one, and then a line for each detail. Sensitive details are redacted.
std::string FormatReport(std::string inText, utility::Dictionary inDetails);

// Writes such a report in a single call, so that those of two threads never mix.
void WriteToStandardError(std::string inText, utility::Dictionary inDetails = {});

} // namespace qelcore::debug
