// Reads the text of one data dictionary. ZRMValidator.h describes the format.
#pragma once

#include <qelappsupport/analytics/ZRMValidator.h>

#include <string_view>

namespace qelappsupport::analytics {

// The rules in document order; none for a text that is no JSON object or has no "Events". Throws boost::bad_any_cast
// for a node or member of the wrong type.
ZRMValidator::DataValidatorList ParseDictionary(std::string_view inText);

} // namespace qelappsupport::analytics
